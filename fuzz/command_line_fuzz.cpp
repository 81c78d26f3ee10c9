// Any command line, as bytes and as UTF-16 code units: the user id never holds a quote, and
// without quotes it is the second run of units that are not blanks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "src/platform/command_line.h"

namespace {

template <typename Unit>
void check(std::basic_string_view<Unit> line) {
  constexpr Unit Quote = 0x22;
  std::basic_string<Unit> userId = plomir::platform::argumentAfterProgramName(line);
  if (userId.find(Quote) != std::basic_string<Unit>::npos) std::abort();
  if (line.find(Quote) != std::basic_string_view<Unit>::npos) return;
  auto blank = [](Unit unit) { return unit >= 0x01 && unit <= 0x20; };
  std::basic_string<Unit> words[2];
  std::size_t at = 0;
  for (auto& word : words) {
    while (at < line.size() && blank(line[at])) ++at;
    while (at < line.size() && !blank(line[at])) word += line[at++];
  }
  if (userId != words[1]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  check(std::u16string_view(units));
  return 0;
}
