/*
 * Reads the user's date and time settings with GetLocaleInfoW and returns them in UTF-8. One
 * locale id serves the whole reading: item fetches a single setting, and readNames calls it for
 * each constant of a table, whose order becomes the order of the names.
 */
#include <windows.h>

#include "src/platform/regional.h"
#include "src/platform/text_win32.h"

namespace plomir::platform {
namespace {

// Asks for the length, then for the text; a setting that outgrew the buffer in between counts as
// absent, while an empty one gives an empty string.
std::optional<std::string> item(LCID locale, LCTYPE type) {
  int size = ::GetLocaleInfoW(locale, type, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  size = ::GetLocaleInfoW(locale, type, text.data(), size);
  if (size <= 0) return std::nullopt;
  // The size counts the terminating null: for "/" it is 2, and one character stays.
  text.resize(static_cast<std::size_t>(size - 1));
  return utf8FromWide(text);
}

template <std::size_t N>
void readNames(LCID locale, std::array<std::string, N>& names, const LCTYPE (&types)[N]) {
  // A name the system cannot give becomes an empty string, not an absent item.
  for (std::size_t i = 0; i < N; ++i) names[i] = item(locale, types[i]).value_or("");
}

// Sunday first, as the clock counts days.
constexpr LCTYPE ShortDays[7] = {
    LOCALE_SABBREVDAYNAME7, LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2, LOCALE_SABBREVDAYNAME3,
    LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5, LOCALE_SABBREVDAYNAME6};
// Windows numbers the days from Monday, so constant 7 stands at index 0 for Sunday.
constexpr LCTYPE LongDays[7] = {LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2,
                                LOCALE_SDAYNAME3, LOCALE_SDAYNAME4, LOCALE_SDAYNAME5,
                                LOCALE_SDAYNAME6};
constexpr LCTYPE ShortMonths[12] = {
    LOCALE_SABBREVMONTHNAME1,  LOCALE_SABBREVMONTHNAME2,  LOCALE_SABBREVMONTHNAME3,
    LOCALE_SABBREVMONTHNAME4,  LOCALE_SABBREVMONTHNAME5,  LOCALE_SABBREVMONTHNAME6,
    LOCALE_SABBREVMONTHNAME7,  LOCALE_SABBREVMONTHNAME8,  LOCALE_SABBREVMONTHNAME9,
    LOCALE_SABBREVMONTHNAME10, LOCALE_SABBREVMONTHNAME11, LOCALE_SABBREVMONTHNAME12};
constexpr LCTYPE LongMonths[12] = {LOCALE_SMONTHNAME1,  LOCALE_SMONTHNAME2,  LOCALE_SMONTHNAME3,
                                   LOCALE_SMONTHNAME4,  LOCALE_SMONTHNAME5,  LOCALE_SMONTHNAME6,
                                   LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,  LOCALE_SMONTHNAME9,
                                   LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};

}  // namespace

RegionalItems readRegionalItems() {
  LCID locale = ::GetUserDefaultLCID();
  RegionalItems items;
  // Without LOCALE_NOUSEROVERRIDE, the user's own changes to the locale's formats come through.
  items.shortDatePattern = item(locale, LOCALE_SSHORTDATE);
  items.dateSeparator = item(locale, LOCALE_SDATE);
  items.timeSeparator = item(locale, LOCALE_STIME);
  items.hourLeadingZero = item(locale, LOCALE_ITLZERO);
  readNames(locale, items.shortDayNames, ShortDays);
  readNames(locale, items.longDayNames, LongDays);
  readNames(locale, items.shortMonthNames, ShortMonths);
  readNames(locale, items.longMonthNames, LongMonths);
  return items;
}

}  // namespace plomir::platform
