// Process control: break-off signals, the exit code and the fatal error stop.
#ifndef ZARF_PLATFORM_PROCESS_H_
#define ZARF_PLATFORM_PROCESS_H_

#include "common/exit_codes.h"

namespace zarf::internal {

/// Gives a closed standard output or error a stand-in, so that no file the run opens takes its
/// number: one that refuses writes for standard output, one that swallows them for standard error.
void ReserveClosedStreams();

/// Prepares the process: a closed standard output or error is held by a stand-in so that no
/// file the run opens takes its number; SIGINT, SIGHUP and SIGTERM end the run at once with exit
/// code 255, except those the process inherited as ignored; SIGPIPE is ignored, so that a
/// vanished reader shows up as a failed write.
void StartProcess();

/// Writes the queued console output, closes standard output and ends the process with `code`;
/// a failed write or close is the fatal error 101 instead.
[[noreturn]] void ExitProgram(int code);

/// Writes the queued console output (as far as it can), then "Runtime error NNN at SSSS:OOOO."
/// and a newline to standard error, and ends the process with exit code `number`.
[[noreturn]] void FatalError(int number, FatalSite site);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_PROCESS_H_
