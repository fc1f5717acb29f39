// Placeholder until the EXE header routines are built.
#include "detect/exe_header.h"

namespace zarf {

ExeHeader CurrentExeHeader = {};

ExeHeader DecodeExeHeader(const unsigned char*) { return {}; }
std::int32_t ExeImageSize(const std::string&) { return -1; }
bool HasExeImage(const std::string&) { return false; }

}  // namespace zarf
