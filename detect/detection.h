// The classifier's answer: the archive type a test found, or that a signature names none, with
// the bytes it looked at.
#ifndef ZARF_DETECT_DETECTION_H_
#define ZARF_DETECT_DETECTION_H_

#include <cstdint>
#include <optional>

#include "zarf/zarf.h"

namespace zarf::internal {

using ::zarf::Archive;
using ::zarf::Basis;
using ::zarf::Signature;

/// What a test decided: an archive type (kUnknown when nothing was found, kNotFound for a missing
/// file), or kNoType for a signature that names no type (76 FF 32, "AIN" at 32).
using Verdict = std::optional<Archive>;
inline constexpr Verdict kNoType = std::nullopt;

/// A test's answer: its verdict, the bytes it looked at (file offsets) and which signature held.
struct Detection {
  Verdict archive = Archive::kUnknown;
  std::optional<Basis> basis{};  // absent when no test decided
  Signature signature = Signature::kMain;
  /// Where the archive the test found begins: the start of the header sample or of the block
  /// walk (behind the load image of an EXE), else 0.
  std::int64_t start = 0;
  friend bool operator==(const Detection&, const Detection&) = default;
};

}  // namespace zarf::internal

#endif  // ZARF_DETECT_DETECTION_H_
