// The scan over chained 29-byte block headers marked 1A (the Arc family).
#ifndef ZARF_DETECT_BLOCK_SCAN_H_
#define ZARF_DETECT_BLOCK_SCAN_H_

#include <string>

#include "detect/detector_codes.h"

namespace zarf {

/// Walks the block headers from the start of the archive (behind the load image of an EXE) and
/// returns 0, 1, 9, 16 or 17 by their method bytes.
DetectorCode ScanArcBlocks(const std::string& name);

}  // namespace zarf

#endif  // ZARF_DETECT_BLOCK_SCAN_H_
