// The signature classifier: the CRUSH gate, the main chain over the header sample, the trailer
// test and the probes.
#ifndef ZARF_DETECT_CLASSIFIER_H_
#define ZARF_DETECT_CLASSIFIER_H_

#include <string>

#include "detect/detector_codes.h"

namespace zarf {

/// Decides which archiver made the named file; 255 when the file does not exist.
DetectorCode ClassifyArchive(const std::string& name);

}  // namespace zarf

#endif  // ZARF_DETECT_CLASSIFIER_H_
