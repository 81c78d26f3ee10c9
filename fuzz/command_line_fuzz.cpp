// Any command line: the user id never holds a quote character, and without quotes it is the
// second run of non-blank bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string userId = plomir::platform::argumentAfterProgramName(line);
  if (userId.find('"') != std::string::npos) std::abort();
  if (line.find('"') == std::string_view::npos) {
    auto blank = [](char c) { return c >= 0x01 && c <= 0x20; };
    std::string words[2];
    std::size_t at = 0;
    for (std::string& word : words) {
      while (at < line.size() && blank(line[at])) ++at;
      while (at < line.size() && !blank(line[at])) word += line[at++];
    }
    if (userId != words[1]) std::abort();
  }
  return 0;
}
