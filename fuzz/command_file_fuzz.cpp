// Any command file content: no crash, and a record's texts are non-empty, free of line ends,
// and those of the last line's fields 2 to 4.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/command/command_file.h"

using namespace plomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  CommandRead read = parseCommandRecord(content);
  if (read.state != CommandFileState::Found) return 0;
  const CommandRecord* record = &read.record;
  for (const std::string* text : {&record->host, &record->port, &record->command})
    if (text->empty() || text->find_first_of("\r\n") != std::string::npos) std::abort();
  std::vector<std::string_view> lines = splitCommandLines(content);
  std::vector<std::string> fields = splitCommandFields(lines.back());
  if (fields.size() < 4 || fields[1] != record->host || fields[2] != record->port ||
      fields[3] != record->command)
    std::abort();
  return 0;
}
