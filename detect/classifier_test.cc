// Tests of the signature classifier: every row of the CRUSH branch and the main chain with its
// near misses, the trailer test and the probes in their order, and files of every kind and size.
#include "detect/classifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>

#include "detect/block_scan.h"
#include "detect/test_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using namespace std::string_view_literals;
using testing::Bytes;
using testing::Classify;
using testing::ExeHeaderBytes;
using testing::Filled;
using testing::ScratchDir;
using testing::SfxBytes;

// A fragment for S to place. The rows that use it count positions from 1, while the probe names
// and the basis checks count file offsets from 0, so "AIN at offset 32" is written as a part at
// 33.
struct Part {
  // Position 1 is the first byte of the buffer. A part at position p with n bytes ends at p + n -
  // 1, so ".cru" at 82 needs a size of at least 85, which is why one row passes exactly 85 to end
  // the sample on the pattern.
  std::size_t pos;  // 1-based, as the rows count
  // A view, not a copy. The literals carry the sv suffix so that bytes after an embedded 00 are
  // kept; without it "\x01\x00\x00\x00" would shrink to one byte. A temporary such as
  // kZeros18.substr(1) is fine only because S uses it up within the same full expression.
  std::string_view bytes;
};

// `size` background bytes ('x', which matches nothing) with the parts written over them.
std::string S(std::initializer_list<Part> parts, std::size_t size = 64) {
  // The size fixes where the sample and the file end, which the rows about patterns "ending the
  // sample" depend on. Rows that place something beyond position 64 must pass a larger size, as
  // the .cru rows at 81 to 90 do with 100.
  std::string s = Filled(size);
  // Parts are applied in list order, so a later one overwrites an earlier one where they overlap.
  // The row "LBR: x at 1" needs this: it writes the complete entry first and then spoils its first
  // byte.
  for (const Part& p : parts) s = testing::Put(s, p.pos, p.bytes);
  return s;
}

// The 14 bytes the LBR row wants at 1: 00, eleven spaces, 00 00.
constexpr std::string_view kLbrEntry = "\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv;
// With the 14-byte entry and the one byte at 15, these zeros fill 16 to 33, the 33 bytes that the
// LBR basis check expects. The byte at 15 must not be 00: the entry itself ends in two 00 bytes,
// so the run would then begin at 13 instead of 16. A std::string with an explicit count is used
// because a plain literal of zeros would read as empty.
const std::string kZeros18(18, '\0');

// One 29-byte block header: marker 1A, the method byte, 27 bytes of 'r'.
std::string Record(int method) { return Bytes({kArcMarker, method}) + std::string(27, 'r'); }

// One file to write and the code it must produce. It stays an aggregate with its only defaulted
// member last, so most rows can give three values and leave the extension out.
struct Case {
  // Shown when the row fails. It is not part of the fixture's file name, so it may hold spaces,
  // slashes or duplicates without harm.
  std::string name;
  // The whole file, not just the header sample. Text added behind S(...) therefore becomes the
  // trailer: 64 bytes plus "DWC" makes a 67-byte file whose last three bytes are the mark. For an
  // SFX row it includes the EXE image, and the sample starts behind that. In the LBR row of that
  // kind the body has only 20 bytes, 14 of entry, the x and five zeros; the 13 missing zeros are
  // the 00 cells past the file's end.
  std::string bytes;
  // The exact code, so a near miss that falls through to a different row fails as well, not only
  // one that matches nothing.
  DetectorCode expected;
  // Includes its dot and is case-sensitive in effect: ".ARX" and ".arx" give different codes for
  // the same bytes. Left empty, the fixture's name ends in a digit and the rows that depend on an
  // extension see none.
  std::string extension = "";  // appended to the fixture's file name
};

// Every row and probe with its hits and the near misses that matter. Unless a case says
// otherwise, its sample opens no CRUSH gate and matches no earlier test.
std::vector<Case> ClassifierCases() {
  // A hit usually sits beside rows that move the pattern by one position or change one byte, which
  // pins both ends of a range: .CRU opens the gate at 24 and 39 but not at 23 or 40. The gate rows
  // hold a signature known both plain and inside CRUSH, so a closed gate shows as kDetectZip
  // rather than as nothing. Rows with "first at" place an earlier copy of the pattern to prove
  // that only its first occurrence counts. Rows with "before" satisfy two tests at once and expect
  // the earlier one, so they fix the order of the chain.
  return {
      // The CRUSH gate and its ranges.
      {"gate: .CRU at 30 before ZIP", S({{1, "PK\x03\x04"sv}, {30, ".CRU"sv}}), kDetectCrushZip},
      {"gate: .CRU at 24", S({{1, "PK\x03\x04"sv}, {24, ".CRU"sv}}), kDetectCrushZip},
      {"gate: .CRU at 23", S({{1, "PK\x03\x04"sv}, {23, ".CRU"sv}}), kDetectZip},
      {"gate: .CRU at 39", S({{1, "PK\x03\x04"sv}, {39, ".CRU"sv}}), kDetectCrushZip},
      {"gate: .CRU at 40", S({{1, "PK\x03\x04"sv}, {40, ".CRU"sv}}), kDetectZip},
      {"gate: .CRU first at 10", S({{1, "PK\x03\x04"sv}, {10, ".CRU"sv}, {30, ".CRU"sv}}),
       kDetectZip},
      {"gate: .cru at 24", S({{1, "HA"sv}, {24, ".cru"sv}}), kDetectCrushHa},
      {"gate: .cru at 23", S({{1, "HA"sv}, {23, ".cru"sv}}), kDetectHa},
      {"gate: .cru at 31", S({{1, "HA"sv}, {31, ".cru"sv}}), kDetectCrushHa},
      {"gate: .cru at 32", S({{1, "HA"sv}, {32, ".cru"sv}}), kDetectHa},
      {"gate: .cru at 81", S({{1, "HA"sv}, {81, ".cru"sv}}, 100), kDetectHa},
      {"gate: .cru at 82", S({{1, "HA"sv}, {82, ".cru"sv}}, 100), kDetectCrushHa},
      {"gate: .cru at 82 ending the sample", S({{1, "HA"sv}, {82, ".cru"sv}}, 85), kDetectCrushHa},
      {"gate: .cru at 89", S({{1, "HA"sv}, {89, ".cru"sv}}, 100), kDetectCrushHa},
      {"gate: .cru at 90", S({{1, "HA"sv}, {90, ".cru"sv}}, 100), kDetectHa},
      {"gate: .cru first at 10", S({{1, "HA"sv}, {10, ".cru"sv}, {30, ".cru"sv}}), kDetectHa},
      {"gate: .cru first at 50", S({{1, "HA"sv}, {50, ".cru"sv}, {85, ".cru"sv}}, 100), kDetectHa},
      {"gate: .CRU range in lower case", S({{1, "HA"sv}, {35, ".cru"sv}}), kDetectHa},
      {"gate: CRUSH$ at 35", S({{1, "PK\x03\x04"sv}, {35, "CRUSH$"sv}}), kDetectCrushZip},
      {"gate: CRUSH$ at 34", S({{1, "PK\x03\x04"sv}, {34, "CRUSH$"sv}}), kDetectZip},
      {"gate: CRUSH$ at 36", S({{1, "PK\x03\x04"sv}, {36, "CRUSH$"sv}}), kDetectZip},
      {"gate: CRUSH at 35 without $", S({{1, "PK\x03\x04"sv}, {35, "CRUSH"sv}}), kDetectZip},
      // Once the gate holds nothing after the branch runs: no trailer, probe or scan.
      {"gate without inner match", S({{30, ".CRU"sv}}), kDetectNone},
      {"gate hides DWC", S({{30, ".CRU"sv}}) + "DWC", kDetectNone},
      {"gate hides PT", S({{30, ".CRU"sv}}) + "PTx", kDetectNone},
      {"gate hides AIN", S({{33, "AIN"sv}, {82, ".cru"sv}}, 100), kDetectNone},
      {"gate hides the block scan", S({{1, Record(5)}, {30, ".CRU"sv}}), kDetectNone},
      {"no gate, block scan", S({{1, Record(5)}, {40, ".CRU"sv}}), kDetectArc},
      // The CRUSH branch: the archive inside the container.
      {"CRUSH: CRUSH at 1", S({{1, "CRUSH"sv}}), kDetectCrush},
      {"CRUSH: CRUSH at 2 opens no gate", S({{2, "CRUSH"sv}}) + "DWC", kDetectDwc},
      {"CRUSH ARJ: 60 EA at 1", S({{1, "\x60\xEA"sv}, {30, ".CRU"sv}}), kDetectCrushArj},
      {"CRUSH ARJ: 60 EA at 3", S({{3, "\x60\xEA"sv}, {30, ".CRU"sv}}), kDetectCrushArj},
      {"CRUSH ARJ: 60 EA at 2", S({{2, "\x60\xEA"sv}, {30, ".CRU"sv}}), kDetectNone},
      {"CRUSH ARJ: .ARJ at 41", S({{30, ".CRU"sv}, {41, ".ARJ"sv}}), kDetectCrushArj},
      {"CRUSH ARJ: .ARJ at 41 ending the sample", S({{30, ".CRU"sv}, {41, ".ARJ"sv}}, 44),
       kDetectCrushArj},
      {"CRUSH ARJ: .ARJ at 41 past the sample", S({{30, ".CRU"sv}, {41, ".AR"sv}}, 43),
       kDetectNone},
      {"CRUSH ARJ: .ARJ at 40", S({{30, ".CRU"sv}, {40, ".ARJ"sv}}), kDetectNone},
      {"CRUSH ARJ before CRUSH LZH", S({{1, "\x60\xEA-lh"sv}, {30, ".CRU"sv}}), kDetectCrushArj},
      {"CRUSH LZH: -lh at 3", S({{3, "-lh"sv}, {30, ".CRU"sv}}), kDetectCrushLzh},
      {"CRUSH LZH: -lh at 4", S({{4, "-lh"sv}, {30, ".CRU"sv}}), kDetectNone},
      {"CRUSH ZOO: ZOO at 1", S({{1, "ZOO"sv}, {30, ".CRU"sv}}), kDetectCrushZoo},
      {"CRUSH ZOO: ZOO at 2", S({{2, "ZOO"sv}, {30, ".CRU"sv}}), kDetectNone},
      {"CRUSH HA: HA at 1", S({{1, "HA"sv}, {30, ".CRU"sv}}), kDetectCrushHa},

      // The four big formats before the RSFX probe.
      {"ZIP: PK 03 04", S({{1, "PK\x03\x04"sv}}), kDetectZip},
      {"ZIP: PK 03 04 at 2", S({{2, "PK\x03\x04"sv}}), kDetectNone},
      {"ZIP: 20 bytes", S({{1, "PK\x03\x04"sv}}, 20), kDetectZip},
      {"GZIP: 1F 8B 08 08", S({{1, "\x1F\x8B\x08\x08"sv}}), kDetectGzip},
      {"GZIP: 1F 9D 90", S({{1, "\x1F\x9D\x90"sv}}), kDetectGzip},
      {"GZIP: 1F 9D 91", S({{1, "\x1F\x9D\x91"sv}}), kDetectNone},
      {"ARJ: 60 EA at 1", S({{1, "\x60\xEA"sv}}), kDetectArj},
      {"ARJ: 60 EA at 3", S({{3, "\x60\xEA"sv}}), kDetectArj},
      {"ARJ: 60 EA at 3 and 10", S({{3, "\x60\xEA"sv}, {10, "\x60\xEA"sv}}), kDetectArj},
      {"ARJ: 60 EA at 2", S({{2, "\x60\xEA"sv}}), kDetectNone},
      {"ARJ: 60 EA at 4", S({{4, "\x60\xEA"sv}}), kDetectNone},
      {"RAR: RE~^", S({{1, "RE~^"sv}}), kDetectRar},
      {"RAR: Rar", S({{1, "Rar!"sv}}), kDetectRar},
      {"RAR: rar", S({{1, "rar!"sv}}), kDetectNone},
      {"RAR: Rar at 2", S({{2, "Rar!"sv}}), kDetectNone},
      {"RAR: RSFX at 29", S({{29, "RSFX"sv}}), kDetectRar},
      {"RAR: RSFX at 29 ending the file", S({{29, "RSFX"sv}}, 32), kDetectRar},
      {"RAR: RSFX cut by the file's end", S({{29, "RSF"sv}}, 31), kDetectNone},
      {"RAR: RSFX at 30", S({{30, "RSFX"sv}}), kDetectNone},
      {"RAR: RSFX first at 5", S({{5, "RSFX"sv}, {29, "RSFX"sv}}), kDetectNone},
      {"RAR: the RSFX probe before the PSA row", S({{1, "PSA"sv}, {29, "RSFX"sv}}), kDetectRar},
      // The later rows, PSA to BS2.
      {"PSA: PSA", S({{1, "PSA"sv}}), kDetectPsa},
      {"PSA: PSA at 2", S({{2, "PSA"sv}}), kDetectNone},
      {"SQZ: HLSQZ", S({{1, "HLSQZ"sv}}), kDetectSqz},
      {"SQZ: HLSQ", S({{1, "HLSQ"sv}}), kDetectNone},
      {"SQWEZ: SQWEZ", S({{1, "SQWEZ"sv}}), kDetectSqwez},
      {"AMG: AD 36 22", S({{1, "\xAD\x36\x22"sv}}), kDetectAmg},
      {"HPACK: HPAK", S({{1, "HPAK"sv}}), kDetectHpack},
      {"HAP: 91 33 48 46", S({{1, "\x91\x33\x48\x46"sv}}), kDetectHap},
      {"ZOO: DC A7 C4 FD at 21", S({{21, "\xDC\xA7\xC4\xFD"sv}}), kDetectZoo},
      {"ZOO: ending the sample", S({{21, "\xDC\xA7\xC4\xFD"sv}}, 24), kDetectZoo},
      {"ZOO: past the sample", S({{21, "\xDC\xA7\xC4"sv}}, 23), kDetectNone},
      {"ZOO: at 20", S({{20, "\xDC\xA7\xC4\xFD"sv}}), kDetectNone},
      {"ZOO: at 22", S({{22, "\xDC\xA7\xC4\xFD"sv}}), kDetectNone},
      {"ZOO: first at 5", S({{5, "\xDC\xA7\xC4\xFD"sv}, {21, "\xDC\xA7\xC4\xFD"sv}}), kDetectNone},
      {"ZOO before HA", S({{1, "HA"sv}, {21, "\xDC\xA7\xC4\xFD"sv}}), kDetectZoo},
      {"HA: HA", S({{1, "HA"sv}}), kDetectHa},
      {"HA: HA at 2", S({{2, "HA"sv}}), kDetectNone},
      {"AIN: 21 12", S({{1, "\x21\x12"sv}}), kDetectAin},
      {"AIN: 21 11", S({{1, "\x21\x11"sv}}), kDetectAin},
      {"AIN: 21 13", S({{1, "\x21\x13"sv}}), kDetectNone},
      {"AIN before SAR", S({{1, "\x21\x12"sv}, {4, "LH5"sv}}), kDetectAin},
      {"MDCD: MDmd", S({{1, "MDmd"sv}}), kDetectMdcd},
      {"MDCD: MDMD", S({{1, "MDMD"sv}}), kDetectNone},
      {"LIM: LM 1A 08 00", S({{1, "LM\x1A\x08\x00"sv}}), kDetectLim},
      {"LIM: LM 1A 08 01", S({{1, "LM\x1A\x08\x01"sv}}), kDetectNone},
      {"SAR: LH5 at 4", S({{4, "LH5"sv}}), kDetectSar},
      {"SAR: LH5 at 3", S({{3, "LH5"sv}}), kDetectNone},
      {"SAR: LH5 first at 1", S({{1, "LH5"sv}, {4, "LH5"sv}}), kDetectNone},
      {"BS2: D4 03 53 42 20 00", S({{1, "\xD4\x03\x53\x42\x20\x00"sv}}), kDetectBs2},
      {"BS2: D4 03 53 42 20 01", S({{1, "\xD4\x03\x53\x42\x20\x01"sv}}), kDetectNone},
      // MAR: a pattern and a byte.
      {"MAR: -ah at 3, - at 7", S({{3, "-ah0-"sv}}), kDetectMar},
      {"MAR: -ah at 3, x at 7", S({{3, "-ah0x"sv}}), kDetectNone},
      {"MAR: -ah at 4, - at 8", S({{4, "-ah0-"sv}}), kDetectNone},
      // NULIB to PLLTYPE.
      {"NULIB: 4E F5 46 E9 6C E5", S({{1, "\x4E\xF5\x46\xE9\x6C\xE5"sv}}), kDetectNulib},
      {"X1-TGZ: 1F 8B 08 00", S({{1, "\x1F\x8B\x08\x00"sv}}), kDetectX1Tgz},
      {"X1-TGZ: 1F 8B 09", S({{1, "\x1F\x8B\x09"sv}}), kDetectNone},
      {"SAR before X1-TGZ", S({{1, "\x1F\x8B\x08LH5"sv}}), kDetectSar},
      {"WWPACK: WWP", S({{1, "WWP"sv}}), kDetectWwp},
      {"WWPACK: WWP at 2", S({{2, "WWP"sv}}), kDetectNone},
      {"WWPACK before the WWP probe", S({{1, "WWP"sv}, {29, "WWP"sv}}), kDetectWwp},
      {"X1: X1", S({{1, "X1"sv}}), kDetectX1},
      {"X1: XhDr", S({{1, "XhDr"sv}}), kDetectX1},
      {"X1: XhD", S({{1, "XhD"sv}}), kDetectNone},
      {"X1 before 76 FF 32", S({{1, "X1"sv}, {5, "\x76\xFF\x32"sv}}), kDetectX1},
      {"76 FF 32: 76 FF 32 at 1", S({{1, "\x76\xFF\x32"sv}}), kDetect76FF32},
      {"76 FF 32: 76 FF 32 at 5", S({{5, "\x76\xFF\x32"sv}}), kDetect76FF32},
      {"76 FF 32: 76 FF 32 at 3", S({{3, "\x76\xFF\x32"sv}}), kDetectNone},
      {"76 FF 32: 76 FF 32 first at 2", S({{2, "\x76\xFF\x32"sv}, {5, "\x76\xFF\x32"sv}}),
       kDetectNone},
      {"CHARC: SChF", S({{1, "SChF"sv}}), kDetectCharc},
      {"PLLTYPE: LEOLZW", S({{1, "LEOLZW"sv}}), kDetectPll},
      // ACB: each listed byte is a one-byte pattern at its position.
      {"ACB: 01 82 10 00", S({{1, "\x01\x82\x10\x00"sv}}), kDetectAcb},
      {"ACB: 01 80 40 00", S({{1, "\x01\x80\x40\x00"sv}}), kDetectAcb},
      {"ACB: 01 84 68 00", S({{1, "\x01\x84\x68\x00"sv}}), kDetectAcb},
      {"ACB: 08 82 10 00", S({{1, "\x08\x82\x10\x00"sv}}), kDetectAcb},  // 10 is first at 3
      {"ACB: 82 82 10 00", S({{1, "\x82\x82\x10\x00"sv}}), kDetectNone},
      {"ACB: 10 82 10 00", S({{1, "\x10\x82\x10\x00"sv}}), kDetectNone},
      {"ACB: 00 82 10 00", S({{1, "\x00\x82\x10\x00"sv}}), kDetectNone},
      {"ACB: 01 85 10 00", S({{1, "\x01\x85\x10\x00"sv}}), kDetectNone},
      {"ACB: 01 82 11 00", S({{1, "\x01\x82\x11\x00"sv}}), kDetectNone},
      {"ACB: 01 82 10 01", S({{1, "\x01\x82\x10\x01"sv}}), kDetectNone},
      // CPZ: the sample and the extension.
      {"CPZ: .CPZ", S({{1, "\x01\x00\x00\x00"sv}}), kDetectCpz, ".CPZ"},
      {"CPZ: .CPZ1 counts as .CPZ", S({{1, "\x01\x00\x00\x00"sv}}), kDetectCpz, ".CPZ1"},
      {"CPZ: .cpz", S({{1, "\x01\x00\x00\x00"sv}}), kDetectNone, ".cpz"},
      {"CPZ: no extension", S({{1, "\x01\x00\x00\x00"sv}}), kDetectNone},
      {"CPZ: another extension", S({{1, "\x01\x00\x00\x00"sv}}), kDetectNone, ".CP"},
      {"CPZ: 00 first at 1", S({{1, "\x00\x00\x00\x00"sv}}), kDetectNone, ".CPZ"},
      {"CPZ: two 00 only", S({{1, "\x01\x00\x00"sv}}), kDetectNone, ".CPZ"},
      // JRC to BSA.
      {"JRC: JRchive", S({{1, "JRchive"sv}}), kDetectJrc},
      {"JRC: JRchivE", S({{1, "JRchivE"sv}}), kDetectNone},
      {"JAR: JARCS", S({{1, "JARCS"sv}}), kDetectJar},
      {"Quantum: DS 00", S({{1, "DS\x00"sv}}), kDetectQuantum},
      {"Quantum: DS 01", S({{1, "DS\x01"sv}}), kDetectNone},
      {"ReSof: PK 03 06", S({{1, "PK\x03\x06"sv}}), kDetectResof},
      {"QUARK: 37 04", S({{1, "\x37\x04"sv}}), kDetectQuark},
      {"YAC: YC at 15", S({{15, "YC"sv}}), kDetectYac},
      {"YAC: YC at 14", S({{14, "YC"sv}}), kDetectNone},
      {"YAC: YC at 16", S({{16, "YC"sv}}), kDetectNone},
      {"YAC: YC first at 3", S({{3, "YC"sv}, {15, "YC"sv}}), kDetectNone},
      {"YAC before BSA", S({{1, "\xFF\x42\x53\x47"sv}, {15, "YC"sv}}), kDetectYac},
      {"BSA: FF 42 53 47 at 1", S({{1, "\xFF\x42\x53\x47"sv}}), kDetectBsa},
      {"BSA: at 2", S({{2, "\xFF\x42\x53\x47"sv}}), kDetectBsa},
      {"BSA: at 3", S({{3, "\xFF\x42\x53\x47"sv}}), kDetectNone},
      {"BSA: at 4", S({{4, "\xFF\x42\x53\x47"sv}}), kDetectBsa},
      {"BSA: at 5", S({{5, "\xFF\x42\x53\x47"sv}}), kDetectNone},
      // LBR: the directory entry and the run of zeros.
      {"LBR: entry, x at 15, 18 zeros at 16", S({{1, kLbrEntry}, {16, kZeros18}}), kDetectLbr},
      {"LBR: 00 at 15", S({{1, kLbrEntry}, {15, "\x00"sv}, {16, kZeros18}}), kDetectNone},
      {"LBR: 17 zeros at 16", S({{1, kLbrEntry}, {16, kZeros18.substr(1)}}), kDetectNone},
      {"LBR: x at 1", S({{1, kLbrEntry}, {1, "x"sv}, {16, kZeros18}}), kDetectNone},
      // The LZH group: PUTGET, ARX, LZH.
      {"LZH group: -lh5- at 3", S({{3, "-lh5-"sv}}), kDetectLzh},
      {"LZH group: -lZ5- at 3", S({{3, "-lZ5-"sv}}), kDetectPutget},
      {"LZH group: -lZ5- at 3 before .ARX", S({{3, "-lZ5-"sv}}), kDetectPutget, ".ARX"},
      {"LZH group: -lh1- at 3, .ARX", S({{3, "-lh1-"sv}}), kDetectArx, ".ARX"},
      {"LZH group: -lh1- at 3, .ARXE", S({{3, "-lh1-"sv}}), kDetectArx, ".ARXE"},
      {"LZH group: -lh1- at 3, .arx", S({{3, "-lh1-"sv}}), kDetectLzh, ".arx"},
      {"LZH group: -lh1- at 3, no extension", S({{3, "-lh1-"sv}}), kDetectLzh},
      {"LZH group: -lh1- at 4, .ARX", S({{4, "-lh1-"sv}}), kDetectLzh, ".ARX"},
      {"LZH group: -lh5x at 3", S({{3, "-lh5x"sv}}), kDetectNone},
      {"LZH group: -l at 4, - at 8", S({{4, "-lh5-"sv}}), kDetectLzh},
      {"LZH group: -lZ at 4", S({{4, "-lZ5-"sv}}), kDetectLzh},
      {"LZH group: -l at 4, x at 8", S({{4, "-lh5x"sv}}), kDetectNone},
      {"LZH group: -l at 12, - at 16", S({{12, "-lh5-"sv}}), kDetectLzh},
      {"LZH group: -l at 12, x at 16", S({{12, "-lh5x"sv}}), kDetectNone},
      {"LZH group: -l at 11", S({{11, "-lh5-"sv}}), kDetectNone},
      {"LZH group: -l first at 3", S({{3, "-lh5x"sv}, {12, "-lh5-"sv}}), kDetectNone},
      {"LZH group before LZW", S({{1, "\x35\xA6\xBB"sv}, {4, "-lh5-"sv}}), kDetectLzh},
      // LZW to UC2.
      {"LZW: 35 A6 BB", S({{1, "\x35\xA6\xBB"sv}}), kDetectLzw},
      {"COMPRESS: SZDD 88 F0", S({{1, "SZDD\x88\xF0"sv}}), kDetectCompress},
      {"COMPRESS: SZDD 88 F1", S({{1, "SZDD\x88\xF1"sv}}), kDetectNone},
      {"SPL: 93 B9", S({{1, "\x93\xB9"sv}}), kDetectSpl},
      {"UC2: UC2", S({{1, "UC2"sv}}), kDetectUc},
      {"UC2: UC3", S({{1, "UC3"sv}}), kDetectNone},

      // The trailer test: third- and second-last bytes.
      {"PT trailer", Filled(64) + "PTx", kDetectZipZar},
      {"PT trailer, 20 bytes", Filled(17) + "PTx", kDetectZipZar},
      {"PT as the last two", Filled(64) + "xPT", kDetectNone},
      {"PT one further in", Filled(64) + "PTxx", kDetectNone},
      {"pt", Filled(64) + "ptx", kDetectNone},
      {"PT before the probes", S({{33, "AIN"sv}}) + "PTx", kDetectZipZar},
      {"PT behind an image", SfxBytes(1, Filled(64) + "PTx"), kDetectNone},

      // The probes in their order, then the block scan.
      {"AIN at offset 32", S({{33, "AIN"sv}}), kDetectAinProbe},
      {"AIN at offset 31", S({{32, "AIN"sv}}), kDetectNone},
      {"AIN before WWP", S({{29, "WWP"sv}, {33, "AIN"sv}}), kDetectAinProbe},
      {"WWP at offset 28", S({{29, "WWP"sv}}), kDetectWwpProbe},
      {"WWP before DWC", S({{29, "WWP"sv}}) + "DWC", kDetectWwpProbe},
      {"DWC trailer", Filled(64) + "DWC", kDetectDwc},
      {"DWC before $ARX", S({{6, "$ARX"sv}}) + "DWC", kDetectDwc},
      {"$ARX at offset 5", S({{6, "$ARX"sv}}), kDetectArx},
      {"$ARX at offset 37", S({{38, "$ARX"sv}}), kDetectArx},
      {"$ARX first at offset 20", S({{21, "$ARX"sv}, {38, "$ARX"sv}}), kDetectNone},
      {"$ARX before the block scan", S({{1, Record(5)}, {6, "$ARX"sv}}), kDetectArx},
      {"block scan: method 5", Record(5) + Record(5), kDetectArc},
      {"block scan: method 10", Record(10), kDetectPak},
      {"block scan: method 20", Record(20), kDetectArcPlus},
      {"block scan: method 72", Record(72), kDetectHyper},

      // Behind an EXE image: the sample comes from there, 00 cells past the file included.
      {"SFX: PK 03 04", SfxBytes(1, S({{1, "PK\x03\x04"sv}})), kDetectZip},
      {"SFX: HA", SfxBytes(2, S({{1, "HA"sv}})), kDetectHa},
      {"SFX: Rar", SfxBytes(1, S({{1, "Rar!"sv}})), kDetectRar},
      {"SFX: block scan behind the image", SfxBytes(1, Record(8)), kDetectArc},
      {"SFX: unread 00 cells complete the LBR row",
       SfxBytes(1, std::string(kLbrEntry) + "x" + std::string(5, '\0')), kDetectLbr},
      {"SFX: unread 00 cells complete the CPZ row", SfxBytes(1, "\x01"), kDetectCpz, ".CPZ"},
      {"SFX: ZIP at the EXE's own start is not seen", SfxBytes(1, "x").replace(28, 4, "PK\x03\x04"),
       kDetectNone},
      {"plain EXE", SfxBytes(2, ""), kDetectNone},
      // An image beyond the end gives a sample of 00 only; the probes read the EXE itself.
      {"image beyond the file", (ExeHeaderBytes(0, 100) + Filled(72)), kDetectNone},
      {"image beyond the file, AIN", (ExeHeaderBytes(0, 100) + Filled(72)).replace(32, 3, "AIN"),
       kDetectAinProbe},
      {"image beyond the file, RSFX", (ExeHeaderBytes(0, 100) + Filled(72)).replace(28, 4, "RSFX"),
       kDetectRar},
  };
}

// Runs each row through a real file, so the reading of the sample, the trailer and the extension
// is exercised along with the tests themselves. It then checks that the table as a whole still
// covers the codes, so a new code needs both a row in the table and a place in the range below.
TEST(ClassifyArchiveTest, RowsProbesAndNearMisses) {
  ScratchDir dir;
  // Collects what the classifier returned, not what the rows expected. A row that fails may
  // therefore also cause a coverage failure for its code in the second loop.
  std::set<DetectorCode> reached;
  int index = 0;
  for (const Case& c : ClassifierCases()) {
    // The running index keeps the fixtures apart, and the extension goes last so that it really is
    // the file's extension. For example, the first row with ".CPZ" becomes "case", its number and
    // ".CPZ".
    std::string path = dir.Write("case" + std::to_string(index++) + c.extension, c.bytes);
    DetectorCode code = Classify(path);
    // The conversion to int makes a failure print both codes as numbers, next to the name of the
    // row. EXPECT rather than ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(int{code}, int{c.expected}) << c.name;
    reached.insert(code);
  }
  // Every code the classifier produces, but 255 (tested below), comes out of some case.
  for (int code = 0; code <= 65; ++code) {
    // Selects 0 to 26, 34 to 47 and 50 to 65, 57 codes in all. The gaps 27 to 33, 48 and 49 are
    // not asked for, and 0 counts as produced because the near misses return it. Widen this
    // condition, and the loop's limit of 65, together with the rows when a code is added.
    bool produced = code <= 26 || (code >= 34 && code <= 47) || code >= 50;
    if (produced) {
      EXPECT_TRUE(reached.count(static_cast<DetectorCode>(code))) << code;
    }
  }
}

// Separates the two ways of having no answer: 255 for a name that leads to no file, 0 for
// something that exists but yields no 20 readable bytes.
TEST(ClassifyArchiveTest, NamesThatAreNoReadableFileOfTwentyBytes) {
  ScratchDir dir;
  std::string dangling = dir.path() + "/dangling";
  // The link itself exists but its target does not, so the lookup has to follow links to report
  // "not found". The assertion matters because, if the link could not be made, its name would be
  // missing altogether and the row would pass without testing this.
  ASSERT_EQ(::symlink((dir.path() + "/nothing").c_str(), dangling.c_str()), 0);
  // The two 19-byte files carry marks that would decide at full length: PK 03 04 at the start, and
  // DWC as the last three bytes (16 + 3 = 19). Expecting 0 for both shows that the size check
  // comes before the sample tests and before the probes. The 20-byte rows of the main table cover
  // the other side of that limit.
  const struct {
    std::string name;
    DetectorCode expected;
  } cases[] = {
      {dir.path() + "/missing", kDetectNotFound},
      {dangling, kDetectNotFound},
      {dir.path(), kDetectNone},  // exists, cannot be read; the other kinds are the file layer's
      {dir.Write("empty", ""), kDetectNone},
      {dir.Write("19 bytes", S({{1, "PK\x03\x04"sv}}, 19)), kDetectNone},
      {dir.Write("19 bytes, DWC", Filled(16) + "DWC"), kDetectNone},
  };
  for (const auto& c : cases) EXPECT_EQ(int{Classify(c.name)}, int{c.expected}) << c.name;
}

// Guards against a path or name being cut to a fixed length or a short-name form on its way to the
// file or to the extension tests. Each check is built so that a lost or misread extension changes
// the code.
TEST(ClassifyArchiveTest, WholeNamesReachTheFileAndTheExtensionTests) {
  ScratchDir dir;
  std::string zip = testing::WriteAtLongPath(dir, "deep.zip", S({{1, "PK\x03\x04"sv}}));
  // Stops the test if the helper's path is not longer than 255 characters, since a shorter one
  // would pass without showing anything about long paths.
  ASSERT_GT(zip.size(), 255u);
  EXPECT_EQ(Classify(zip), kDetectZip) << zip;
  std::string cpz = testing::WriteAtLongPath(dir, "deep.CPZ", S({{1, "\x01\x00\x00\x00"sv}}));
  // The CPZ row needs the extension as well as the bytes. The same bytes without ".CPZ" give
  // kDetectNone, so this code shows that the end of the long path was still seen.
  EXPECT_EQ(Classify(cpz), kDetectCpz) << cpz;
  // A long file name of its own, with its extension behind the 12th character.
  std::string arx = dir.Write("a_long_archive_name.ARX", S({{3, "-lh1-"sv}}));
  // Here a lost extension would not give 0 but kDetectLzh, because -lh1- at 3 is ARX only together
  // with ".ARX". The dot is the 20th character of this name.
  EXPECT_EQ(Classify(arx), kDetectArx) << arx;
  // A dot in a folder's name is no extension of the file.
  ASSERT_EQ(::mkdir((dir.path() + "/dir.CPZ").c_str(), 0755), 0);
  // These bytes satisfy the sample half of the CPZ row, so only the extension can keep the file
  // from matching. Searching the whole path for a dot would find ".CPZ/file" and be misled by the
  // folder.
  std::string in_dir = dir.Write("dir.CPZ/file", S({{1, "\x01\x00\x00\x00"sv}}));
  EXPECT_EQ(Classify(in_dir), kDetectNone) << in_dir;
}

// The code of a sample match, or nothing.
std::optional<DetectorCode> CodeOf(const std::optional<SampleMatch>& match) {
  // An empty result means that classification goes on to the next stage. It must stay distinct
  // from a match whose code is 0, which ends classification, so it is not turned into kDetectNone
  // here.
  if (!match) return std::nullopt;
  return match->code;
}

// Calls the two sample stages directly, without files, which allows lengths that no classified
// file could have. The results are compared as optionals to tell "decided: 0" from "go on".
TEST(ClassifySampleTest, PureSampleTestsDecideOrPassOn) {
  // A sample of nothing but 00 is what an image that ends beyond the file leaves. It must match no
  // row, or each such EXE would get that row's code before the later probes ran.
  const std::string zeros(255, '\0');
  EXPECT_EQ(CodeOf(MatchSampleBeforeRsfx(zeros)), std::nullopt);
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx(zeros, "")), std::nullopt);
  // A CRUSH container without a known inner signature is decided: 0, not "go on".
  EXPECT_EQ(CodeOf(MatchSampleBeforeRsfx(S({{30, ".CRU"sv}}))),
            std::optional<DetectorCode>(kDetectNone));
  // The sample ends with the pattern's last byte, so a match must be possible without any byte
  // behind it.
  EXPECT_EQ(CodeOf(MatchSampleBeforeRsfx("PK\x03\x04"sv)), std::optional<DetectorCode>(kDetectZip));
  // Samples shorter than a file's 20 bytes are safe: byte tests past the end do not match.
  EXPECT_EQ(CodeOf(MatchSampleBeforeRsfx("")), std::nullopt);
  // An extension alone decides nothing: ".ARX" only refines an LZH-like mark that the sample has
  // to contain.
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx("", ".ARX")), std::nullopt);
  // Six bytes with -l at 3, so the closing "-" would be position 7, one past the end. The next
  // line does the same for the MAR row, whose second byte is also at 7.
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx("xx-lh5", "")), std::nullopt);
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx("xx-ah5", "")), std::nullopt);
  // One byte more than the sample above, and the closing "-" at 7 is now the last byte, so the row
  // matches. Together the two fix the end check to the exact position.
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx("xx-lh5-", "")), std::optional<DetectorCode>(kDetectLzh));
  EXPECT_EQ(CodeOf(MatchSampleAfterRsfx(S({{3, "-lh1-"sv}}), ".ARX")),
            std::optional<DetectorCode>(kDetectArx));
}

// The basis of a verdict is what the deciding test looked at, in file offsets: a sample row's
// pattern (behind the image of an SFX), a coded row's bytes, a probe's mark, the trailer.
TEST(ClassifyArchiveTest, TheDecidingTestRecordsItsBasis) {
  // Basis holds a 0-based file offset and a length, whereas the parts count from 1. An arj mark at
  // 3 thus gives {2, 2}. Behind a two-page image the sample begins at 1024, so -lh5- at position 3
  // gives 1024 + 2 = 1026. The trailer rows have 43 bytes: "PTx" starts at 40 and only its first
  // two bytes count, while DWC counts all three.
  const struct {
    const char* name;
    std::string bytes;
    DetectorCode code;
    // Empty for code 0, including a CRUSH container with nothing known inside. For a CRUSH
    // container that is recognised it names the inner signature, {0, 4} for the ZIP, and not the
    // .CRU mark that opened the gate.
    std::optional<Basis> basis;
    // Where the archive begins, which can differ from the basis. In the "arc block" row the second
    // 29-byte record decides, so the basis is at 29 while the start stays 0; behind a one-page
    // image the start is 512.
    std::int64_t start;
    // Tells apart variants that share one code: 1F 9D 90 and 1F 8B 08 08 are both kDetectGzip, but
    // the first must report kCompress. Since the extension follows this member, the cpz row has to
    // spell out kMain to reach it.
    Signature signature = Signature::kMain;
    std::string extension = "";
  } cases[] = {
      {"zip", S({{1, "PK\x03\x04"sv}}), kDetectZip, Basis{0, 4}, 0},
      {"gzip with a name", S({{1, "\x1F\x8B\x08\x08"sv}}), kDetectGzip, Basis{0, 4}, 0},
      {"compress", S({{1, "\x1F\x9D\x90"sv}}), kDetectGzip, Basis{0, 3}, 0, Signature::kCompress},
      {"arj at 3", S({{3, "\x60\xEA"sv}}), kDetectArj, Basis{2, 2}, 0},
      {"zoo behind its text", S({{21, "\xDC\xA7\xC4\xFD"sv}}), kDetectZoo, Basis{20, 4}, 0},
      {"yac", S({{15, "YC"sv}}), kDetectYac, Basis{14, 2}, 0},
      {"mar", S({{3, "-ah"sv}, {7, "-"sv}}), kDetectMar, Basis{2, 5}, 0},
      {"acb", S({{2, "\x80\x08\x00"sv}}), kDetectAcb, Basis{1, 3}, 0},
      {"lbr", S({{1, kLbrEntry}, {16, kZeros18}}), kDetectLbr, Basis{0, 33}, 0},
      {"lzh at 12", S({{12, "-lh5-"sv}}), kDetectLzh, Basis{11, 5}, 0},
      {"putget", S({{3, "-lZ5-"sv}}), kDetectPutget, Basis{2, 5}, 0},
      {"cpz", S({{2, "\x00\x00\x00"sv}}), kDetectCpz, Basis{1, 3}, 0, Signature::kMain, ".CPZ"},
      {"zip behind a one-page image", SfxBytes(1, S({{1, "PK\x03\x04"sv}})), kDetectZip,
       Basis{512, 4}, 512},
      {"lzh behind a two-page image", SfxBytes(2, S({{3, "-lh5-"sv}})), kDetectLzh, Basis{1026, 5},
       1024},
      {"crush around a zip", S({{1, "PK\x03\x04"sv}, {30, ".CRU"sv}}), kDetectCrushZip, Basis{0, 4},
       0},
      {"crush around nothing known", S({{30, ".CRU"sv}}), kDetectNone, std::nullopt, 0},
      {"rar self-extractor", (ExeHeaderBytes(0, 1) + Filled(100)).replace(28, 4, "RSFX"),
       kDetectRar, Basis{28, 4}, 0},
      {"zip-zar trailer", Filled(40) + "PTx", kDetectZipZar, Basis{40, 2}, 0},
      {"dwc", Filled(40) + "DWC", kDetectDwc, Basis{40, 3}, 0},
      {"arx probe at 37", S({{38, "$ARX"sv}}), kDetectArx, Basis{37, 4}, 0},
      {"wwp probe", S({{29, "WWP"sv}}), kDetectWwpProbe, Basis{28, 3}, 0},
      {"arc block", Record(8) + Record(20), kDetectArcPlus, Basis{29, 2}, 0},
      {"arc block behind an image", SfxBytes(1, Record(2)), kDetectArc, Basis{512, 2}, 512},
      {"nothing", Filled(64), kDetectNone, std::nullopt, 0},
  };
  ScratchDir dir;
  int index = 0;
  for (const auto& c : cases) {
    // The extension is part of the name for the sake of the cpz row, which would otherwise match
    // nothing and have no basis.
    std::string path = dir.Write("basis" + std::to_string(index++) + c.extension, c.bytes);
    Detection d = testing::Detect(path);
    EXPECT_EQ(int{d.code}, int{c.code}) << c.name;
    // Compares optionals, so an unexpected basis on an undecided file fails just as a missing or
    // shifted one does.
    EXPECT_EQ(d.basis, c.basis) << c.name;
    // Without a verdict there is no archive to locate, so the start given in those rows is only a
    // filler and is not compared.
    if (d.code != kDetectNone) {
      EXPECT_EQ(d.start, c.start) << c.name;
    }
    // Checked for undecided files too, which must keep the default kMain.
    EXPECT_EQ(d.signature, c.signature) << c.name;
  }
}

}  // namespace
}  // namespace zarf::internal
