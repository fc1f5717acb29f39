// Placeholder until the EXE packer identification is built.
#include "exepack/exe_packer.h"

namespace zarf {

void IdentifyExePacker(const ExeHeader&, const std::string&) {}

}  // namespace zarf
