/*
 * Builds the stamp in two stages: loadStampSettings turns the regional items into settings, and
 * formatStartStamp applies them to a clock reading. The date pattern is walked once from left to
 * right, and each run of letters, quoted text or other character becomes one piece. All pieces go
 * through one StampBuilder, which alone enforces the length limit, so the date is served first and
 * the time gets what room is left.
 */
#include "src/output/start_stamp.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "src/base/ascii.h"

namespace plomir {
namespace {

std::vector<char32_t> decodeUtf8(std::string_view text) {
  std::vector<char32_t> characters;
  for (std::size_t at = 0; at < text.size();) {
    auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte (0x80 to 0xBF) counts as a character of its own, so malformed text
    // still decodes to something.
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 80 AF starts with 2 and ends as 0x202F. Text that stops early gives the value
    // gathered so far.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    ++at;
    for (int i = 0; i < extra && at < text.size(); ++i, ++at)
      value = (value << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    characters.push_back(value);
  }
  return characters;
}

bool isSpaceLike(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x2002 || c == 0x2003 || c == 0x2009 || c == 0x202F;
}

std::optional<char> reduceToByte(char32_t c) {
  if (c <= 0x7F) return static_cast<char>(c);
  if (isSpaceLike(c)) return ' ';
  switch (c) {
    case 0xB7:
      return '.';
    case 0x2D9:
    case 0x66C:
    case 0x2396:
      return '\'';
    case 0x66B:
      return ',';
    case 0x2014:
      return '-';
    default:
      return std::nullopt;
  }
}

// A separator item of one to three characters gives one byte; anything else the fallback.
char separatorByte(const std::optional<std::string>& item, char fallback) {
  if (!item) return fallback;
  std::vector<char32_t> characters = decodeUtf8(*item);
  // The limit counts characters, not bytes, so three characters of three bytes each still pass.
  if (characters.empty() || characters.size() > 3) return fallback;
  // The last blank stands only when all are blank; otherwise the first other character wins. A
  // blank followed by "." gives ".". If the chosen character has no byte, the fallback is used,
  // even when a later one could be mapped.
  char32_t chosen = characters.back();
  for (char32_t c : characters) {
    if (!isSpaceLike(c)) {
      chosen = c;
      break;
    }
  }
  return reduceToByte(chosen).value_or(fallback);
}

bool readsAsNonZeroInteger(const std::optional<std::string>& item) {
  if (!item) return false;
  long value = 0;
  const char* end = item->data() + item->size();
  // The whole text must be a number: "1" is true, while "0", an empty text, " 1" and "1x" are
  // false. A value too large for long sets an error and is false too.
  auto [stop, error] = std::from_chars(item->data(), end, value);
  return error == std::errc() && stop == end && value != 0;
}

// Where the UTF-8 character that starts at `at` ends: a lead byte takes the continuation
// bytes after it, so a character is never cut at the stamp's limit.
std::size_t characterEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  // ASCII and stray continuation bytes are pieces of one byte.
  if (static_cast<unsigned char>(text[at]) < 0xC0) return end;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Adds whole pieces while they keep the stamp within its limit; one that does not fit is
// left out and later ones may still be added.
class StampBuilder {
 public:
  void add(std::string_view piece) {
    // With 250 bytes held, a name of 10 is dropped whole, and a separator of 1 after it still goes
    // in.
    if (stamp_.size() + piece.size() <= StampLimit) stamp_ += piece;
  }
  // Moves the text out, so it must be the last call on the builder.
  std::string take() { return std::move(stamp_); }

 private:
  std::string stamp_;
};

void addDateField(char letter, std::size_t count, const platform::LocalTime& reading,
                  const StampSettings& settings, StampBuilder& stamp) {
  int weekday = reading.weekday % 7;
  // Turns months 1 to 12 into indexes 0 to 11: 1 gives 12 % 12 = 0 and 12 gives 23 % 12 = 11. The
  // remainder keeps an unexpected month inside the array.
  int month = (reading.month + 11) % 12;
  switch (letter) {
    case 'd':
      if (count <= 2) stamp.add(zeroPadded(reading.day, count));
      if (count == 3) stamp.add(settings.shortDayNames[weekday]);
      if (count == 4) stamp.add(settings.longDayNames[weekday]);
      break;
    case 'm':
      if (count <= 2) stamp.add(zeroPadded(reading.month, count));
      if (count == 3) stamp.add(settings.shortMonthNames[month]);
      if (count >= 4) stamp.add(settings.longMonthNames[month]);
      break;
    // Only 'y' gets here, as addDatePart passes no other letters. For 2024, "y" and "yy" give 24.
    default:
      stamp.add(count <= 2 ? zeroPadded(reading.year % 100, 2) : zeroPadded(reading.year, 4));
  }
}

void addDatePart(const platform::LocalTime& reading, const StampSettings& settings,
                 StampBuilder& stamp) {
  std::string_view pattern = settings.shortDatePattern;
  for (std::size_t at = 0; at < pattern.size();) {
    char c = pattern[at];
    char letter = lowerAscii(c);
    std::size_t next = at + 1;
    // A run may mix cases, so "dD" counts as two. The count decides the form, which is why the
    // whole run is taken before the field is added.
    if (letter == 'd' || letter == 'm' || letter == 'y') {
      while (next < pattern.size() && lowerAscii(pattern[next]) == letter) ++next;
      addDateField(letter, next - at, reading, settings, stamp);
    } else if (c == '/') {
      // A single char has no terminating zero, so the view is given its length.
      stamp.add(std::string_view(&settings.dateSeparator, 1));
    } else if (c == '\'' || c == '"') {
      std::size_t close = pattern.find(c, next);
      // Without a closing quote, substr with npos takes the rest. Two quotes in a row give an
      // empty piece, which adds nothing.
      stamp.add(pattern.substr(next, close == std::string_view::npos ? close : close - next));
      next = close == std::string_view::npos ? pattern.size() : close + 1;
    } else if (c == ' ') {
      // When blanks run to the end of the pattern, the search gives npos, and min brings it back
      // to the size.
      next = std::min(pattern.find_first_not_of(' ', at), pattern.size());
      stamp.add(pattern.substr(at, next - at));
    } else {
      next = characterEnd(pattern, at);
      stamp.add(pattern.substr(at, next - at));
    }
    at = next;
  }
}

}  // namespace

StampSettings loadStampSettings(const platform::RegionalItems& items) {
  StampSettings settings;
  // A pattern that is present but empty also replaces the default, and the date part is then
  // empty.
  if (items.shortDatePattern) settings.shortDatePattern = *items.shortDatePattern;
  // The default already in the settings serves as the fallback, so it must not be overwritten
  // before this call.
  settings.dateSeparator = separatorByte(items.dateSeparator, settings.dateSeparator);
  settings.timeSeparator = separatorByte(items.timeSeparator, settings.timeSeparator);
  settings.hourLeadingZero = readsAsNonZeroInteger(items.hourLeadingZero);
  settings.shortDayNames = items.shortDayNames;
  settings.longDayNames = items.longDayNames;
  settings.shortMonthNames = items.shortMonthNames;
  settings.longMonthNames = items.longMonthNames;
  return settings;
}

std::string formatStartStamp(const platform::LocalTime& reading, const StampSettings& settings) {
  StampBuilder stamp;
  addDatePart(reading, settings, stamp);
  if (reading.hour != 0 || reading.minute != 0 || reading.second != 0) {
    std::string_view separator(&settings.timeSeparator, 1);
    stamp.add(" ");
    // Hour 9 gives "9", or "09" with the leading zero; minutes and seconds have two digits either
    // way.
    stamp.add(zeroPadded(reading.hour, settings.hourLeadingZero ? 2 : 1));
    stamp.add(separator);
    stamp.add(zeroPadded(reading.minute, 2));
    stamp.add(separator);
    stamp.add(zeroPadded(reading.second, 2));
  }
  return stamp.take();
}

}  // namespace plomir
