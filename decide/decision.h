// The decision: the order in which a file's detectors are asked (the signature classifier, the
// EXE header, the EXE packer identification) and the Result built from their answers.
#ifndef ZARF_DECIDE_DECISION_H_
#define ZARF_DECIDE_DECISION_H_

#include <optional>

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

}  // namespace zarf::internal

#endif  // ZARF_DECIDE_DECISION_H_
