// The user's regional settings that shape a date and time stamp.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace plomir::platform {

// Items as the system gives them, in UTF-8; an item the system cannot give is absent.
struct RegionalItems {
  std::optional<std::string> shortDatePattern;  // d, m, y letters, quoted literals, "/"
  std::optional<std::string> dateSeparator;
  std::optional<std::string> timeSeparator;
  std::optional<std::string> hourLeadingZero;  // an integer as text, non-zero for yes
  std::array<std::string, 7> shortDayNames;    // Sunday first
  std::array<std::string, 7> longDayNames;
  std::array<std::string, 12> shortMonthNames;  // January first
  std::array<std::string, 12> longMonthNames;
};

RegionalItems readRegionalItems();

}  // namespace plomir::platform
