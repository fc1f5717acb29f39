// The program's own exit codes. The archive types' codes 1 to 48 live in the archive type table.
#ifndef ZARF_COMMON_EXIT_CODES_H_
#define ZARF_COMMON_EXIT_CODES_H_

namespace zarf {

inline constexpr int kExitUsage = 0;       // usage screen shown
inline constexpr int kExitUnknown = 200;   // no archive type recognised
inline constexpr int kExitNotFound = 210;  // no such file
inline constexpr int kExitBreak = 255;     // run broken off by a signal

}  // namespace zarf

#endif  // ZARF_COMMON_EXIT_CODES_H_
