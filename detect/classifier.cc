// Placeholder until the classifier is built.
#include "detect/classifier.h"

namespace zarf {

DetectorCode ClassifyArchive(const std::string&) { return kDetectNone; }

}  // namespace zarf
