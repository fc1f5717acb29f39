// The report: classifies a file into a Result (with the stop that ends the command-line program
// on a failed read), and renders the bytes `zarf` writes for it.
#ifndef ZARF_LIB_REPORT_H_
#define ZARF_LIB_REPORT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/exit_codes.h"
#include "detect/header_sample.h"
#include "zarf/zarf.h"

namespace zarf::internal {

/// What the report says about one file: the library's Result, and where the program stops.
struct Report {
  Result result;
  /// The failure that stops the command-line program after the lines before it: a failed read
  /// of the EXE header, or one in the packer identification. Its numbers stay in the program's
  /// message; the Result only shows kReadFailed.
  std::optional<FatalStop> stop;
};

/// Classifies the file of `context` and builds its report. Safe to call from several threads on
/// different contexts.
Report BuildReport(FileContext& context);

/// Where the file name stands in a report line: behind ` Archiv "`.
inline constexpr std::size_t kReportNameAt = 9;

/// The report line for `result` and the file `name`, without its line end (Windows-1252).
std::string ReportLine(const Result& result, std::string_view name);

}  // namespace zarf::internal

#endif  // ZARF_LIB_REPORT_H_
