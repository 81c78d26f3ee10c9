#include <langinfo.h>

#include <clocale>

#include "src/platform/regional.h"
#include "src/platform/time_formats.h"

namespace plomir::platform {
namespace {

template <std::size_t N>
void readNames(std::array<std::string, N>& names, nl_item first) {
  for (std::size_t i = 0; i < N; ++i) names[i] = ::nl_langinfo(first + static_cast<nl_item>(i));
}

}  // namespace

RegionalItems readRegionalItems() {
  RegionalItems items;
  bool localeTaken = std::setlocale(LC_TIME, "") != nullptr;
  readNames(items.shortDayNames, ABDAY_1);
  readNames(items.longDayNames, DAY_1);
  readNames(items.shortMonthNames, ABMON_1);
  readNames(items.longMonthNames, MON_1);
  // A locale the system does not have leaves every setting to the stamp's defaults.
  if (localeTaken) translateTimeFormats(::nl_langinfo(D_FMT), ::nl_langinfo(T_FMT), items);
  return items;
}

}  // namespace plomir::platform
