// The program's own exit codes and fatal error numbers, and the place of a fatal failure. The
// archive types' codes 1 to 48 live in the archive type table.
#ifndef ZARF_COMMON_EXIT_CODES_H_
#define ZARF_COMMON_EXIT_CODES_H_

#include <cstdint>

namespace zarf::internal {

inline constexpr int kExitUsage = 0;       // usage screen shown
inline constexpr int kExitUnknown = 200;   // no archive type recognised
inline constexpr int kExitNotFound = 210;  // no such file
inline constexpr int kExitBreak = 255;     // run broken off by a signal

/// Fatal error numbers; the fatal stop ends the run with the number as its exit code.
inline constexpr int kFatalReadError = 100;   // failed read, seek or size query
inline constexpr int kFatalWriteError = 101;  // output that cannot be written

/// The place of a fatal failure, shown as SSSS:OOOO. Each call site that can fail has its own
/// constant, so the text names the site the same way in every run.
struct FatalSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

/// A failure at which the command-line program stops: its number and its place.
struct FatalStop {
  int number;
  FatalSite site;
};

}  // namespace zarf::internal

#endif  // ZARF_COMMON_EXIT_CODES_H_
