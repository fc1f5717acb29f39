// The banner texts are stored scrambled: each character has a repeating key character added on
// the alphabet of the 224 codes 31 to 254. Descramble subtracts it again.
#ifndef ZARF_TOOLS_ZARF_DESCRAMBLE_H_
#define ZARF_TOOLS_ZARF_DESCRAMBLE_H_

#include <string_view>

#include "common/short_string.h"

namespace zarf::internal {

/// The key that every stored constant is scrambled with: 14 characters of the alphabet.
inline constexpr std::string_view BannerKey = "Kw9#pLq2!vRb7Z";

/// The stored banner constants.
inline constexpr std::string_view ScrambledCredit = "\x8A\x4B\x32\x82\x5F\x80\x45\x32\x89\x69";
inline constexpr std::string_view ScrambledVersion = "\x89\x48\x34";

/// The key Descramble works with; DescrambleConst loads BannerKey into it before every use.
extern ShortString<80> DescrambleKey;

/// Undoes the scrambling of `source` with DescrambleKey. Only the first 80 characters of the
/// source take part; source character i uses key character (i mod m) + 1. With an empty key the
/// result is empty.
ShortString<80> Descramble(std::string_view source);

/// Loads BannerKey and descrambles the stored constant `scrambled`.
ShortString<> DescrambleConst(std::string_view scrambled);

}  // namespace zarf::internal

#endif  // ZARF_TOOLS_ZARF_DESCRAMBLE_H_
