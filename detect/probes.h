// Probes for marks at fixed offsets of a file's first bytes, and in its last three bytes.
#ifndef ZARF_DETECT_PROBES_H_
#define ZARF_DETECT_PROBES_H_

#include "common/file.h"

namespace zarf::internal {

bool ProbeAin(FileSource& source); // "AIN" first at offset 32
bool ProbeWwp(FileSource& source); // "WWP" first at offset 28
bool ProbeDwc(FileSource& source); // "DWC" as the last three bytes
bool ProbeArx(FileSource& source); // "$ARX" first at offset 5 or 37
bool ProbeRsfx(FileSource& source);  // "RSFX" first at offset 28

}  // namespace zarf::internal

#endif  // ZARF_DETECT_PROBES_H_
