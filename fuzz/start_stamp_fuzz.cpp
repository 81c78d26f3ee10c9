// Any pattern and any date: the stamp stays within 255 bytes, and a plain pattern renders as a
// straightforward reference does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/output/start_stamp.h"

using namespace plomir;

namespace {

// Pads but never cuts: digits(5, 2) gives "05", and digits(2024, 2) would give "2024", which is
// why the caller takes the year modulo 100.
std::string digits(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

// Plain: only dd, mm, yy or yyyy fields and the separators '/', '.', '-'.
bool reference(const std::string& pattern, const platform::LocalTime& t, std::string& out) {
  for (std::size_t at = 0; at < pattern.size();) {
    std::size_t run = pattern.find_first_not_of(pattern[at], at) - at;
    // A run that reaches the end makes the search return npos. Adding `at` back gives npos again,
    // which is past the size, so the run is cut to what is left: 2 for "dd" at 0.
    if (at + run > pattern.size()) run = pattern.size() - at;
    char c = pattern[at];
    if (c == 'd' && run == 2)
      out += digits(t.day, 2);
    else if (c == 'm' && run == 2)
      out += digits(t.month, 2);
    else if (c == 'y' && run == 2)
      out += digits(t.year % 100, 2);
    else if (c == 'y' && run == 4)
      out += digits(t.year, 4);
    else if (c == '/')
      out += std::string(run, '/');
    else if ((c == '.' || c == '-'))
      out += std::string(run, c);
    else
      return false;
    at += run;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // The year runs from 1 to 9946, so it fits four digits. The day goes to 31 in any month, so
  // dates such as 31 February are tried too.
  platform::LocalTime t{1 + data[0] * 39 % 9999,
                        1 + data[1] % 12,
                        1 + data[2] % 31,
                        data[3] % 24,
                        data[4] % 60,
                        data[5] % 60,
                        0,
                        data[6] % 7};
  StampSettings settings;
  settings.hourLeadingZero = (data[7] & 1) != 0;
  settings.shortDatePattern.assign(reinterpret_cast<const char*>(data) + 8, size - 8);
  // Names this long let a few name fields in the pattern press against StampLimit.
  settings.shortDayNames.fill(std::string(40, 'D'));
  settings.longMonthNames.fill(std::string(90, 'M'));
  std::string stamp = formatStartStamp(t, settings);
  if (stamp.size() > StampLimit) std::abort();
  std::string expected;
  // A plain pattern renders at its own length, so 40 characters and a time stay far below the
  // limit and no cut can explain a difference.
  if (settings.shortDatePattern.size() <= 40 && reference(settings.shortDatePattern, t, expected)) {
    // At exactly midnight the stamp is the date alone. Otherwise 9:05:00 follows as " 9:05:00", or
    // " 09:05:00" with the leading zero.
    if (t.hour != 0 || t.minute != 0 || t.second != 0)
      expected += " " + digits(t.hour, settings.hourLeadingZero ? 2 : 1) + ":" +
                  digits(t.minute, 2) + ":" + digits(t.second, 2);
    if (stamp != expected) std::abort();
  }
  return 0;
}
