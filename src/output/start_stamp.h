// The run's start stamp: the local date and time in the user's short date form.
#pragma once

#include <array>
#include <string>

#include "src/platform/clock.h"
#include "src/platform/regional.h"

namespace plomir {

struct StampSettings {
  std::string shortDatePattern = "m/d/yy";
  char dateSeparator = '/';
  char timeSeparator = ':';
  bool hourLeadingZero = false;
  std::array<std::string, 7> shortDayNames;  // Sunday first
  std::array<std::string, 7> longDayNames;
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
};

inline constexpr std::size_t StampLimit = 255;

StampSettings loadStampSettings(const platform::RegionalItems& items);

std::string formatStartStamp(const platform::LocalTime& reading, const StampSettings& settings);

}  // namespace plomir
