/*
 * Runs date and time formats through translateTimeFormats as a table and compares the four items
 * it can fill. Each row starts from fresh items, so nothing set by one row can hide a gap in the
 * next.
 */
#include "src/platform/time_formats.h"

#include <gtest/gtest.h>

namespace plomir::platform {
namespace {

struct Case {
  const char* dateFormat;
  const char* timeFormat;
  // From here on, null means that the item must stay unset, which is not the same as being set to
  // an empty string.
  const char* pattern;
  const char* dateSeparator;  // null: left to the default
  const char* timeSeparator;
  const char* leadingZero;
};

TEST(TakeTimeFormats, MapsTheCLibraryFormats) {
  for (const Case& c : {
           // Both halves of a row are checked together: "%F" expands to "%Y-%m-%d" and so yields
           // "-", while "%k" pads with a space and yields "0" for the leading zero.
           Case{"%d/%m/%Y", "%H:%M:%S", "dd/mm/yyyy", "/", ":", "1"},  // pt_BR
           Case{"%m/%d/%Y", "%r", "mm/dd/yyyy", "/", ":", "1"},        // en_US
           Case{"%d.%m.%Y", "%T", "dd.mm.yyyy", ".", ":", "1"},        // de_DE
           Case{"%m/%d/%y", "%H:%M:%S", "mm/dd/yy", "/", ":", "1"},    // C
           Case{"%D", "%R", "mm/dd/yy", "/", ":", "1"},
           Case{"%F", "%k.%M", "yyyy-mm-dd", "-", ".", "0"},
           Case{"%e %B %Y", "%l:%M:%S %p", "d mmmm yyyy", nullptr, ":", "0"},
           Case{"%-d/%-m/%y", "%-H:%M", "d/m/yy", "/", ":", "0"},
           Case{"%a %d %b", "%Hh%M", "ddd dd mmm", nullptr, "h", "1"},
           Case{"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", "%H\xe6\x99\x82%M",
                "yyyy\xe5\xb9\xb4mm\xe6\x9c\x88"
                "dd\xe6\x97\xa5",
                nullptr, nullptr, "1"},
           Case{"%d de %B", "%H %M", "dd\" de \"mmmm", nullptr, " ", "1"},
           Case{"", "", nullptr, nullptr, nullptr, nullptr},
       }) {
    RegionalItems items;
    translateTimeFormats(c.dateFormat, c.timeFormat, items);
    // An unset item is compared as "(none)", so a missing value fails with a readable message
    // instead of throwing.
    auto expect = [&](const std::optional<std::string>& item, const char* value, const char* what) {
      if (value == nullptr)
        EXPECT_FALSE(item.has_value()) << what << " of " << c.dateFormat << " " << c.timeFormat;
      else
        EXPECT_EQ(item.value_or("(none)"), value) << what << " of " << c.dateFormat;
    };
    expect(items.shortDatePattern, c.pattern, "pattern");
    expect(items.dateSeparator, c.dateSeparator, "date separator");
    expect(items.timeSeparator, c.timeSeparator, "time separator");
    expect(items.hourLeadingZero, c.leadingZero, "leading zero");
  }
}

}  // namespace
}  // namespace plomir::platform
