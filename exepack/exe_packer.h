// EXE packer identification: names the compressor or protector of a plain DOS EXE file.
#ifndef ZARF_EXEPACK_EXE_PACKER_H_
#define ZARF_EXEPACK_EXE_PACKER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_codes.h"
#include "common/file.h"
#include "detect/exe_header.h"
#include "zarf/zarf.h"

namespace zarf::internal {

/// What a finding names: the library's own enumeration (kNotExe for a header without "MZ").
using PackerKind = ::zarf::Packer;

/// One finding, as data and as the lines it prints (Windows-1252 bytes, no line end).
struct PackerFinding {
  PackerKind packer;
  std::string version;                      // "3.02", "1.15", "Unbekannt"; empty when none
  bool markRemoved = false;                 // the packer's mark is gone from the file
  std::string line;                         // the finding's line
  std::optional<std::string_view> markLine;  // the second line when the mark is gone
};

/// The identification's answer: the findings in the order their lines print, and the failure
/// that stops the command-line program after them, if a seek, read or size query failed.
struct PackerReport {
  std::vector<PackerFinding> findings;
  std::optional<FatalStop> stop;
};

/// Identifies the packer of the file in `source`, whose first 28 bytes `header` holds. Pure but
/// for the reads; safe to call from several threads on different sources.
PackerReport IdentifyExePacker(const ExeHeader& header, FileSource& source);

/// The lines of `report`, in order: each finding's line, then its mark line.
std::vector<std::string_view> PackerLines(const PackerReport& report);

}  // namespace zarf::internal

#endif  // ZARF_EXEPACK_EXE_PACKER_H_
