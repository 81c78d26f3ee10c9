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

// The settings from the system's regional items: a missing pattern keeps "m/d/yy"; each
// separator item is reduced to one byte (its first character that is not a blank, with
// blank-like and a few punctuation characters mapped to ASCII), or keeps "/" and ":".
StampSettings loadStampSettings(const platform::RegionalItems& items);

// The date in the short date pattern, then a blank and the time "h:nn:ss" (two hour digits
// when hourLeadingZero), the separators taken from the settings.
//
// Pattern letters, in either case: "d" and "dd" the day with one or two digits, "ddd" and
// "dddd" the short and long day name, five or more nothing; "m", "mm", "mmm" and "mmmm" (or longer)
// the month the same way; "y" or "yy" the year's last two digits, three or more "y" all four. "/"
// gives the date separator. Text between single or double quotes is taken as it is (an unclosed
// quote runs to the end); a run of blanks is kept; every other character is taken as it is, a UTF-8
// character of several bytes as one piece.
//
// The stamp holds at most StampLimit bytes: each piece (a field, a separator, a quoted text, a
// run of blanks, one character) is added whole or not at all, and a later, shorter piece may
// still fit. In the first second after midnight (00:00:00) the time and its blank are left
// out, so such a stamp is the date alone.
std::string formatStartStamp(const platform::LocalTime& reading, const StampSettings& settings);

}  // namespace plomir
