// Placeholder until the block scan is built.
#include "detect/block_scan.h"

namespace zarf {

DetectorCode ScanArcBlocks(const std::string&) { return kDetectNone; }

}  // namespace zarf
