// EXE packer identification: names the compressor or protector of a plain DOS EXE file.
#ifndef ZARF_EXEPACK_EXE_PACKER_H_
#define ZARF_EXEPACK_EXE_PACKER_H_

#include <string>

#include "detect/exe_header.h"

namespace zarf {

/// Writes one console line per finding for the file `name`, whose first 28 bytes `header` holds.
/// A failed seek, read or size query ends the run with the fatal error stop.
void IdentifyExePacker(const ExeHeader& header, const std::string& name);

}  // namespace zarf

#endif  // ZARF_EXEPACK_EXE_PACKER_H_
