// Placeholder until the probes are built.
#include "detect/probes.h"

namespace zarf {

bool ProbeAin(const std::string&) { return false; }
bool ProbeWwp(const std::string&) { return false; }
bool ProbeDwc(const std::string&) { return false; }
bool ProbeArx(const std::string&) { return false; }
bool ProbeRsfx(const std::string&) { return false; }

}  // namespace zarf
