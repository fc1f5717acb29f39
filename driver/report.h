// The archive type table and the result report.
#ifndef ZARF_DRIVER_REPORT_H_
#define ZARF_DRIVER_REPORT_H_

#include <cstdint>
#include <string>

namespace zarf {

using TypeIndex = std::uint8_t;

/// Classifies the named file and returns the type index of its detector code.
TypeIndex MapDetectorCode(const std::string& name);

/// Writes the report for the named file and ends the program with the type's exit code.
[[noreturn]] void ReportArchiveType(const std::string& name);

}  // namespace zarf

#endif  // ZARF_DRIVER_REPORT_H_
