// FormatText, the message formatter: %s %d %x %c with a width, the flags - and 0, and the
// cell selector #.
#ifndef ZARF_COMMON_FORMAT_H_
#define ZARF_COMMON_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/short_string.h"

namespace zarf::internal {

/// One argument cell. The conversion letter that consumes the cell decides which part is read:
/// %s reads `text` (a default, null view gives the empty value), %d %x %c read `number`.
struct FormatArg {
  std::string_view text;
  std::int32_t number = 0;
};

constexpr FormatArg TextArg(std::string_view text) { return {text, 0}; }
constexpr FormatArg NumberArg(std::int32_t number) { return {{}, number}; }

using FormatArgs = std::span<const FormatArg>;

/// Fills `result` from `pattern` and `args`; the result keeps at most 255 bytes. A conversion
/// whose cell lies beyond `args` reads an empty cell. Widths above 255 count as 255.
void FormatText(ShortString<>& result, std::string_view pattern, FormatArgs args);

/// The same without the 255-byte limit, for lines that carry a whole file name.
void FormatText(std::string& result, std::string_view pattern, FormatArgs args);

}  // namespace zarf::internal

#endif  // ZARF_COMMON_FORMAT_H_
