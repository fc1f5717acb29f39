// The signature classifier: the CRUSH gate, the main chain over the header sample, the trailer
// test and the probes.
#ifndef ZARF_DETECT_CLASSIFIER_H_
#define ZARF_DETECT_CLASSIFIER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "detect/detection.h"
#include "detect/header_sample.h"

namespace zarf::internal {

/// Decides which archiver made the file; kNotFound when the file does not exist, kUnknown when it
/// cannot be opened, is under 20 bytes or matches nothing. Fills the context's header sample and
/// SFX flag. The answer carries the bytes the deciding test looked at, as file offsets.
Detection ClassifyArchive(FileContext& context);

/// What a sample test matched: the verdict, and the bytes it looked at as a 1-based position in
/// the sample and a length (0 for a CRUSH container with no known inner signature).
struct SampleMatch {
  Verdict archive;
  std::size_t position = 0;
  std::size_t length = 0;
  Signature signature = Signature::kMain;
};

/// The version a RAR header at the start of `sample` names, where PRONOM tells it apart: kRar20,
/// kRar29, kRar50; kMain for any other (a RAR 1.5 archive, one before 1.5). Pure.
Signature RarVersionOf(std::string_view sample);

/// The sample tests before the RSFX probe: the CRUSH gate with its branch, then the signatures
/// of ZIP, GZIP, ARJ and RAR (with RarVersionOf). Returns the match when they decide (kUnknown
/// for a CRUSH container with no known inner signature), nothing when classification goes on.
/// Pure; any sample length.
std::optional<SampleMatch> MatchSampleBeforeRsfx(std::string_view sample);

/// The sample rows behind the RSFX probe, the LZH group among them; `extension` is ExtensionOf the
/// file name. Returns the match of the first row that matches, nothing when none does. Pure.
std::optional<SampleMatch> MatchSampleAfterRsfx(std::string_view sample,
                                                std::string_view extension);

}  // namespace zarf::internal

#endif  // ZARF_DETECT_CLASSIFIER_H_
