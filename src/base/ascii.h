// ASCII classes and zero-padded numbers: the relay's formats are ASCII whatever the locale, so
// none of this follows the C library's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plomir {

constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char toAsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII capitals in lower case; other bytes as they are.
inline std::string asciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = toAsciiLower(c);
  return lower;
}

// A decimal number of one to `digits` digits, without sign or blanks; none otherwise.
inline std::optional<int> decimalNumber(std::string_view text, std::size_t digits) {
  if (text.empty() || text.size() > digits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The value in decimal with at least `width` digits, zeros in front.
inline std::string zeroPadded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace plomir
