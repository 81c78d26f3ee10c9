// The splitting rules of a command line that reaches the process as one text (Windows), for
// bytes and for UTF-16 code units alike.
#pragma once

#include <string>
#include <string_view>

namespace plomir::platform {

// The argument after the program's name: units 0x01..0x20 separate arguments (a run of them
// counts as one, leading ones are skipped), a double quote 0x22 switches quoting and is
// dropped, two in a row are dropped together; nothing escapes. Every other unit is ordinary,
// the no-break space, the ideographic space and the fullwidth quote included.
template <typename Unit>
std::basic_string<Unit> argumentAfterProgramName(std::basic_string_view<Unit> line) {
  auto separates = [](Unit unit) { return unit >= 0x01 && unit <= 0x20; };
  constexpr Unit Quote = 0x22;
  auto nextArgument = [&](std::size_t& at) {
    while (at < line.size() && separates(line[at])) ++at;
    std::basic_string<Unit> argument;
    bool quoting = false;
    while (at < line.size() && (quoting || !separates(line[at]))) {
      if (line[at] != Quote) {
        argument += line[at++];
      } else if (at + 1 < line.size() && line[at + 1] == Quote) {
        at += 2;
      } else {
        quoting = !quoting;
        ++at;
      }
    }
    return argument;
  };
  std::size_t at = 0;
  nextArgument(at);  // the program's name
  return nextArgument(at);
}

}  // namespace plomir::platform
