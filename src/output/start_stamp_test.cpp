/*
 * Checks how a local time becomes the text of a start stamp, and how regional items become the
 * settings that shape it. The formatting tests mostly pass the fixed Reading with settings() built
 * around one pattern, and compare the whole stamp. Two of them work at the edge of StampLimit,
 * where pieces are dropped. The last two tests call loadStampSettings and look at single fields of
 * its result.
 */
#include "src/output/start_stamp.h"

#include <gtest/gtest.h>

namespace plomir {
namespace {

// 14 December 2024, 09:37:05.250, a Saturday.
constexpr platform::LocalTime Reading{2024, 12, 14, 9, 37, 5, 250, 6};

// Takes the four values that tests vary and fixes the names. Day names start with Sunday, so
// weekday 6 in Reading picks the seventh, and month 12 the twelfth month name.
StampSettings settings(std::string pattern, char dateSeparator, char timeSeparator,
                       bool leadingZero) {
  StampSettings s;
  s.shortDatePattern = std::move(pattern);
  s.dateSeparator = dateSeparator;
  s.timeSeparator = timeSeparator;
  s.hourLeadingZero = leadingZero;
  // A hex escape takes in every hex digit after it, so the literal is split before the b;
  // otherwise the b would become part of \xa1. The a after \xa7 below is split off for the same
  // reason.
  s.shortDayNames = {"dom",
                     "seg",
                     "ter",
                     "qua",
                     "qui",
                     "sex",
                     "s\xc3\xa1"
                     "b"};
  s.longDayNames = {"domingo",
                    "segunda",
                    "ter\xc3\xa7"
                    "a",
                    "quarta",
                    "quinta",
                    "sexta",
                    "s\xc3\xa1"
                    "bado"};
  s.shortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun",
                       "jul", "ago", "set", "out", "nov", "dez"};
  s.longMonthNames = {"janeiro", "fevereiro", "mar\xc3\xa7o", "abril",   "maio",     "junho",
                      "julho",   "agosto",    "setembro",     "outubro", "novembro", "dezembro"};
  return s;
}

TEST(FormatStartStamp, RendersTheWorkedExamples) {
  EXPECT_EQ(formatStartStamp(Reading, settings("dd/MM/yyyy", '/', ':', true)),
            "14/12/2024 09:37:05");
  EXPECT_EQ(formatStartStamp(Reading, settings("M/d/yyyy", '/', ':', false)), "12/14/2024 9:37:05");
  // The slash in the pattern gives way to the date separator, and the time separator is set apart
  // from it.
  EXPECT_EQ(formatStartStamp(Reading, settings("dd/MM/yyyy", '-', '.', true)),
            "14-12-2024 09.37.05");
  EXPECT_EQ(formatStartStamp(Reading, settings("dd.MM.yy", '.', ':', true)), "14.12.24 09:37:05");
  EXPECT_EQ(formatStartStamp(Reading, loadStampSettings({})), "12/14/24 9:37:05");
}

TEST(FormatStartStamp, RendersEveryPatternPiece) {
  struct Case {
    const char* pattern;
    const char* date;
  };
  // Runs longer than the known forms differ by letter: five d's give nothing, six m's the full
  // month name, five y's the four-digit year. A quote left open runs to the end of the pattern.
  for (const Case& c : {
           Case{"d", "14"},
           Case{"ddd",
                "s\xc3\xa1"
                "b"},
           Case{"dddd",
                "s\xc3\xa1"
                "bado"},
           Case{"ddddd", ""},
           Case{"mmm", "dez"},
           Case{"mmmm", "dezembro"},
           Case{"mmmmmm", "dezembro"},
           Case{"y", "24"},
           Case{"yyy", "2024"},
           Case{"yyyyy", "2024"},
           Case{"DD/mm/YY", "14/12/24"},
           Case{"dd 'de' mmmm", "14 de dezembro"},
           Case{"\"d/m\" d", "d/m 14"},
           Case{"d 'open", "14 open"},
           Case{"d  -  m", "14  -  12"},
           Case{"d.\xc3\xa9", "14.\xc3\xa9"},
       }) {
    // The space before the time stays even when the date is empty, so ddddd expects a stamp that
    // begins with a space.
    EXPECT_EQ(formatStartStamp(Reading, settings(c.pattern, '/', ':', true)),
              std::string(c.date) + " 09:37:05")
        << c.pattern;
  }
}

TEST(FormatStartStamp, PadsSmallNumbersAndYears) {
  // One second past midnight is enough for the time to appear; the next test covers the second
  // before it.
  platform::LocalTime early{987, 3, 7, 0, 0, 1, 0, 0};
  EXPECT_EQ(formatStartStamp(early, settings("d/m/yyyy", '/', ':', true)), "7/3/0987 00:00:01");
  EXPECT_EQ(formatStartStamp(early, settings("dd/mm/yy", '/', ':', false)), "07/03/87 0:00:01");
}

TEST(FormatStartStamp, LeavesTheTimeOutInTheFirstSecondAfterMidnight) {
  platform::LocalTime midnight{2025, 1, 1, 0, 0, 0, 900, 3};
  EXPECT_EQ(formatStartStamp(midnight, settings("dd/MM/yyyy", '/', ':', true)), "01/01/2025");
}

TEST(FormatStartStamp, LeavesOutWholePiecesThatWouldPassTheLimit) {
  std::string filler(249, 'x');
  // The quoted run takes 249 bytes; "14" still fits, "dezembro" does not, "/" and "24" do.
  StampSettings s = settings("'" + filler + "'dd mmmm/yy", '/', ':', true);
  std::string stamp = formatStartStamp(Reading, s);
  EXPECT_EQ(stamp, filler + "14 /24");
  EXPECT_LE(stamp.size(), StampLimit);

  std::string exactly(StampLimit, 'x');
  EXPECT_EQ(formatStartStamp(Reading, settings("'" + exactly + "'", '/', ':', true)), exactly);
}

TEST(FormatStartStamp, KeepsAnUnquotedCharacterOfSeveralBytesWholeAtTheLimit) {
  platform::LocalTime midnight{2025, 1, 1, 0, 0, 0, 0, 3};
  std::string filler(StampLimit - 1, 'x');
  // "\xc3\xa9" is one character: it fits whole or not at all, and the 1-byte one after it fits.
  std::string stamp =
      formatStartStamp(midnight, settings("'" + filler + "'\xc3\xa9-", '/', ':', true));
  EXPECT_EQ(stamp, filler + "-");
  // Three bytes of room take the two-byte character and the dash, which fills the limit exactly.
  std::string shorter(StampLimit - 3, 'x');
  EXPECT_EQ(formatStartStamp(midnight, settings("'" + shorter + "'\xc3\xa9-", '/', ':', true)),
            shorter + "\xc3\xa9-");
}

TEST(LoadStampSettings, ReducesSeparatorItemsToOneByte) {
  struct Case {
    const char* item;
    char separator;
  };
  // A '#' marks an item that yields no separator, where the default of each field is expected
  // instead; the two defaults may differ, so they are looked up separately.
  for (const Case& c : {
           Case{".", '.'},
           Case{"-", '-'},
           Case{" - ", '-'},
           Case{"\xc2\xa0.", '.'},
           Case{"  ", ' '},
           Case{"\xe2\x80\xaf", ' '},
           Case{"\xc2\xb7", '.'},
           Case{"\xcb\x99", '\''},
           Case{"\xd9\xab", ','},
           Case{"\xe2\x80\x94", '-'},
           Case{"\xe5\xb9\xb4", '#'},
           Case{"", '#'},
           Case{"abcd", '#'},
       }) {
    platform::RegionalItems items;
    items.dateSeparator = c.item;
    items.timeSeparator = c.item;
    items.shortDatePattern = "dd/mm";
    StampSettings fallback;
    StampSettings loaded = loadStampSettings(items);
    char expected = c.separator == '#' ? fallback.dateSeparator : c.separator;
    EXPECT_EQ(loaded.dateSeparator, expected) << c.item;
    expected = c.separator == '#' ? fallback.timeSeparator : c.separator;
    EXPECT_EQ(loaded.timeSeparator, expected) << c.item;
  }
}

TEST(LoadStampSettings, ReadsTheLeadingZeroAsANonZeroInteger) {
  // The whole item must be an integer: "-1" counts as set, but "1x" does not.
  for (auto [item, expected] :
       {std::pair{"1", true}, std::pair{"0", false}, std::pair{"2", true}, std::pair{"-1", true},
        std::pair{"x", false}, std::pair{"", false}, std::pair{"1x", false}}) {
    platform::RegionalItems items;
    items.hourLeadingZero = item;
    EXPECT_EQ(loadStampSettings(items).hourLeadingZero, expected) << item;
  }
  EXPECT_FALSE(loadStampSettings({}).hourLeadingZero);
}

}  // namespace
}  // namespace plomir
