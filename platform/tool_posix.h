// What the collection scanner's command-line tool needs from POSIX besides the console: terminals,
// the signals that end a run, an exit that does not wait for threads, and a list read in pieces.
#ifndef ZARF_PLATFORM_TOOL_POSIX_H_
#define ZARF_PLATFORM_TOOL_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarf::internal {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

/// True when `fd` is a terminal.
bool IsTerminal(int fd);

/// The width of the terminal on `fd` in columns; 0 when it is none or does not say.
std::size_t TerminalColumns(int fd);

/// Holds SIGINT, SIGHUP and SIGTERM (those not inherited as ignored) back for TakeEndSignal:
/// blocks them in the calling thread and so in the threads it starts later (call it before any
/// other starts). Ignores SIGPIPE, so that a vanished reader shows as EPIPE on the write.
void HoldEndSignals();

/// The number of a signal held back by HoldEndSignals that has come, taken; 0 when none has.
/// Waits for none.
int TakeEndSignal();

/// Ends the process with `code` at once: no other thread is waited for, nothing more is written.
[[noreturn]] void ExitAtOnce(int code);

/// Opens the file `name` for reading ("-": standard input); -1 with `err` set when it cannot.
int OpenForReading(const std::string& name, int& err);

/// Reads up to `count` bytes; 0 at the end, -1 with `err` set on failure.
std::int64_t ReadSome(int fd, void* buffer, std::size_t count, int& err);

/// Standard input made a file that can be read at any offset and opened again (/dev/stdin): a
/// pipe's bytes, read once to their end, up to `most`, into a file in memory that then is
/// standard input; a regular file stays as it is. 0, or the errno of the failure (EFBIG past
/// `most`), standard input then as it was.
int HoldStandardInput(std::uint64_t most);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_TOOL_POSIX_H_
