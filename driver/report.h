// The archive type table and the result report.
#ifndef ZARF_DRIVER_REPORT_H_
#define ZARF_DRIVER_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "detect/detector_codes.h"

namespace zarf {

/// The internal number of an archive type, 0 to 54; it never leaves the program.
using TypeIndex = std::uint8_t;

/// The type index for every detector code the table does not list: the unrecognised type.
inline constexpr TypeIndex kTypeIndexUnknown = 10;

/// One row of the archive type table.
struct ArchiveType {
  std::string_view typeName;
  std::optional<std::string_view> unpackerHint;  // nullopt: the row leaves the hint alone
  std::uint8_t errorlevel;
};

/// The type index the table assigns to `code`; kTypeIndexUnknown for every code it does not list.
TypeIndex TypeIndexOf(DetectorCode code);

/// The table's row for `index`, or nullptr where the table has none (5, 11, 39, 45, and every
/// index above 54).
const ArchiveType* FindArchiveType(TypeIndex index);

/// Classifies the named file and returns the type index of its detector code.
TypeIndex MapDetectorCode(const std::string& name);

/// Writes the report for the named file and ends the program with the type's exit code.
[[noreturn]] void ReportArchiveType(const std::string& name);

/// The report without the end: queues the lines for the named file and returns the exit code.
/// The fuzz target calls it; a failed read still ends the run with the fatal error stop.
int WriteArchiveReport(const std::string& name);

}  // namespace zarf

#endif  // ZARF_DRIVER_REPORT_H_
