// The signature classifier: the CRUSH gate, the main chain over the header sample, the trailer
// test and the probes.
#ifndef ZARF_DETECT_CLASSIFIER_H_
#define ZARF_DETECT_CLASSIFIER_H_

#include <optional>
#include <string>
#include <string_view>

#include "detect/detector_codes.h"

namespace zarf {

/// Decides which archiver made the named file; 255 when the file does not exist, 0 when it
/// cannot be opened, is under 20 bytes or matches nothing. Fills HeaderSample and SfxFlag.
DetectorCode ClassifyArchive(const std::string& name);

/// The sample tests before the RSFX probe: the CRUSH gate with its branch, then the signatures
/// of main rows 1 to 4. Returns the code when they decide (0 for a CRUSH container with no known
/// inner signature), nothing when classification goes on. Pure; any sample length.
std::optional<DetectorCode> MatchSampleBeforeRsfx(std::string_view sample);

/// Main rows 5 to 40, the LZH group among them, over the sample; `extension` is ExtensionOf the
/// file name. Returns the code of the first row that matches, nothing when none does. Pure.
std::optional<DetectorCode> MatchSampleAfterRsfx(std::string_view sample,
                                                 std::string_view extension);

}  // namespace zarf

#endif  // ZARF_DETECT_CLASSIFIER_H_
