// The report: the bytes `zarf` writes for a Result, its line and the packer lines.
#ifndef ZARF_LIB_REPORT_H_
#define ZARF_LIB_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "zarf/zarf.h"

namespace zarf::internal {

/// Where the file name stands in a report line: behind ` Archiv "`.
inline constexpr std::size_t kReportNameAt = 9;

/// The report line for `result` and the file `name`, without its line end (Windows-1252).
std::string ReportLine(const Result& result, std::string_view name);

}  // namespace zarf::internal

#endif  // ZARF_LIB_REPORT_H_
