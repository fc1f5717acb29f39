// Probes for marks at fixed offsets of a file's first bytes, and in its last three bytes.
#ifndef ZARF_DETECT_PROBES_H_
#define ZARF_DETECT_PROBES_H_

#include <string>

namespace zarf {

bool ProbeAin(const std::string& name);   // "AIN" first at offset 32
bool ProbeWwp(const std::string& name);   // "WWP" first at offset 28
bool ProbeDwc(const std::string& name);   // "DWC" as the last three bytes
bool ProbeArx(const std::string& name);   // "$ARX" first at offset 5 or 37
bool ProbeRsfx(const std::string& name);  // "RSFX" first at offset 28

}  // namespace zarf

#endif  // ZARF_DETECT_PROBES_H_
