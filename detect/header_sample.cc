// Placeholder until the header sample is built.
#include "detect/header_sample.h"

namespace zarf {

ShortString<> HeaderSample;
bool SfxFlag = false;

bool FileExists(const std::string&) { return false; }
bool ReadHeaderSample(const std::string&) { return false; }
std::size_t LastCharPos(char, std::string_view) { return 0; }
std::string FileNameOf(std::string_view) { return {}; }
ShortString<4> ExtensionOf(std::string_view) { return {}; }

}  // namespace zarf
