// The signature classifier. Every sequence of tests here runs in a fixed order and the first
// test that matches decides: a later row never sees a sample an earlier row took, so moving a
// row changes answers.
#include "detect/classifier.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/file.h"
#include "common/short_string.h"
#include "detect/block_scan.h"
#include "detect/header_sample.h"
#include "detect/probes.h"

namespace zarf {

namespace {

using namespace std::string_view_literals;

// "pattern at position": the FIRST occurrence of the pattern in the sample begins at the 1-based
// position. A pattern that also occurs further left fails, and so does one that would run past
// the sample's end.
struct SignatureRow {
  std::string_view pattern;
  std::size_t position;
  DetectorCode code;
};

bool At(std::string_view sample, std::string_view pattern, std::size_t position) {
  return Pos(pattern, sample) == position;
}

// Byte n (1-based) equals c; past the sample's end nothing matches.
bool ByteIs(std::string_view sample, std::size_t n, char c) {
  return n >= 1 && n <= sample.size() && sample[n - 1] == c;
}

std::optional<DetectorCode> FirstMatch(std::span<const SignatureRow> rows,
                                       std::string_view sample) {
  for (const SignatureRow& row : rows) {
    if (At(sample, row.pattern, row.position)) return row.code;
  }
  return std::nullopt;
}

// CRUSH containers hold the names of their members at these places; the ranges for the upper
// and the lower case spelling differ and are exactly these.
bool IsCrushContainer(std::string_view sample) {
  std::size_t crush_dollar = Pos("CRUSH$", sample);
  std::size_t upper = Pos(".CRU", sample);
  std::size_t lower = Pos(".cru", sample);
  std::size_t crush = Pos("CRUSH", sample);
  return crush_dollar == 35 || (upper >= 24 && upper <= 39) || (lower >= 24 && lower <= 31) ||
         (lower >= 82 && lower <= 89) || crush == 1;
}

// The CRUSH branch, C1 to C6; the first match decides, and no match gives 0.
constexpr SignatureRow kCrushRows[] = {
    {"CRUSH"sv, 1, kDetectCrush},          // C1
    {"PK\x03\x04"sv, 1, kDetectCrushZip},  // C2
    {"\x60\xEA"sv, 1, kDetectCrushArj},    // C3
    {"\x60\xEA"sv, 3, kDetectCrushArj},    // C3
    {".ARJ"sv, 41, kDetectCrushArj},       // C3
    {"-lh"sv, 3, kDetectCrushLzh},         // C4
    {"ZOO"sv, 1, kDetectCrushZoo},         // C5
    {"HA"sv, 1, kDetectCrushHa},           // C6
};

// Main rows 1 to 4 (the signatures of row 4; its RSFX probe comes right after them).
constexpr SignatureRow kRows1To4[] = {
    {"PK\x03\x04"sv, 1, kDetectZip},         // 1
    {"\x1F\x8B\x08\x08"sv, 1, kDetectGzip},  // 2 (other 1F 8B 08 samples go on to row 20)
    {"\x1F\x9D\x90"sv, 1, kDetectGzip},      // 2
    {"\x60\xEA"sv, 1, kDetectArj},           // 3 (at 1 or at 3, never at 2)
    {"\x60\xEA"sv, 3, kDetectArj},           // 3
    {"RE~^"sv, 1, kDetectRar},               // 4
    {"Rar"sv, 1, kDetectRar},                // 4
};

constexpr SignatureRow kRows5To17[] = {
    {"PSA"sv, 1, kDetectPsa},                       // 5
    {"HLSQZ"sv, 1, kDetectSqz},                     // 6
    {"SQWEZ"sv, 1, kDetectSqwez},                   // 7
    {"\xAD\x36\x22"sv, 1, kDetectAmg},              // 8
    {"HPAK"sv, 1, kDetectHpack},                    // 9
    {"\x91\x33\x48\x46"sv, 1, kDetectHap},          // 10
    {"\xDC\xA7\xC4\xFD"sv, 21, kDetectZoo},         // 11 (behind a 20-byte text)
    {"HA"sv, 1, kDetectHa},                         // 12
    {"\x21\x12"sv, 1, kDetectAin},                  // 13
    {"\x21\x11"sv, 1, kDetectAin},                  // 13
    {"MDmd"sv, 1, kDetectMdcd},                     // 14
    {"LM\x1A\x08\x00"sv, 1, kDetectLim},            // 15
    {"LH5"sv, 4, kDetectSar},                       // 16
    {"\xD4\x03\x53\x42\x20\x00"sv, 1, kDetectBs2},  // 17
};

// Row 18 is code: "-ah" at 3 and byte 7 is "-".

constexpr SignatureRow kRows19To25[] = {
    {"\x4E\xF5\x46\xE9\x6C\xE5"sv, 1, kDetectNulib},  // 19
    {"\x1F\x8B\x08"sv, 1, kDetectX1Tgz},              // 20
    {"WWP"sv, 1, kDetectWwp},                         // 21
    {"X1"sv, 1, kDetectX1},                           // 22
    {"XhDr"sv, 1, kDetectX1},                         // 22
    {"\x76\xFF\x32"sv, 1, kDetect76FF32},             // 23
    {"\x76\xFF\x32"sv, 5, kDetect76FF32},             // 23
    {"SChF"sv, 1, kDetectCharc},                      // 24
    {"LEOLZW"sv, 1, kDetectPll},                      // 25
};

// Rows 26 and 27 are code.

constexpr SignatureRow kRows28To34[] = {
    {"JRchive"sv, 1, kDetectJrc},           // 28
    {"JARCS"sv, 1, kDetectJar},             // 29
    {"DS\x00"sv, 1, kDetectQuantum},        // 30
    {"PK\x03\x06"sv, 1, kDetectResof},      // 31
    {"\x37\x04"sv, 1, kDetectQuark},        // 32
    {"YC"sv, 15, kDetectYac},               // 33
    {"\xFF\x42\x53\x47"sv, 1, kDetectBsa},  // 34 (at 1, 2 or 4, not at 3)
    {"\xFF\x42\x53\x47"sv, 2, kDetectBsa},  // 34
    {"\xFF\x42\x53\x47"sv, 4, kDetectBsa},  // 34
};

// Rows 35 and 36 (the LZH group) are code.

constexpr SignatureRow kRows37To40[] = {
    {"\x35\xA6\xBB"sv, 1, kDetectLzw},       // 37
    {"SZDD\x88\xF0"sv, 1, kDetectCompress},  // 38
    {"\x93\xB9"sv, 1, kDetectSpl},           // 39
    {"UC2"sv, 1, kDetectUc},                 // 40
};

// Row 18.
bool IsMar(std::string_view sample) { return At(sample, "-ah"sv, 3) && ByteIs(sample, 7, '-'); }

// True when one of `bytes`, each a one-byte pattern of its own, is at `position`: the byte is
// there and does not occur further left.
bool AnyByteAt(std::string_view sample, std::string_view bytes, std::size_t position) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (At(sample, bytes.substr(i, 1), position)) return true;
  }
  return false;
}

// Row 26: one of 80..84 at 2, one of 08 10 18 38 68 40 at 3, and 00 at 4.
bool IsAcb(std::string_view sample) {
  return AnyByteAt(sample, "\x80\x81\x82\x83\x84"sv, 2) &&
         AnyByteAt(sample, "\x08\x10\x18\x38\x68\x40"sv, 3) && At(sample, "\x00"sv, 4);
}

// Row 27: 00 00 00 at 2 and the extension ".CPZ" (case matters).
bool IsCpz(std::string_view sample, std::string_view extension) {
  return At(sample, "\x00\x00\x00"sv, 2) && extension == ".CPZ"sv;
}

// Row 35: 00, eleven spaces, 00 00 at 1, and the first run of eighteen 00 bytes at 16.
bool IsLbr(std::string_view sample) {
  constexpr std::string_view kDirectoryEntry =
      "\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv;  // 1 + 11 + 2 = 14 bytes
  constexpr char kZeros[18] = {};
  return At(sample, kDirectoryEntry, 1) && At(sample, std::string_view(kZeros, sizeof kZeros), 16);
}

// Row 36's entry: "-l" at 3, 4 or 12 with a "-" four bytes further on.
bool IsLzhGroup(std::string_view sample) {
  return (At(sample, "-l"sv, 3) && ByteIs(sample, 7, '-')) ||
         (At(sample, "-l"sv, 4) && ByteIs(sample, 8, '-')) ||
         (At(sample, "-l"sv, 12) && ByteIs(sample, 16, '-'));
}

// Row 36, once entered, decides.
DetectorCode ClassifyLzhGroup(std::string_view sample, std::string_view extension) {
  if (At(sample, "-lZ"sv, 3) && ByteIs(sample, 7, '-')) return kDetectPutget;
  if (At(sample, "-lh1-"sv, 3) && extension == ".ARX"sv) return kDetectArx;
  return kDetectLzh;
}

// The trailer test: "PT" as the third- and second-last bytes (the last byte is not examined).
bool HasPtTrailer(const std::string& name) {
  constexpr std::int64_t kFromEnd = 3;
  ReadOnlyFile file;
  if (!file.Open(name)) {
    file.TakeError();
    return false;
  }
  char bytes[2] = {};
  std::int64_t size = file.Size();
  file.Seek(size - kFromEnd);
  std::size_t got = file.ReadCounted(bytes, sizeof bytes);
  bool read_ok = file.TakeError() == kIoOk && got == sizeof bytes;
  file.Close();
  file.TakeError();
  return read_ok && std::string_view(bytes, sizeof bytes) == "PT"sv;
}

}  // namespace

std::optional<DetectorCode> MatchSampleBeforeRsfx(std::string_view sample) {
  // Once the gate holds, the CRUSH branch decides, and nothing after it runs.
  if (IsCrushContainer(sample)) return FirstMatch(kCrushRows, sample).value_or(kDetectNone);
  return FirstMatch(kRows1To4, sample);
}

std::optional<DetectorCode> MatchSampleAfterRsfx(std::string_view sample,
                                                 std::string_view extension) {
  if (auto code = FirstMatch(kRows5To17, sample)) return code;
  if (IsMar(sample)) return kDetectMar;  // row 18
  if (auto code = FirstMatch(kRows19To25, sample)) return code;
  if (IsAcb(sample)) return kDetectAcb;             // row 26
  if (IsCpz(sample, extension)) return kDetectCpz;  // row 27
  if (auto code = FirstMatch(kRows28To34, sample)) return code;
  if (IsLbr(sample)) return kDetectLbr;                                // row 35
  if (IsLzhGroup(sample)) return ClassifyLzhGroup(sample, extension);  // row 36
  return FirstMatch(kRows37To40, sample);
}

DetectorCode ClassifyArchive(const std::string& name) {
  if (!FileExists(name)) return kDetectNotFound;
  if (!ReadHeaderSample(name)) return kDetectNone;  // cannot be opened, or under 20 bytes
  std::string_view sample = HeaderSample.view();

  if (auto code = MatchSampleBeforeRsfx(sample)) return *code;
  // Row 4's last alternative reads the file's own start, so it runs only when neither RAR
  // signature matched, and before row 5.
  if (ProbeRsfx(name)) return kDetectRar;
  if (auto code = MatchSampleAfterRsfx(sample, ExtensionOf(name))) return *code;

  // Only when no sample test matched: the trailer, then the probes, each reading the file.
  // The block scan comes last: it is the one test that may walk the whole file.
  if (HasPtTrailer(name) && !SfxFlag) return kDetectZipZar;
  if (ProbeAin(name)) return kDetectAinProbe;
  if (ProbeWwp(name)) return kDetectWwpProbe;
  if (ProbeDwc(name)) return kDetectDwc;
  if (ProbeArx(name)) return kDetectArx;
  return ScanArcBlocks(name);
}

}  // namespace zarf
