// Console output. The program's output is one stream of Windows-1252 bytes with CR LF line ends,
// and file names as the user gave them; it is collected here and written when the program ends,
// unchanged to a pipe or file, rendered for the terminal's locale when standard output is one.
#ifndef ZARF_PLATFORM_CONSOLE_H_
#define ZARF_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace zarf::internal {

/// The locale's character set as the C library would pick it (LC_ALL, then LC_CTYPE, then LANG)
/// is UTF-8.
bool LocaleIsUtf8();

/// Writes all of `bytes` to `fd`; false when the device refuses them, errno then saying why. A
/// descriptor in non-blocking mode (another process may have set it on the shared open file) is
/// waited on until it takes more: EAGAIN is no failure.
bool WriteAll(int fd, std::string_view bytes);

/// Queues `bytes` for standard output.
void ConsoleWrite(std::string_view bytes);

/// Queues `text` followed by CR LF.
void ConsoleWriteLine(std::string_view text);

/// Queues a file name: bytes in the locale's encoding, not the program's, which may hold
/// anything. To a pipe or file they go out unchanged, to a terminal as TerminalName shows them.
void ConsoleWriteName(std::string_view name);

/// The bytes queued and not yet written; tests read them.
std::string_view ConsolePending();

/// Drops the queued bytes without writing them; tests use it between cases.
void ConsoleDiscard();

/// Writes the queued bytes to standard output and drops them; false when the device refused
/// them.
bool ConsoleWriteOut();

/// Writes the queued bytes to standard output and closes it, for the end of the run. A write or
/// a close that fails is the fatal error 101.
void ConsoleClose();

/// What a terminal shows for `bytes`: CR starts a new line, LF is dropped, BS takes back the
/// line's last character, BEL passes, other bytes below 32 are dropped, and bytes from 128 up
/// become UTF-8 when `utf8` is set (the five codes Windows-1252 leaves open show as the code page
/// 437 letter of that code), else pass unchanged.
std::string RenderForTerminal(std::string_view bytes, bool utf8);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_CONSOLE_H_
