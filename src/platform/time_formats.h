// Turns the C library's strftime formats of a locale into regional items of the form the
// stamp expects: a short date pattern of d, m and y letters, separators, a leading-zero flag.
#pragma once

#include <string_view>

#include "src/platform/regional.h"

namespace plomir::platform {

// Fills the pattern, the separators and the leading-zero item from D_FMT and T_FMT. The time
// format gives only the time separator and whether hours have a leading zero.
void translateTimeFormats(std::string_view dateFormat, std::string_view timeFormat,
                          RegionalItems& items);

}  // namespace plomir::platform
