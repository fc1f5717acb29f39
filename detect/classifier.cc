// The signature classifier. Every sequence of tests here runs in a fixed order and the first
// test that matches decides: a later row never sees a sample an earlier row took, so moving a
// row changes answers.
#include "detect/classifier.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/file.h"
#include "common/short_string.h"
#include "detect/block_scan.h"
#include "detect/header_sample.h"
#include "detect/probes.h"

namespace zarf::internal {

namespace {

using namespace std::string_view_literals;

// "pattern at position": the FIRST occurrence of the pattern in the sample begins at the 1-based
// position. A pattern that also occurs further left fails, and so does one that would run past
// the sample's end.
bool At(std::string_view sample, std::string_view pattern, std::size_t position) {
  if (pattern.empty() || position == 0) return Pos(pattern, sample) == position;
  // The bytes at the position first: nearly every test fails there, without a search of the
  // sample. Then no earlier occurrence: one would start left of it, so it ends before its end.
  std::size_t at = position - 1;
  if (sample.size() - std::min(at, sample.size()) < pattern.size() ||
      sample.compare(at, pattern.size(), pattern) != 0) {
    return false;
  }
  return sample.substr(0, at + pattern.size() - 1).find(pattern) == std::string_view::npos;
}

// Byte n (1-based) equals c; past the sample's end nothing matches.
bool ByteIs(std::string_view sample, std::size_t n, char c) {
  return n >= 1 && n <= sample.size() && sample[n - 1] == c;
}

// How a sample row decides when it is code rather than a pattern: the match, or nothing.
using SampleTest = std::optional<SampleMatch> (*)(std::string_view sample,
                                                  std::string_view extension);

// One row of an ordered list: a pattern at a position gives `archive`; a row with a `test` is
// code and decides by itself.
struct SampleRow {
  std::string_view pattern;
  std::size_t position;
  Verdict archive;
  SampleTest test = nullptr;
  Signature signature = Signature::kMain;
};

// The rows of an ordered list that can match a sample, one bit per row in the list's order: a
// code row always can, a pattern row only where the sample holds the pattern's first byte at the
// pattern's position. Built once per list, so that a sample costs a lookup per position rather
// than a test per row; the rows left are tried in their order, as the list says.
struct RowIndex {
  static constexpr std::size_t kMaxPlaces = 8;
  std::span<const SampleRow> rows;
  std::size_t places = 0;
  std::size_t position[kMaxPlaces] = {};
  std::uint64_t byFirstByte[kMaxPlaces][256] = {};
  std::uint64_t codeRows = 0;
};

// A list past 64 rows (the bits of a word) or kMaxPlaces positions does not compile: the index
// would shift past its word or read outside its arrays while the compiler builds it.
constexpr RowIndex IndexOf(std::span<const SampleRow> rows) {
  RowIndex index;
  index.rows = rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const SampleRow& row = rows[r];
    const std::uint64_t bit = std::uint64_t{1} << r;
    if (row.test != nullptr) {
      index.codeRows |= bit;
      continue;
    }
    std::size_t place = 0;
    while (place < index.places && index.position[place] != row.position) ++place;
    if (place == index.places) index.position[index.places++] = row.position;
    index.byFirstByte[place][static_cast<unsigned char>(row.pattern[0])] |= bit;
  }
  return index;
}

std::optional<SampleMatch> FirstMatch(const RowIndex& index, std::string_view sample,
                                      std::string_view extension = {}) {
  std::uint64_t candidates = index.codeRows;
  for (std::size_t place = 0; place < index.places; ++place) {
    const std::size_t position = index.position[place];
    if (position <= sample.size()) {
      candidates |= index.byFirstByte[place][static_cast<unsigned char>(sample[position - 1])];
    }
  }
  for (; candidates != 0; candidates &= candidates - 1) {
    const SampleRow& row = index.rows[static_cast<std::size_t>(std::countr_zero(candidates))];
    if (row.test != nullptr) {
      if (auto match = row.test(sample, extension)) return match;
    } else if (At(sample, row.pattern, row.position)) {
      return SampleMatch{row.archive, row.position, row.pattern.size(), row.signature};
    }
  }
  return std::nullopt;
}

// CRUSH containers hold the names of their members at these places; the ranges for the upper
// and the lower case spelling differ and are exactly these.
bool IsCrushContainer(std::string_view sample) {
  // The text's first occurrence lies from `from` to `to`. Only the bytes up to the end of one at
  // `to` are searched: a first occurrence further right lies outside anyway.
  auto first_within = [sample](std::string_view text, std::size_t from, std::size_t to) {
    const std::size_t reach = std::min(sample.size(), to + text.size() - 1);
    const std::size_t at = Pos(text, sample.substr(0, reach));
    return at >= from && at <= to;
  };
  // A text that occurs first within its range has its first byte there: a sample without one
  // at any of the places fails every test, without a search (nearly every sample).
  auto holds_within = [sample](char c, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at <= std::min(to, sample.size()); ++at)
      if (sample[at - 1] == c) return true;
    return false;
  };
  if (!holds_within('C', 1, 1) && !holds_within('C', 35, 35) && !holds_within('.', 24, 39) &&
      !holds_within('.', 82, 89)) {
    return false;
  }
  return first_within("CRUSH$", 35, 35) || first_within(".CRU", 24, 39) ||
         first_within(".cru", 24, 31) || first_within(".cru", 82, 89) ||
         first_within("CRUSH", 1, 1);
}

// Inside a CRUSH container: the archive it wraps, which makes it CRUSH. The first match decides;
// no match gives kUnknown.
constexpr SampleRow kCrushRows[] = {
    {"CRUSH"sv, 1, Archive::kCrush},       // CRUSH itself
    {"PK\x03\x04"sv, 1, Archive::kCrush},  // ZIP
    {"\x60\xEA"sv, 1, Archive::kCrush},    // ARJ header
    {"\x60\xEA"sv, 3, Archive::kCrush},    // ARJ header behind two bytes
    {".ARJ"sv, 41, Archive::kCrush},       // ARJ by a member name
    {"-lh"sv, 3, Archive::kCrush},         // LZH method
    {"ZOO"sv, 1, Archive::kCrush},         // ZOO
    {"HA"sv, 1, Archive::kCrush},          // HA
};

// The sample rows before the RSFX probe: the four big formats.
constexpr SampleRow kFirstRows[] = {
    {"PK\x03\x04"sv, 1, Archive::kZip},         // ZIP local header
    {"\x1F\x8B\x08\x08"sv, 1, Archive::kGzip},  // GZIP with a name (other 1F 8B 08: X1-TGZ below)
    {"\x1F\x9D\x90"sv, 1, Archive::kGzip, nullptr, Signature::kCompress},  // compress (.Z), as GZIP
    {"\x60\xEA"sv, 1, Archive::kArj},  // ARJ (at 1 or at 3, never at 2)
    {"\x60\xEA"sv, 3, Archive::kArj},  // ARJ
    {"RE~^"sv, 1, Archive::kRar},      // RAR before 1.50
    {"Rar"sv, 1, Archive::kRar},       // RAR
};

// MAR: "-ah" at 3 and byte 7 is "-".
std::optional<SampleMatch> TestMar(std::string_view sample, std::string_view) {
  if (At(sample, "-ah"sv, 3) && ByteIs(sample, 7, '-')) return SampleMatch{Archive::kMar, 3, 5};
  return std::nullopt;
}

// True when one of `bytes`, each a one-byte pattern of its own, is at `position`: the byte is
// there and does not occur further left.
bool AnyByteAt(std::string_view sample, std::string_view bytes, std::size_t position) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (At(sample, bytes.substr(i, 1), position)) return true;
  }
  return false;
}

// ACB: one of 80..84 at 2, one of 08 10 18 38 68 40 at 3, and 00 at 4.
std::optional<SampleMatch> TestAcb(std::string_view sample, std::string_view) {
  if (AnyByteAt(sample, "\x80\x81\x82\x83\x84"sv, 2) &&
      AnyByteAt(sample, "\x08\x10\x18\x38\x68\x40"sv, 3) && At(sample, "\x00"sv, 4))
    return SampleMatch{Archive::kAcb, 2, 3};
  return std::nullopt;
}

// CPZ: 00 00 00 at 2 and the extension ".CPZ" (case matters).
std::optional<SampleMatch> TestCpz(std::string_view sample, std::string_view extension) {
  if (At(sample, "\x00\x00\x00"sv, 2) && extension == ".CPZ"sv)
    return SampleMatch{Archive::kCpz, 2, 3};
  return std::nullopt;
}

// LBR: 00, eleven spaces, 00 00 at 1 (the directory entry), and the first run of eighteen 00
// bytes at 16.
std::optional<SampleMatch> TestLbr(std::string_view sample, std::string_view) {
  constexpr std::string_view kDirectoryEntry =
      "\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv;  // 1 + 11 + 2 = 14 bytes
  constexpr char kZeros[18] = {};
  // From the entry at 1 to the last of the zeros at 16 + 17 = 33.
  if (At(sample, kDirectoryEntry, 1) && At(sample, std::string_view(kZeros, sizeof kZeros), 16))
    return SampleMatch{Archive::kLbr, 1, 15 + sizeof kZeros};
  return std::nullopt;
}

// The LZH group: "-l" at 3, 4 or 12 with a "-" four bytes further on. Once entered it decides:
// PUTGET's "-lZ", ARX's "-lh1-" in a file named .ARX, else LZH.
// Each decides on the five bytes of the method, "-l??-".
std::optional<SampleMatch> TestLzhGroup(std::string_view sample, std::string_view extension) {
  constexpr std::size_t kMethodLength = 5;
  constexpr std::size_t kPositions[] = {3, 4, 12};
  std::size_t at = 0;
  for (std::size_t position : kPositions) {
    if (At(sample, "-l"sv, position) && ByteIs(sample, position + 4, '-')) {
      at = position;
      break;
    }
  }
  if (at == 0) return std::nullopt;
  if (At(sample, "-lZ"sv, 3) && ByteIs(sample, 7, '-'))
    return SampleMatch{Archive::kPutget, 3, kMethodLength};
  if (At(sample, "-lh1-"sv, 3) && extension == ".ARX"sv)
    return SampleMatch{Archive::kArx, 3, kMethodLength};
  return SampleMatch{Archive::kLzh, at, kMethodLength};
}

// The sample rows behind the RSFX probe, in the order they are tried. Where two formats can
// share a sample the earlier row takes it: a sample that begins "HA" is HA even when an LZH
// method follows at 3, and the plain 1F 8B 08 of X1-TGZ only sees gzip files that the named
// GZIP row above left.
constexpr SampleRow kLaterRows[] = {
    {"PSA"sv, 1, Archive::kPsa},                         // PSA
    {"HLSQZ"sv, 1, Archive::kSqz},                       // SQZ
    {"SQWEZ"sv, 1, Archive::kSqwez},                     // SQWEZ
    {"\xAD\x36\x22"sv, 1, Archive::kAmg},                // AMG
    {"HPAK"sv, 1, Archive::kHpack},                      // HPACK
    {"\x91\x33\x48\x46"sv, 1, Archive::kHap},            // HAP
    {"\xDC\xA7\xC4\xFD"sv, 21, Archive::kZoo},           // ZOO (behind a 20-byte text)
    {"HA"sv, 1, Archive::kHa},                           // HA
    {"\x21\x12"sv, 1, Archive::kAin},                    // AIN
    {"\x21\x11"sv, 1, Archive::kAin},                    // AIN
    {"MDmd"sv, 1, Archive::kMdcd},                       // MDCD
    {"LM\x1A\x08\x00"sv, 1, Archive::kLim},              // LIM
    {"LH5"sv, 4, Archive::kSar},                         // SAR
    {"\xD4\x03\x53\x42\x20\x00"sv, 1, Archive::kBs2},    // BS2/BSarc
    {{}, 0, Archive::kMar, TestMar},                     // MAR
    {"\x4E\xF5\x46\xE9\x6C\xE5"sv, 1, Archive::kNulib},  // NULIB
    {"\x1F\x8B\x08"sv, 1, Archive::kX1Tgz},              // X1-TGZ (gzip without a name)
    {"WWP"sv, 1, Archive::kUnknown},                     // WWPACK data (an EXE packer)
    {"X1"sv, 1, Archive::kX1},                           // X1
    {"XhDr"sv, 1, Archive::kX1},                         // X1
    {"\x76\xFF\x32"sv, 1, kNoType},                      // 76 FF 32 (no type of its own)
    {"\x76\xFF\x32"sv, 5, kNoType},                      // 76 FF 32
    {"SChF"sv, 1, Archive::kCharc},                      // CHARC
    {"LEOLZW"sv, 1, Archive::kPll},                      // PLLTYPE
    {{}, 0, Archive::kAcb, TestAcb},                     // ACB
    {{}, 0, Archive::kCpz, TestCpz},                     // CPZ
    {"JRchive"sv, 1, Archive::kJrc},                     // JRC
    {"JARCS"sv, 1, Archive::kJar},                       // JAR
    {"DS\x00"sv, 1, Archive::kQuantum},                  // Quantum
    {"PK\x03\x06"sv, 1, Archive::kResof},                // ReSof
    {"\x37\x04"sv, 1, Archive::kQuark},                  // QUARK
    {"YC"sv, 15, Archive::kYac},                         // YAC
    {"\xFF\x42\x53\x47"sv, 1, Archive::kBsa},            // BSA (at 1, 2 or 4, not at 3)
    {"\xFF\x42\x53\x47"sv, 2, Archive::kBsa},            // BSA
    {"\xFF\x42\x53\x47"sv, 4, Archive::kBsa},            // BSA
    {{}, 0, Archive::kLbr, TestLbr},                     // LBR
    {{}, 0, Archive::kLzh, TestLzhGroup},                // LZH group: PUTGET, ARX, LZH
    {"\x35\xA6\xBB"sv, 1, Archive::kLzw},                // LZW
    {"SZDD\x88\xF0"sv, 1, Archive::kCompress},           // COMPRESS (MS expand)
    {"\x93\xB9"sv, 1, Archive::kSpl},                    // SPL
    {"UC2"sv, 1, Archive::kUc},                          // UC2
};

// The index files a pattern row under its first byte at its position.
constexpr bool PatternRowsHaveAByteAndAPlace(std::span<const SampleRow> rows) {
  return std::all_of(rows.begin(), rows.end(), [](const SampleRow& row) {
    return row.test != nullptr || (!row.pattern.empty() && row.position >= 1);
  });
}
static_assert(PatternRowsHaveAByteAndAPlace(kCrushRows) &&
              PatternRowsHaveAByteAndAPlace(kFirstRows) &&
              PatternRowsHaveAByteAndAPlace(kLaterRows));
constexpr RowIndex kCrushIndex = IndexOf(kCrushRows);
constexpr RowIndex kFirstIndex = IndexOf(kFirstRows);
constexpr RowIndex kLaterIndex = IndexOf(kLaterRows);

// The trailer test: "PT" as the third- and second-last bytes (the last byte is not examined).
std::optional<Basis> HasPtTrailer(FileSource& source) {
  constexpr std::int64_t kFromEnd = 3;
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return std::nullopt;
  }
  char bytes[2] = {};
  std::int64_t size = file.Size();
  file.Seek(size - kFromEnd);
  std::size_t got = file.ReadCounted(bytes, sizeof bytes);
  bool read_ok = file.TakeError() == kIoOk && got == sizeof bytes;
  file.Close();
  file.TakeError();
  if (!read_ok || std::string_view(bytes, sizeof bytes) != "PT"sv) return std::nullopt;
  return Basis{static_cast<std::uint64_t>(size - kFromEnd), sizeof bytes};
}

// The file's last three bytes, where the trailer and the DWC tests look, from one clean read:
// where the source's opens are alike, each test's own read would give the same bytes. Nothing
// when the read fails, for each test to read for itself.
std::optional<std::string_view> LastBytes(FileContext& context, char (&bytes)[3]) {
  if (!context.source.OpensAlike()) return std::nullopt;
  ReadOnlyFile file(context.source);
  if (!file.Open()) {
    file.TakeError();
    return std::nullopt;
  }
  file.Seek(file.Size() - static_cast<std::int64_t>(sizeof bytes));
  std::size_t got = file.ReadCounted(bytes, sizeof bytes);
  bool clean = file.TakeError() == kIoOk && got == sizeof bytes;
  file.Close();
  file.TakeError();
  if (!clean) return std::nullopt;
  return std::string_view(bytes, sizeof bytes);
}

// The trailer test on the last three bytes of a file of `size` bytes.
std::optional<Basis> PtTrailerIn(std::string_view last, std::int64_t size) {
  if (last.substr(0, 2) != "PT"sv) return std::nullopt;
  return Basis{static_cast<std::uint64_t>(size - 3), 2};
}

// A match in the sample as the file's bytes: the sample begins at `start`.
Detection InFile(const SampleMatch& match, std::int64_t start) {
  Detection detection{match.archive, std::nullopt, match.signature, start};
  if (match.length > 0) {
    detection.basis = Basis{static_cast<std::uint64_t>(start) + match.position - 1, match.length};
  }
  return detection;
}

}  // namespace

Signature RarVersionOf(std::string_view sample) {
  // A 1.5-4 header: the marker block, the archive header (type 73 at 9), then the first file
  // header, whose version needed to unpack is its byte 24, the file's 44.
  constexpr std::size_t kHeaderTypeAt = 9;
  constexpr std::size_t kUnpackVersionAt = 44;
  if (sample.starts_with("Rar!\x1A\x07\x01\x00"sv)) return Signature::kRar50;
  if (!sample.starts_with("Rar!\x1A\x07\x00"sv) || sample.size() <= kUnpackVersionAt ||
      sample[kHeaderTypeAt] != '\x73') {
    return Signature::kMain;
  }
  if (sample[kUnpackVersionAt] == 20) return Signature::kRar20;
  if (sample[kUnpackVersionAt] == 29) return Signature::kRar29;
  return Signature::kMain;
}

std::optional<SampleMatch> MatchSampleBeforeRsfx(std::string_view sample) {
  // Once the gate holds, the CRUSH branch decides, and nothing after it runs.
  if (IsCrushContainer(sample)) {
    return FirstMatch(kCrushIndex, sample).value_or(SampleMatch{Archive::kUnknown});
  }
  std::optional<SampleMatch> match = FirstMatch(kFirstIndex, sample);
  if (match && match->archive == Archive::kRar) match->signature = RarVersionOf(sample);
  return match;
}

std::optional<SampleMatch> MatchSampleAfterRsfx(std::string_view sample,
                                                std::string_view extension) {
  return FirstMatch(kLaterIndex, sample, extension);
}

Detection ClassifyArchive(FileContext& context) {
  if (!context.source.Exists()) return {Archive::kNotFound};
  if (!ReadHeaderSample(context)) return {};  // cannot be opened, or under 20 bytes
  std::string_view sample = context.headerSample.view();
  FileSource& source = context.source;

  // The order of the whole classification. The CRUSH gate and the big formats first.
  if (auto match = MatchSampleBeforeRsfx(sample)) return InFile(*match, context.sampleStart);
  // RAR's self-extractor reads the file's own start, so it runs only when neither RAR
  // signature matched, and before the other sample rows.
  // The probes of the file's first bytes answer from them when they read cleanly.
  const ShortString<>* head = HeadOf(context);
  if (auto basis = head ? RsfxInHead(*head) : ProbeRsfx(source)) return {Archive::kRar, basis};
  if (auto match = MatchSampleAfterRsfx(sample, ExtensionOf(context.name))) {
    return InFile(*match, context.sampleStart);
  }

  // Only when no sample row matched: the trailer, then the probes, each reading the file.
  // The block scan comes last: it is the one test that may walk the whole file.
  char last_bytes[3];
  const std::optional<std::string_view> last = LastBytes(context, last_bytes);
  if (auto basis = last ? PtTrailerIn(*last, context.fileSize) : HasPtTrailer(source);
      basis && !context.sfxFlag) {
    return {Archive::kZipZar, basis};  // ZIP-ZAR
  }
  if (auto basis = head ? AinInHead(*head) : ProbeAin(source)) {
    return {kNoType, basis};  // AIN, no type of its own
  }
  if (auto basis = head ? WwpInHead(*head) : ProbeWwp(source)) {
    return {Archive::kUnknown, basis};  // WWPACK (an EXE packer)
  }
  if (auto basis = last ? DwcInLastBytes(*last, context.fileSize) : ProbeDwc(source)) {
    return {Archive::kDwc, basis};  // DWC
  }
  if (auto basis = head ? ArxInHead(*head) : ProbeArx(source)) return {Archive::kArx, basis};
  return ScanArcBlocksFrom(source, context.sampleStart, head);  // Arc, PAK, Arc+, HYPER
}

}  // namespace zarf::internal
