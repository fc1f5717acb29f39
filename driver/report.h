// The result report: the line naming the file's type, its EXE mark and an unpacker, then the
// hand-off of plain EXE files to the EXE packer identification.
#ifndef ZARF_DRIVER_REPORT_H_
#define ZARF_DRIVER_REPORT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/exit_codes.h"
#include "detect/detector_codes.h"
#include "detect/header_sample.h"
#include "driver/archive_types.h"
#include "exepack/exe_packer.h"

namespace zarf::internal {

/// What the report says about one file. Texts are Windows-1252 bytes as the report writes them.
struct Report {
  DetectorCode detectorCode = kDetectNone;
  TypeIndex typeIndex = kTypeIndexUnknown;
  std::string_view typeName;      // the row's name, or "Unbekannt" where no row exists
  std::string_view unpackerHint;  // the row's hint, or "Keiner oder Unbekannt"
  int errorlevel = 0;             // the row's exit code; 200 where no row exists
  bool exeMark = false;           // the file is an EXE with a load image
  std::string line;               // the report line, without its line end
  std::size_t nameAt = 0;         // where the file name stands in `line`
  std::size_t nameLength = 0;     // and its length: the name's bytes are the caller's, not text
  bool packerRan = false;         // the EXE packer identification looked at the file
  PackerReport packer;            // its findings, and a failed read that stops the run
  /// The failure that stops the command-line program after the lines before it: a failed read
  /// of the EXE header, or one in the packer identification.
  std::optional<FatalStop> stop;
};

/// Classifies the file of `context` and builds its report. Safe to call from several threads on
/// different contexts.
Report BuildReport(FileContext& context);

/// The bytes the report writes: the report line and the packer lines, each ended by CR LF.
std::string ReportText(const Report& report);

}  // namespace zarf::internal

#endif  // ZARF_DRIVER_REPORT_H_
