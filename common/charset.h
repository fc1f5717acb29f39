// The program's character set: its texts are Windows-1252 bytes, shown as Unicode on a UTF-8
// terminal and handed to other programs as UTF-8.
#ifndef ZARF_COMMON_CHARSET_H_
#define ZARF_COMMON_CHARSET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zarf::internal {

/// The Unicode code point of the byte `b` of a program text. The five codes Windows-1252 leaves
/// open (81, 8D, 8F, 90, 9D) carry the code page 437 letter of the same code: the Protect line's
/// 81 is the ü of "Geschützt".
std::uint32_t Windows1252CodePoint(unsigned char b);

/// Appends the UTF-8 form of `cp` (below 0x10000) to `out`.
void AppendUtf8(std::string& out, std::uint32_t cp);

/// `text` (Windows-1252 bytes) as UTF-8.
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace zarf::internal

#endif  // ZARF_COMMON_CHARSET_H_
