// What the collection scanner's command-line tool needs from POSIX besides the console: terminals,
// the signals that end a run, an exit that does not wait for threads, and a list read in pieces.
#ifndef ZARF_PLATFORM_TOOL_POSIX_H_
#define ZARF_PLATFORM_TOOL_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zarf::internal {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

/// True when `fd` is a terminal.
bool IsTerminal(int fd);

/// The width of the terminal on `fd` in columns; 0 when it is none or does not say.
std::size_t TerminalColumns(int fd);

/// Hands SIGINT, SIGHUP and SIGTERM (those not inherited as ignored) to a thread of their own,
/// which calls `onSignal` with the signal's number; ignores SIGPIPE, so that a vanished reader
/// shows as EPIPE on the write. Call it before any other thread starts: they inherit the mask.
/// Where no thread can start, the signals keep their default action.
void TakeEndSignals(std::function<void(int signal)> onSignal);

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
