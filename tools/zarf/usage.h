// The usage screen and the program-wide banner texts.
#ifndef ZARF_TOOLS_ZARF_USAGE_H_
#define ZARF_TOOLS_ZARF_USAGE_H_

#include <string_view>

#include "common/short_string.h"

namespace zarf::internal {

/// The banner's two values, filled at start from the stored scrambled constants.
extern ShortString<> VersionText;
extern ShortString<> CreditText;

/// The banner pattern: the version, then the credit clause.
inline constexpr std::string_view BannerPattern =
    "ZARF Version %s - Archivtypen erkennen, Stand %s";

/// Writes the usage screen and ends the program with exit code 0.
[[noreturn]] void ShowUsage();

}  // namespace zarf::internal

#endif  // ZARF_TOOLS_ZARF_USAGE_H_
