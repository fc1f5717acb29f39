// Probes for marks at fixed offsets of a file's first bytes, and in its last three bytes.
#ifndef ZARF_DETECT_PROBES_H_
#define ZARF_DETECT_PROBES_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/file.h"
#include "detect/detection.h"

namespace zarf::internal {

// Each gives the bytes of its mark when it holds, nothing when it does not.
std::optional<Basis> ProbeAin(FileSource& source);   // "AIN" first at offset 32
std::optional<Basis> ProbeWwp(FileSource& source);   // "WWP" first at offset 28
std::optional<Basis> ProbeDwc(FileSource& source);   // "DWC" as the last three bytes
std::optional<Basis> ProbeArx(FileSource& source);   // "$ARX" first at offset 5 or 37
std::optional<Basis> ProbeRsfx(FileSource& source);  // "RSFX" first at offset 28

// The tests of the marks at the start on the file's first bytes as one read gave them (`head`:
// its first 41 bytes or more, or the whole file): the probe's answer on a file whose first bytes
// read cleanly. Pure.
std::optional<Basis> AinInHead(std::string_view head);
std::optional<Basis> WwpInHead(std::string_view head);
std::optional<Basis> ArxInHead(std::string_view head);
std::optional<Basis> RsfxInHead(std::string_view head);

/// ProbeDwc's test on the last three bytes of a file of `size` bytes, as one clean read gave
/// them. Pure.
std::optional<Basis> DwcInLastBytes(std::string_view last, std::int64_t size);

}  // namespace zarf::internal

#endif  // ZARF_DETECT_PROBES_H_
