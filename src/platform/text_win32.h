// Conversions between the system's wide characters and the relay's byte strings (Windows).
#pragma once

#include <string>
#include <string_view>

namespace plomir::platform {

// From the ANSI code page, as every path of the relay is held.
std::wstring wideFromAnsi(std::string_view text);

// To the ANSI code page; characters it cannot hold become its default character.
std::string ansiFromWide(std::wstring_view text);

std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

}  // namespace plomir::platform
