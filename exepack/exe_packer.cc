// EXE packer identification: byte patterns at fixed offsets (WWPACK, PKLITE), the values of the
// header fields (DIET, PKTINY, LZEXE, TINYPROG, AINEXE, Protect, EXEPACK) and the file's last
// 14 bytes (UCEXE). Every finding is kept; none replaces an earlier one.
#include "exepack/exe_packer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file.h"

namespace zarf::internal {

namespace {

using namespace std::string_view_literals;

// One look into the file reads up to 17 bytes, which covers the longest pattern (15 bytes) and,
// from offset 16, the whole WWPACK header up to its version byte at 32 (16 + 17 = 33).
constexpr std::size_t kLookSize = 17;

// The place of each look that can fail: its seek at the even offset, its read at the odd one.
constexpr std::uint16_t kFatalSegment = 0x0002;
constexpr std::uint16_t kSiteWwpack = 0x0010;
constexpr std::uint16_t kSitePklite1 = 0x0020;  // the windows follow two apart
constexpr std::uint16_t kSiteUcexeSize = 0x0040;
constexpr std::uint16_t kSiteUcexe = 0x0042;

/// Up to kLookSize bytes of the file from one offset; fewer near the end.
struct Look {
  unsigned char bytes[kLookSize] = {};
  std::size_t count = 0;

  /// True iff the look holds `pattern` at `at` (relative to the look's offset) in full.
  bool Holds(std::string_view pattern, std::size_t at = 0) const {
    if (at + pattern.size() > count) return false;  // reaches past the end of the file
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (bytes[at + i] != static_cast<unsigned char>(pattern[i])) return false;
    return true;
  }
};

// Seeks to `offset` and reads; a failure of either is the stop at `site` (seek) or `site` + 1
// (read), and the look is empty.
std::optional<Look> LookAt(ReadOnlyFile& file, std::int64_t offset, std::uint16_t site,
                           std::optional<FatalStop>& stop) {
  Look look;
  file.Seek(offset);
  if (file.TakeError() != kIoOk) {
    stop = FatalStop{kFatalReadError, {kFatalSegment, site}};
    return std::nullopt;
  }
  look.count = file.ReadCounted(look.bytes, kLookSize);  // short near the end: no failure
  if (file.TakeError() != kIoOk) {
    stop = FatalStop{kFatalReadError, {kFatalSegment, static_cast<std::uint16_t>(site + 1)}};
    return std::nullopt;
  }
  return look;
}

// WWPACK writes its header over the words from initialSP (16) on: initialSP 0x0150 (A) or
// 0x0140 (B), checksum 0, initialIP 1, initialCS 0 and the low byte 1C of the relocation table
// offset. Its mark "WWP" sits at 28 and its version byte at 32, right behind the header.
constexpr std::int64_t kWwpackHeaderOffset = 16;
constexpr std::string_view kWwpackHeaderA = "\x50\x01\x00\x00\x01\x00\x00\x00\x1C"sv;
constexpr std::string_view kWwpackHeaderB = "\x40\x01\x00\x00\x01\x00\x00\x00\x1C"sv;
constexpr std::size_t kWwpackMarkAt = 28 - kWwpackHeaderOffset;
constexpr std::string_view kWwpackMark = "WWP";
constexpr std::size_t kWwpackVersionAt = 32 - kWwpackHeaderOffset;

struct WwpackVersion {
  std::uint8_t code;
  std::string_view text;
};

constexpr WwpackVersion kWwpackVersions[] = {
    {0x0A, "3.00"}, {0x0C, "3.01"}, {0x0F, "3.02"}, {0x12, "3.03"}, {0x13, "3.03"},
};

// The PKLITE start-up code: print a text through DOS (AH=09h, DX=text, INT 21h), end the
// program, then the text's first letters ("Not", "Not en"). The versions differ in the text's
// address (011C, 0118, 0132) and in the way out (B8 01 4C CD 21 in 1.5, CD 20 before).
constexpr std::string_view kPklite150 =
    "\xB4\x09\xBA\x1C\x01\xCD\x21\xB8\x01\x4C\xCD\x21\x4E\x6F\x74"sv;
constexpr std::string_view kPklite115 =
    "\xB4\x09\xBA\x18\x01\xCD\x21\xCD\x20\x4E\x6F\x74\x20\x65\x6E"sv;
constexpr std::string_view kPklite112 =
    "\xB4\x09\xBA\x32\x01\xCD\x21\xCD\x20\x4E\x6F\x74\x20\x65\x6E"sv;

struct PkliteWindow {
  std::int64_t offset;
  std::string_view pattern;
  std::string_view version;
  bool markRemoved;  // the window of a file whose mark is gone
};

// Every window is tested, in this order. A window with a removed mark lies 64 bytes before the
// window of the same version that keeps it (48 = 112 - 64, 47 = 111 - 64, 73 = 137 - 64);
// the window at 127 has no such partner.
constexpr PkliteWindow kPkliteWindows[] = {
    {112, kPklite150, "1.5", false},  {48, kPklite150, "1.5", true},
    {111, kPklite115, "1.15", false}, {127, kPklite115, "1.15", false},
    {47, kPklite115, "1.15", true},   {137, kPklite112, "1.12", false},
    {73, kPklite112, "1.12", true},
};

// A condition on the header words; a field that is kAny takes any value.
struct HeaderTest {
  std::optional<std::uint16_t> headerParagraphs;
  std::optional<std::uint16_t> checksum;
  std::optional<std::uint16_t> initialIP;
  std::optional<std::uint16_t> initialCS;
  std::optional<std::uint16_t> relocationTableOffset;
  PackerKind packer;
  std::optional<std::string_view> version;  // nullopt: the finding names none
};
constexpr std::nullopt_t kAny = std::nullopt;
constexpr std::nullopt_t kNoVersion = std::nullopt;

// Tested in this order, only while nothing was found; the first that holds is the finding and
// ends the tests, so DIET 1.02 (checksum 899D) wins over PKTINY (IP 0100) in the same header.
// The Protect condition is either of two, so it takes two rows with the same finding.
// clang-format off
constexpr HeaderTest kHeaderTests[] = {
    // headerParagraphs, checksum, initialIP, initialCS, relocationTableOffset, packer, version
    {2,      0x899D, kAny,   kAny,   kAny,   PackerKind::kDiet,     "1.02 - 1.10a"},
    {2,      0xBA23, kAny,   kAny,   kAny,   PackerKind::kDiet,     "1.44"},
    {2,      0xBCBA, kAny,   kAny,   0x001C, PackerKind::kDiet,     "1.45"},
    {2,      kAny,   0x0100, kAny,   kAny,   PackerKind::kPktiny,   kNoVersion},
    {kAny,   kAny,   0x000E, kAny,   0x001C, PackerKind::kLzexe,    "0.91"},
    {kAny,   kAny,   0x0012, kAny,   0x001C, PackerKind::kLzexe,    "0.90"},
    {2,      0,      0,      0,      kAny,   PackerKind::kTinyprog, kNoVersion},
    {2,      kAny,   0x0014, kAny,   kAny,   PackerKind::kAinexe,   "2.2"},
    {2,      kAny,   kAny,   0x0237, kAny,   PackerKind::kProtect,  "4.0"},
    {kAny,   kAny,   kAny,   0x0E10, kAny,   PackerKind::kProtect,  "4.0"},
    {0x0020, kAny,   kAny,   kAny,   0x001E, PackerKind::kExepack,  kNoVersion},
};
// clang-format on

bool FieldHolds(const std::optional<std::uint16_t>& wanted, std::uint16_t value) {
  return !wanted || *wanted == value;
}

bool HeaderHolds(const HeaderTest& test, const ExeHeader& header) {
  return FieldHolds(test.headerParagraphs, header.headerParagraphs) &&
         FieldHolds(test.checksum, header.checksum) &&
         FieldHolds(test.initialIP, header.initialIP) &&
         FieldHolds(test.initialCS, header.initialCS) &&
         FieldHolds(test.relocationTableOffset, header.relocationTableOffset);
}

// UCEXE leaves its error text, DOS-terminated with "$", as the file's last 14 bytes.
constexpr std::string_view kUcexeTail = "EXE corrupted$";
static_assert(kUcexeTail.size() == 14);

// The release the version byte names; nothing for another byte, or a file that ends before 33.
std::optional<std::string> WwpackVersionOf(const Look& look) {
  if (look.count <= kWwpackVersionAt) return std::nullopt;
  for (const WwpackVersion& version : kWwpackVersions)
    if (look.bytes[kWwpackVersionAt] == version.code) return std::string(version.text);
  return std::nullopt;
}

// An optional version as the finding holds it.
std::optional<std::string> Owned(std::optional<std::string_view> version) {
  if (!version) return std::nullopt;
  return std::string(*version);
}

}  // namespace

PackerReport IdentifyExePacker(const ExeHeader& header, FileSource& source) {
  PackerReport report;
  std::vector<PackerFinding>& found = report.findings;
  if (header.signature != kExeSignature) {
    found.push_back({PackerKind::kNotExe, std::nullopt, false});
    return report;
  }
  ReadOnlyFile file(source);
  if (!file.Open()) return report;  // nothing to say about a file that cannot be opened
  bool packer_found = false;

  std::optional<Look> wwpack = LookAt(file, kWwpackHeaderOffset, kSiteWwpack, report.stop);
  if (!wwpack) return report;
  if (wwpack->Holds(kWwpackHeaderA) || wwpack->Holds(kWwpackHeaderB)) {
    bool removed = !wwpack->Holds(kWwpackMark, kWwpackMarkAt);
    found.push_back({PackerKind::kWwpack, WwpackVersionOf(*wwpack), removed});
    packer_found = true;
  }

  std::uint16_t site = kSitePklite1;
  for (const PkliteWindow& window : kPkliteWindows) {
    std::optional<Look> look = LookAt(file, window.offset, site, report.stop);
    if (!look) return report;
    if (look->Holds(window.pattern)) {
      found.push_back({PackerKind::kPklite, std::string(window.version), window.markRemoved});
      packer_found = true;
    }
    site += 2;
  }

  for (const HeaderTest& test : kHeaderTests) {
    if (packer_found) break;
    if (HeaderHolds(test, header)) {
      found.push_back({test.packer, Owned(test.version), false});
      packer_found = true;
    }
  }

  // The tail test runs whatever was found before.
  std::int64_t size = file.Size();
  if (file.TakeError() != kIoOk) {
    report.stop = FatalStop{kFatalReadError, {kFatalSegment, kSiteUcexeSize}};
    return report;
  }
  const auto tailSize = static_cast<std::int64_t>(kUcexeTail.size());
  // The report only passes files of 28 bytes or more; a file cut short since then has no tail.
  if (size >= tailSize) {
    std::optional<Look> tail = LookAt(file, size - tailSize, kSiteUcexe, report.stop);
    if (!tail) return report;
    if (tail->Holds(kUcexeTail)) found.push_back({PackerKind::kUcexe, std::nullopt, false});
  }

  file.Close();
  file.TakeError();  // a failed close changes nothing here
  return report;
}

}  // namespace zarf::internal
