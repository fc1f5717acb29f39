// File names on a terminal: the name's bytes as the locale's text, with no byte that could act
// as a control. A pure function, safe to call from several threads at once.
#ifndef ZARF_COMMON_TERMINAL_NAME_H_
#define ZARF_COMMON_TERMINAL_NAME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarf::internal {

/// The bytes to write to a terminal for the file name `nameBytes` (in the locale's encoding, as
/// the user gave it). Bytes pass as they are, except those that could act as a control, which
/// are written as \xNN (upper-case hex): every byte below 20 hex and 7F; in a UTF-8 locale
/// (`utf8Locale`) every byte of an invalid sequence (overlong forms, surrogates and code points
/// beyond U+10FFFF included), of the 8-bit controls U+0080 to U+009F and of the bidirectional
/// controls U+202A to U+202E and U+2066 to U+2069; in any other locale the bytes 80 to 9F.
std::string TerminalName(std::string_view nameBytes, bool utf8Locale);

/// True for a character that may act as a control on a terminal: below U+0020, U+007F, the 8-bit
/// controls U+0080 to U+009F and the bidirectional controls U+202A to U+202E and U+2066 to
/// U+2069.
bool ActsAsControl(std::uint32_t cp);

/// The length of the valid UTF-8 sequence of two to four bytes at the start of `bytes` (its code
/// point in `cp`), or 0 (an ASCII byte too): no overlong forms, no surrogates, nothing beyond
/// U+10FFFF. REQUIRES: `bytes` is not empty.
std::size_t Utf8Sequence(std::string_view bytes, std::uint32_t& cp);

}  // namespace zarf::internal

#endif  // ZARF_COMMON_TERMINAL_NAME_H_
