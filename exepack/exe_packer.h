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

/// One finding, as data: the packer, its version, whether its mark is gone. Its lines are
/// rendered from the library's text table.
using PackerFinding = ::zarf::PackerFinding;

/// The identification's answer: the findings in the order their lines print, and the failure
/// that stops the command-line program after them, if a seek, read or size query failed.
struct PackerReport {
  std::vector<PackerFinding> findings;
  std::optional<FatalStop> stop;
};

/// Identifies the packer of the file in `source`, whose first 28 bytes `header` holds. Pure but
/// for the reads; safe to call from several threads on different sources.
PackerReport IdentifyExePacker(const ExeHeader& header, FileSource& source);

}  // namespace zarf::internal

#endif  // ZARF_EXEPACK_EXE_PACKER_H_
