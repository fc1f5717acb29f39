// Process control: break-off signals, the exit code and the fatal error stop.
#ifndef ZARF_PLATFORM_PROCESS_H_
#define ZARF_PLATFORM_PROCESS_H_

#include <cstdint>

namespace zarf {

/// The place of a fatal failure, shown as SSSS:OOOO. Each call site that can fail has its own
/// constant, so the text names the site the same way in every run.
struct FatalSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

/// Fatal error numbers.
inline constexpr int kFatalReadError = 100;   // failed read, seek or size query
inline constexpr int kFatalWriteError = 101;  // output that cannot be written

/// Prepares the process: a closed standard output or error is held by a stand-in so that no
/// file the run opens takes its number; SIGINT, SIGHUP and SIGTERM end the run at once with exit
/// code 255; SIGPIPE is ignored, so that a vanished reader shows up as a failed write.
void StartProcess();

/// Writes the queued console output and ends the process with `code`.
[[noreturn]] void ExitProgram(int code);

/// Writes the queued console output (as far as it can), then "Runtime error NNN at SSSS:OOOO."
/// and a newline to standard error, and ends the process with exit code `number`.
[[noreturn]] void FatalError(int number, FatalSite site);

}  // namespace zarf

#endif  // ZARF_PLATFORM_PROCESS_H_
