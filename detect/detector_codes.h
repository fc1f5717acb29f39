// Detector codes: the classifier's answers. The report turns each into an archive type; the
// codes 27 to 33, 48 and 49 are never produced.
#ifndef ZARF_DETECT_DETECTOR_CODES_H_
#define ZARF_DETECT_DETECTOR_CODES_H_

#include <cstdint>
#include <optional>

#include "zarf/zarf.h"

namespace zarf::internal {

using ::zarf::Basis;
using ::zarf::Signature;

using DetectorCode = std::uint8_t;

inline constexpr DetectorCode kDetectNone = 0;  // unreadable, under 20 bytes, or nothing found
inline constexpr DetectorCode kDetectArc = 1;
inline constexpr DetectorCode kDetectZip = 2;
inline constexpr DetectorCode kDetectZoo = 3;
inline constexpr DetectorCode kDetectLzh = 4;
inline constexpr DetectorCode kDetectDwc = 5;
inline constexpr DetectorCode kDetectMdcd = 6;
inline constexpr DetectorCode kDetectLbr = 7;
inline constexpr DetectorCode kDetectArj = 8;
inline constexpr DetectorCode kDetectHyper = 9;
inline constexpr DetectorCode kDetectUc = 10;
inline constexpr DetectorCode kDetectHap = 11;
inline constexpr DetectorCode kDetectHa = 12;
inline constexpr DetectorCode kDetectHpack = 13;
inline constexpr DetectorCode kDetectSqz = 14;
inline constexpr DetectorCode kDetectRar = 15;
inline constexpr DetectorCode kDetectPak = 16;
inline constexpr DetectorCode kDetectArcPlus = 17;
inline constexpr DetectorCode kDetectLim = 18;
inline constexpr DetectorCode kDetectBsa = 19;
inline constexpr DetectorCode kDetectPutget = 20;
inline constexpr DetectorCode kDetectSqwez = 21;
inline constexpr DetectorCode kDetectCrushZip = 22;
inline constexpr DetectorCode kDetectCrushArj = 23;
inline constexpr DetectorCode kDetectCrushLzh = 24;
inline constexpr DetectorCode kDetectCrushZoo = 25;
inline constexpr DetectorCode kDetectCrushHa = 26;
inline constexpr DetectorCode kDetectAin = 34;
inline constexpr DetectorCode kDetectAinProbe = 35;
inline constexpr DetectorCode kDetectSar = 36;
inline constexpr DetectorCode kDetectBs2 = 37;
inline constexpr DetectorCode kDetectGzip = 38;
inline constexpr DetectorCode kDetectAcb = 39;
inline constexpr DetectorCode kDetectMar = 40;
inline constexpr DetectorCode kDetectCpz = 41;
inline constexpr DetectorCode kDetectJrc = 42;
inline constexpr DetectorCode kDetectJar = 43;
inline constexpr DetectorCode kDetectQuantum = 44;
inline constexpr DetectorCode kDetectResof = 45;
inline constexpr DetectorCode kDetectCrush = 46;
inline constexpr DetectorCode kDetectArx = 47;
inline constexpr DetectorCode kDetectYac = 50;
inline constexpr DetectorCode kDetectQuark = 51;
inline constexpr DetectorCode kDetectWwpProbe = 52;
inline constexpr DetectorCode kDetectAmg = 53;
inline constexpr DetectorCode kDetectNulib = 54;
inline constexpr DetectorCode kDetectPll = 55;
inline constexpr DetectorCode kDetectX1 = 56;
inline constexpr DetectorCode kDetect76FF32 = 57;
inline constexpr DetectorCode kDetectWwp = 58;
inline constexpr DetectorCode kDetectX1Tgz = 59;
inline constexpr DetectorCode kDetectCharc = 60;
inline constexpr DetectorCode kDetectZipZar = 61;
inline constexpr DetectorCode kDetectPsa = 62;
inline constexpr DetectorCode kDetectLzw = 63;
inline constexpr DetectorCode kDetectCompress = 64;
inline constexpr DetectorCode kDetectSpl = 65;
inline constexpr DetectorCode kDetectNotFound = 255;

/// A test's answer: its code, the bytes it looked at (file offsets) and which signature held.
struct Detection {
  DetectorCode code = kDetectNone;
  std::optional<Basis> basis{};  // absent when no test decided
  Signature signature = Signature::kMain;
  /// Where the archive the test found begins: the start of the header sample or of the block
  /// walk (behind the load image of an EXE), else 0.
  std::int64_t start = 0;
  friend bool operator==(const Detection&, const Detection&) = default;
};

}  // namespace zarf::internal

#endif  // ZARF_DETECT_DETECTOR_CODES_H_
