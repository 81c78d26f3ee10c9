/*
 * Translates in two passes: composite conversions such as %D are first spelled out, then the
 * result is walked one conversion at a time, with readDirective moving the walker's position. The
 * date walk builds the whole pattern from letters and quoted literals, and the time walk ends at
 * the first hour conversion. An item that the formats do not settle keeps the value it came with.
 */
#include "src/platform/time_formats.h"

#include <string>

#include "src/base/ascii.h"

namespace plomir::platform {
namespace {

// One strftime conversion: its flag and its letter.
struct Directive {
  char flag = '\0';
  char letter = '\0';
};

// Reads the conversion that starts at format[at] == '%'; moves `at` past it.
Directive readDirective(std::string_view format, std::size_t& at) {
  Directive directive;
  ++at;
  if (at < format.size() && std::string_view("-_0^#").find(format[at]) != std::string_view::npos)
    directive.flag = format[at++];
  while (at < format.size() && isAsciiDigit(format[at])) ++at;
  // The E and O modifiers are skipped, so "%Ey" reads as y and "%Od" as d.
  if (at < format.size() && (format[at] == 'E' || format[at] == 'O')) ++at;
  // A format that ends inside a conversion leaves the letter '\0', which falls to the default
  // cases, and the position never passes the end.
  if (at < format.size()) directive.letter = format[at++];
  return directive;
}

std::string expandComposites(std::string_view format) {
  std::string expanded;
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      expanded += format[at++];
      continue;
    }
    std::size_t start = at;
    switch (readDirective(format, at).letter) {
      case 'D':
        expanded += "%m/%d/%y";
        break;
      case 'F':
        expanded += "%Y-%m-%d";
        break;
      case 'T':
        expanded += "%H:%M:%S";
        break;
      case 'R':
        expanded += "%H:%M";
        break;
      case 'r':
        expanded += "%I:%M:%S %p";
        break;
      default:
        // Copied whole, with flag and width, for the second pass to read. "%%" is consumed here as
        // one conversion, so the D in "%%D" stays a literal.
        expanded += format.substr(start, at - start);
    }
  }
  return expanded;
}

// Conversions without a counterpart, such as %j, give nothing, while the literals around them stay
// in the pattern.
std::string patternPiece(Directive directive) {
  bool unpadded = directive.flag == '-' || directive.flag == '_';
  switch (directive.letter) {
    case 'd':
      return unpadded ? "d" : "dd";
    case 'e':
      return "d";
    case 'm':
      return unpadded ? "m" : "mm";
    case 'y':
      return "yy";
    case 'Y':
    case 'G':
      return "yyyy";
    case 'b':
    case 'h':
      return "mmm";
    case 'B':
      return "mmmm";
    case 'a':
      return "ddd";
    case 'A':
      return "dddd";
    case 'n':
      return "\n";
    case 't':
      return "\t";
    case '%':
      return "%";
    default:
      return "";
  }
}

// Literal text that holds letters or quote characters is quoted so that it stays literal.
std::string quotedLiteral(std::string_view literal) {
  bool needsQuotes = false;
  for (char c : literal) needsQuotes |= isAsciiLetter(c) || c == '"' || c == '\'';
  if (!needsQuotes) return std::string(literal);
  char quote = literal.find('"') == std::string_view::npos ? '"' : '\'';
  std::string quoted(1, quote);
  quoted.append(literal);
  quoted += quote;
  return quoted;
}

// Bytes of multibyte characters fail one of the two bounds whether char is signed or not, so a
// separator is always a single printable ASCII character.
bool isSeparatorByte(char c) {
  return c > ' ' && c < 0x7F && !isAsciiLetter(c) && !isAsciiDigit(c) && c != '%' && c != '"' &&
         c != '\'';
}

void translateDateFormat(std::string_view dateFormat, RegionalItems& items) {
  std::string format = expandComposites(dateFormat);
  std::string pattern;
  std::string literal;
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      // The first byte that qualifies wins and a separator already set is kept. Spaces do not
      // qualify, so "%e %B %Y" sets none.
      if (!items.dateSeparator && isSeparatorByte(format[at]))
        items.dateSeparator = std::string(1, format[at]);
      literal += format[at++];
      continue;
    }
    // The literal is held back until the next conversion so that it is quoted as one run: "%d de
    // %B" becomes dd" de "mmmm.
    pattern += quotedLiteral(literal);
    literal.clear();
    pattern += patternPiece(readDirective(format, at));
  }
  pattern += quotedLiteral(literal);
  if (!pattern.empty()) items.shortDatePattern = pattern;
}

void translateTimeFormat(std::string_view timeFormat, RegionalItems& items) {
  std::string format = expandComposites(timeFormat);
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    Directive directive = readDirective(format, at);
    bool padded = directive.letter == 'H' || directive.letter == 'I';
    // Conversions ahead of the hour are passed over, so in "%p %I:%M" the separator is read after
    // %I.
    if (!padded && directive.letter != 'k' && directive.letter != 'l') continue;
    bool leadingZero = padded && directive.flag != '-' && directive.flag != '_';
    items.hourLeadingZero.emplace(leadingZero ? "1" : "0");
    // Without a later '%' this is npos, and substr then cuts the oversized count at the end of the
    // format.
    std::size_t next = format.find('%', at);
    std::string_view literal = std::string_view(format).substr(at, next - at);
    std::size_t shown = literal.find_first_not_of(' ');
    // Spaces count only when nothing else stands there: "%H %M" gives " ", but "%H : %M" gives
    // ":". A first byte of 0x80 or above sets nothing, as one byte of a multibyte character would
    // be broken text.
    if (shown == std::string_view::npos && !literal.empty())
      items.timeSeparator.emplace(" ");
    else if (shown != std::string_view::npos && static_cast<unsigned char>(literal[shown]) < 0x80)
      items.timeSeparator.emplace(1, literal[shown]);
    return;
  }
}

}  // namespace

void translateTimeFormats(std::string_view dateFormat, std::string_view timeFormat,
                          RegionalItems& items) {
  translateDateFormat(dateFormat, items);
  translateTimeFormat(timeFormat, items);
}

}  // namespace plomir::platform
