// Tests of the signature classifier: every row of the CRUSH branch and the main chain with its
// near misses, the trailer test and the probes in their order, and files of every kind and size.
#include "detect/classifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "detect/block_scan.h"
#include "detect/test_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using namespace std::string_view_literals;
using enum Archive;
using testing::Bytes;
using testing::Classify;
using testing::ExeHeaderBytes;
using testing::Filled;
using testing::kNothing;
using testing::kUntyped;
using testing::kWwpMark;
using testing::Outcome;
using testing::ScratchDir;
using testing::SfxBytes;

// A patch for S to lay over the background. The view does not own its bytes, which is enough
// because S copies them before it returns; that is why rows can pass temporaries such as Record(5)
// or kZeros18.substr(1). A Part kept beyond the call that built it would dangle.
struct Part {
  // Position 1 is the first byte of the file, so {30, ".CRU"} covers offsets 29 to 32. The probe
  // cases are named by offset instead, one lower: "AIN at offset 32" is written at pos 33.
  std::size_t pos;  // 1-based, as the rows count
  // Literals holding a 00 need the sv suffix. "\x01\x00\x00\x00"sv has four bytes, while the same
  // literal without it would convert to a view that stops after the 01.
  std::string_view bytes;
};

// `size` background bytes ('x', which matches nothing) with the parts written over them.
std::string S(std::initializer_list<Part> parts, std::size_t size = 64) {
  // The size is also the length of the file, so cases set it to put a mark right at the end: .ARJ
  // at 41 needs 44 bytes, and with 43 just .AR fits.
  std::string s = Filled(size);
  // Parts are applied in the order given, so a later one overwrites an earlier one. The LBR near
  // misses rely on this: they write the whole entry at 1 and then spoil one byte, as {1, "x"} does
  // with the leading 00.
  for (const Part& p : parts) s = testing::Put(s, p.pos, p.bytes);
  return s;
}

// The 14 bytes the LBR row wants at 1: 00, eleven spaces, 00 00.
constexpr std::string_view kLbrEntry = "\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv;
// Written at 16 the run covers positions 16 to 33. With the 14-byte entry before it and the one
// byte at 15 that must not be 00, the LBR row looks at 14 + 1 + 18 = 33 bytes. The near miss drops
// one zero with substr(1).
const std::string kZeros18(18, '\0');

// One 29-byte block header: marker 1A, the method byte, 27 bytes of 'r'.
std::string Record(int method) { return Bytes({kArcMarker, method}) + std::string(27, 'r'); }

// One file to write and the outcome its classification must have. The fields are filled by
// position, so the extension stays last and can be left out by rows that do not depend on the file
// name.
struct Case {
  // Printed when the case fails. It does not become part of the path, since a dot in it, as in
  // "gate: .CRU at 24", could pass for an extension.
  std::string name;
  // The whole file, not just its header sample: trailer cases append their mark at the end, and
  // SFX cases put an image in front.
  std::string bytes;
  // A plain archive type converts to an Outcome. Rows that name no type use kNothing, kWwpMark or
  // kUntyped.
  Outcome expected;
  // Starts with its dot and is case-sensitive in the rows that read it: .CPZ and .ARX count, .cpz
  // and .arx do not.
  std::string extension = "";  // appended to the fixture's file name
};

// Every row and probe with its hits and the near misses that matter. Unless a case says
// otherwise, its sample opens no CRUSH gate and matches no earlier test.
std::vector<Case> ClassifierCases() {
  // Ranges are pinned from both sides: .CRU opens the gate at 24 and 39 but not at 23 or 40. The
  // "first at" cases pin that the first occurrence of a pattern decides: .CRU at 10 and 30 opens
  // no gate, although 30 alone would. "X before Y" cases hold the marks of both tests, so swapping
  // two tests in the classifier fails there. In the SFX case for LBR the file gives 14 + 1 + 5 =
  // 20 bytes behind the image, and the sample's unread 00 cells supply the other 13 zeros.
  return {
      // The CRUSH gate and its ranges.
      {"gate: .CRU at 30 before ZIP", S({{1, "PK\x03\x04"sv}, {30, ".CRU"sv}}), kCrush},
      {"gate: .CRU at 24", S({{1, "PK\x03\x04"sv}, {24, ".CRU"sv}}), kCrush},
      {"gate: .CRU at 23", S({{1, "PK\x03\x04"sv}, {23, ".CRU"sv}}), kZip},
      {"gate: .CRU at 39", S({{1, "PK\x03\x04"sv}, {39, ".CRU"sv}}), kCrush},
      {"gate: .CRU at 40", S({{1, "PK\x03\x04"sv}, {40, ".CRU"sv}}), kZip},
      {"gate: .CRU first at 10", S({{1, "PK\x03\x04"sv}, {10, ".CRU"sv}, {30, ".CRU"sv}}), kZip},
      {"gate: .cru at 24", S({{1, "HA"sv}, {24, ".cru"sv}}), kCrush},
      {"gate: .cru at 23", S({{1, "HA"sv}, {23, ".cru"sv}}), kHa},
      {"gate: .cru at 31", S({{1, "HA"sv}, {31, ".cru"sv}}), kCrush},
      {"gate: .cru at 32", S({{1, "HA"sv}, {32, ".cru"sv}}), kHa},
      {"gate: .cru at 81", S({{1, "HA"sv}, {81, ".cru"sv}}, 100), kHa},
      {"gate: .cru at 82", S({{1, "HA"sv}, {82, ".cru"sv}}, 100), kCrush},
      {"gate: .cru at 82 ending the sample", S({{1, "HA"sv}, {82, ".cru"sv}}, 85), kCrush},
      {"gate: .cru at 89", S({{1, "HA"sv}, {89, ".cru"sv}}, 100), kCrush},
      {"gate: .cru at 90", S({{1, "HA"sv}, {90, ".cru"sv}}, 100), kHa},
      {"gate: .cru first at 10", S({{1, "HA"sv}, {10, ".cru"sv}, {30, ".cru"sv}}), kHa},
      {"gate: .cru first at 50", S({{1, "HA"sv}, {50, ".cru"sv}, {85, ".cru"sv}}, 100), kHa},
      {"gate: .CRU range in lower case", S({{1, "HA"sv}, {35, ".cru"sv}}), kHa},
      {"gate: CRUSH$ at 35", S({{1, "PK\x03\x04"sv}, {35, "CRUSH$"sv}}), kCrush},
      {"gate: CRUSH$ at 34", S({{1, "PK\x03\x04"sv}, {34, "CRUSH$"sv}}), kZip},
      {"gate: CRUSH$ at 36", S({{1, "PK\x03\x04"sv}, {36, "CRUSH$"sv}}), kZip},
      {"gate: CRUSH at 35 without $", S({{1, "PK\x03\x04"sv}, {35, "CRUSH"sv}}), kZip},
      // Once the gate holds nothing after the branch runs: no trailer, probe or scan.
      {"gate without inner match", S({{30, ".CRU"sv}}), kNothing},
      {"gate hides DWC", S({{30, ".CRU"sv}}) + "DWC", kNothing},
      {"gate hides PT", S({{30, ".CRU"sv}}) + "PTx", kNothing},
      {"gate hides AIN", S({{33, "AIN"sv}, {82, ".cru"sv}}, 100), kNothing},
      {"gate hides the block scan", S({{1, Record(5)}, {30, ".CRU"sv}}), kNothing},
      {"no gate, block scan", S({{1, Record(5)}, {40, ".CRU"sv}}), kArc},
      // The CRUSH branch: the archive inside the container.
      {"CRUSH: CRUSH at 1", S({{1, "CRUSH"sv}}), kCrush},
      {"CRUSH: CRUSH at 2 opens no gate", S({{2, "CRUSH"sv}}) + "DWC", kDwc},
      {"CRUSH ARJ: 60 EA at 1", S({{1, "\x60\xEA"sv}, {30, ".CRU"sv}}), kCrush},
      {"CRUSH ARJ: 60 EA at 3", S({{3, "\x60\xEA"sv}, {30, ".CRU"sv}}), kCrush},
      {"CRUSH ARJ: 60 EA at 2", S({{2, "\x60\xEA"sv}, {30, ".CRU"sv}}), kNothing},
      {"CRUSH ARJ: .ARJ at 41", S({{30, ".CRU"sv}, {41, ".ARJ"sv}}), kCrush},
      {"CRUSH ARJ: .ARJ at 41 ending the sample", S({{30, ".CRU"sv}, {41, ".ARJ"sv}}, 44), kCrush},
      {"CRUSH ARJ: .ARJ at 41 past the sample", S({{30, ".CRU"sv}, {41, ".AR"sv}}, 43), kNothing},
      {"CRUSH ARJ: .ARJ at 40", S({{30, ".CRU"sv}, {40, ".ARJ"sv}}), kNothing},
      {"CRUSH ARJ before CRUSH LZH", S({{1, "\x60\xEA-lh"sv}, {30, ".CRU"sv}}), kCrush},
      {"CRUSH LZH: -lh at 3", S({{3, "-lh"sv}, {30, ".CRU"sv}}), kCrush},
      {"CRUSH LZH: -lh at 4", S({{4, "-lh"sv}, {30, ".CRU"sv}}), kNothing},
      {"CRUSH ZOO: ZOO at 1", S({{1, "ZOO"sv}, {30, ".CRU"sv}}), kCrush},
      {"CRUSH ZOO: ZOO at 2", S({{2, "ZOO"sv}, {30, ".CRU"sv}}), kNothing},
      {"CRUSH HA: HA at 1", S({{1, "HA"sv}, {30, ".CRU"sv}}), kCrush},

      // The four big formats before the RSFX probe.
      {"ZIP: PK 03 04", S({{1, "PK\x03\x04"sv}}), kZip},
      {"ZIP: PK 03 04 at 2", S({{2, "PK\x03\x04"sv}}), kNothing},
      {"ZIP: 20 bytes", S({{1, "PK\x03\x04"sv}}, 20), kZip},
      {"GZIP: 1F 8B 08 08", S({{1, "\x1F\x8B\x08\x08"sv}}), kGzip},
      {"GZIP: 1F 9D 90", S({{1, "\x1F\x9D\x90"sv}}), kGzip},
      {"GZIP: 1F 9D 91", S({{1, "\x1F\x9D\x91"sv}}), kNothing},
      {"ARJ: 60 EA at 1", S({{1, "\x60\xEA"sv}}), kArj},
      {"ARJ: 60 EA at 3", S({{3, "\x60\xEA"sv}}), kArj},
      {"ARJ: 60 EA at 3 and 10", S({{3, "\x60\xEA"sv}, {10, "\x60\xEA"sv}}), kArj},
      {"ARJ: 60 EA at 2", S({{2, "\x60\xEA"sv}}), kNothing},
      {"ARJ: 60 EA at 4", S({{4, "\x60\xEA"sv}}), kNothing},
      {"RAR: RE~^", S({{1, "RE~^"sv}}), kRar},
      {"RAR: Rar", S({{1, "Rar!"sv}}), kRar},
      {"RAR: rar", S({{1, "rar!"sv}}), kNothing},
      {"RAR: Rar at 2", S({{2, "Rar!"sv}}), kNothing},
      {"RAR: RSFX at 29", S({{29, "RSFX"sv}}), kRar},
      {"RAR: RSFX at 29 ending the file", S({{29, "RSFX"sv}}, 32), kRar},
      {"RAR: RSFX cut by the file's end", S({{29, "RSF"sv}}, 31), kNothing},
      {"RAR: RSFX at 30", S({{30, "RSFX"sv}}), kNothing},
      {"RAR: RSFX first at 5", S({{5, "RSFX"sv}, {29, "RSFX"sv}}), kNothing},
      {"RAR: the RSFX probe before the PSA row", S({{1, "PSA"sv}, {29, "RSFX"sv}}), kRar},
      // The later rows, PSA to BS2.
      {"PSA: PSA", S({{1, "PSA"sv}}), kPsa},
      {"PSA: PSA at 2", S({{2, "PSA"sv}}), kNothing},
      {"SQZ: HLSQZ", S({{1, "HLSQZ"sv}}), kSqz},
      {"SQZ: HLSQ", S({{1, "HLSQ"sv}}), kNothing},
      {"SQWEZ: SQWEZ", S({{1, "SQWEZ"sv}}), kSqwez},
      {"AMG: AD 36 22", S({{1, "\xAD\x36\x22"sv}}), kAmg},
      {"HPACK: HPAK", S({{1, "HPAK"sv}}), kHpack},
      {"HAP: 91 33 48 46", S({{1, "\x91\x33\x48\x46"sv}}), kHap},
      {"ZOO: DC A7 C4 FD at 21", S({{21, "\xDC\xA7\xC4\xFD"sv}}), kZoo},
      {"ZOO: ending the sample", S({{21, "\xDC\xA7\xC4\xFD"sv}}, 24), kZoo},
      {"ZOO: past the sample", S({{21, "\xDC\xA7\xC4"sv}}, 23), kNothing},
      {"ZOO: at 20", S({{20, "\xDC\xA7\xC4\xFD"sv}}), kNothing},
      {"ZOO: at 22", S({{22, "\xDC\xA7\xC4\xFD"sv}}), kNothing},
      {"ZOO: first at 5", S({{5, "\xDC\xA7\xC4\xFD"sv}, {21, "\xDC\xA7\xC4\xFD"sv}}), kNothing},
      {"ZOO before HA", S({{1, "HA"sv}, {21, "\xDC\xA7\xC4\xFD"sv}}), kZoo},
      {"HA: HA", S({{1, "HA"sv}}), kHa},
      {"HA: HA at 2", S({{2, "HA"sv}}), kNothing},
      {"AIN: 21 12", S({{1, "\x21\x12"sv}}), kAin},
      {"AIN: 21 11", S({{1, "\x21\x11"sv}}), kAin},
      {"AIN: 21 13", S({{1, "\x21\x13"sv}}), kNothing},
      {"AIN before SAR", S({{1, "\x21\x12"sv}, {4, "LH5"sv}}), kAin},
      {"MDCD: MDmd", S({{1, "MDmd"sv}}), kMdcd},
      {"MDCD: MDMD", S({{1, "MDMD"sv}}), kNothing},
      {"LIM: LM 1A 08 00", S({{1, "LM\x1A\x08\x00"sv}}), kLim},
      {"LIM: LM 1A 08 01", S({{1, "LM\x1A\x08\x01"sv}}), kNothing},
      {"SAR: LH5 at 4", S({{4, "LH5"sv}}), kSar},
      {"SAR: LH5 at 3", S({{3, "LH5"sv}}), kNothing},
      {"SAR: LH5 first at 1", S({{1, "LH5"sv}, {4, "LH5"sv}}), kNothing},
      {"BS2: D4 03 53 42 20 00", S({{1, "\xD4\x03\x53\x42\x20\x00"sv}}), kBs2},
      {"BS2: D4 03 53 42 20 01", S({{1, "\xD4\x03\x53\x42\x20\x01"sv}}), kNothing},
      // MAR: a pattern and a byte.
      {"MAR: -ah at 3, - at 7", S({{3, "-ah0-"sv}}), kMar},
      {"MAR: -ah at 3, x at 7", S({{3, "-ah0x"sv}}), kNothing},
      {"MAR: -ah at 4, - at 8", S({{4, "-ah0-"sv}}), kNothing},
      // NULIB to PLLTYPE.
      {"NULIB: 4E F5 46 E9 6C E5", S({{1, "\x4E\xF5\x46\xE9\x6C\xE5"sv}}), kNulib},
      {"X1-TGZ: 1F 8B 08 00", S({{1, "\x1F\x8B\x08\x00"sv}}), kX1Tgz},
      {"X1-TGZ: 1F 8B 09", S({{1, "\x1F\x8B\x09"sv}}), kNothing},
      {"SAR before X1-TGZ", S({{1, "\x1F\x8B\x08LH5"sv}}), kSar},
      {"WWPACK: WWP", S({{1, "WWP"sv}}), kWwpMark},
      {"WWPACK: WWP at 2", S({{2, "WWP"sv}}), kNothing},
      {"WWPACK before the WWP probe", S({{1, "WWP"sv}, {29, "WWP"sv}}), kWwpMark},
      {"X1: X1", S({{1, "X1"sv}}), kX1},
      {"X1: XhDr", S({{1, "XhDr"sv}}), kX1},
      {"X1: XhD", S({{1, "XhD"sv}}), kNothing},
      {"X1 before 76 FF 32", S({{1, "X1"sv}, {5, "\x76\xFF\x32"sv}}), kX1},
      {"76 FF 32: 76 FF 32 at 1", S({{1, "\x76\xFF\x32"sv}}), kUntyped},
      {"76 FF 32: 76 FF 32 at 5", S({{5, "\x76\xFF\x32"sv}}), kUntyped},
      {"76 FF 32: 76 FF 32 at 3", S({{3, "\x76\xFF\x32"sv}}), kNothing},
      {"76 FF 32: 76 FF 32 first at 2", S({{2, "\x76\xFF\x32"sv}, {5, "\x76\xFF\x32"sv}}),
       kNothing},
      {"CHARC: SChF", S({{1, "SChF"sv}}), kCharc},
      {"PLLTYPE: LEOLZW", S({{1, "LEOLZW"sv}}), kPll},
      // ACB: each listed byte is a one-byte pattern at its position.
      {"ACB: 01 82 10 00", S({{1, "\x01\x82\x10\x00"sv}}), kAcb},
      {"ACB: 01 80 40 00", S({{1, "\x01\x80\x40\x00"sv}}), kAcb},
      {"ACB: 01 84 68 00", S({{1, "\x01\x84\x68\x00"sv}}), kAcb},
      {"ACB: 08 82 10 00", S({{1, "\x08\x82\x10\x00"sv}}), kAcb},  // 10 is first at 3
      {"ACB: 82 82 10 00", S({{1, "\x82\x82\x10\x00"sv}}), kNothing},
      {"ACB: 10 82 10 00", S({{1, "\x10\x82\x10\x00"sv}}), kNothing},
      {"ACB: 00 82 10 00", S({{1, "\x00\x82\x10\x00"sv}}), kNothing},
      {"ACB: 01 85 10 00", S({{1, "\x01\x85\x10\x00"sv}}), kNothing},
      {"ACB: 01 82 11 00", S({{1, "\x01\x82\x11\x00"sv}}), kNothing},
      {"ACB: 01 82 10 01", S({{1, "\x01\x82\x10\x01"sv}}), kNothing},
      // CPZ: the sample and the extension.
      {"CPZ: .CPZ", S({{1, "\x01\x00\x00\x00"sv}}), kCpz, ".CPZ"},
      {"CPZ: .CPZ1 counts as .CPZ", S({{1, "\x01\x00\x00\x00"sv}}), kCpz, ".CPZ1"},
      {"CPZ: .cpz", S({{1, "\x01\x00\x00\x00"sv}}), kNothing, ".cpz"},
      {"CPZ: no extension", S({{1, "\x01\x00\x00\x00"sv}}), kNothing},
      {"CPZ: another extension", S({{1, "\x01\x00\x00\x00"sv}}), kNothing, ".CP"},
      {"CPZ: 00 first at 1", S({{1, "\x00\x00\x00\x00"sv}}), kNothing, ".CPZ"},
      {"CPZ: two 00 only", S({{1, "\x01\x00\x00"sv}}), kNothing, ".CPZ"},
      // JRC to BSA.
      {"JRC: JRchive", S({{1, "JRchive"sv}}), kJrc},
      {"JRC: JRchivE", S({{1, "JRchivE"sv}}), kNothing},
      {"JAR: JARCS", S({{1, "JARCS"sv}}), kJar},
      {"Quantum: DS 00", S({{1, "DS\x00"sv}}), kQuantum},
      {"Quantum: DS 01", S({{1, "DS\x01"sv}}), kNothing},
      {"ReSof: PK 03 06", S({{1, "PK\x03\x06"sv}}), kResof},
      {"QUARK: 37 04", S({{1, "\x37\x04"sv}}), kQuark},
      {"YAC: YC at 15", S({{15, "YC"sv}}), kYac},
      {"YAC: YC at 14", S({{14, "YC"sv}}), kNothing},
      {"YAC: YC at 16", S({{16, "YC"sv}}), kNothing},
      {"YAC: YC first at 3", S({{3, "YC"sv}, {15, "YC"sv}}), kNothing},
      {"YAC before BSA", S({{1, "\xFF\x42\x53\x47"sv}, {15, "YC"sv}}), kYac},
      {"BSA: FF 42 53 47 at 1", S({{1, "\xFF\x42\x53\x47"sv}}), kBsa},
      {"BSA: at 2", S({{2, "\xFF\x42\x53\x47"sv}}), kBsa},
      {"BSA: at 3", S({{3, "\xFF\x42\x53\x47"sv}}), kNothing},
      {"BSA: at 4", S({{4, "\xFF\x42\x53\x47"sv}}), kBsa},
      {"BSA: at 5", S({{5, "\xFF\x42\x53\x47"sv}}), kNothing},
      // LBR: the directory entry and the run of zeros.
      {"LBR: entry, x at 15, 18 zeros at 16", S({{1, kLbrEntry}, {16, kZeros18}}), kLbr},
      {"LBR: 00 at 15", S({{1, kLbrEntry}, {15, "\x00"sv}, {16, kZeros18}}), kNothing},
      {"LBR: 17 zeros at 16", S({{1, kLbrEntry}, {16, kZeros18.substr(1)}}), kNothing},
      {"LBR: x at 1", S({{1, kLbrEntry}, {1, "x"sv}, {16, kZeros18}}), kNothing},
      // The LZH group: PUTGET, ARX, LZH.
      {"LZH group: -lh5- at 3", S({{3, "-lh5-"sv}}), kLzh},
      {"LZH group: -lZ5- at 3", S({{3, "-lZ5-"sv}}), kPutget},
      {"LZH group: -lZ5- at 3 before .ARX", S({{3, "-lZ5-"sv}}), kPutget, ".ARX"},
      {"LZH group: -lh1- at 3, .ARX", S({{3, "-lh1-"sv}}), kArx, ".ARX"},
      {"LZH group: -lh1- at 3, .ARXE", S({{3, "-lh1-"sv}}), kArx, ".ARXE"},
      {"LZH group: -lh1- at 3, .arx", S({{3, "-lh1-"sv}}), kLzh, ".arx"},
      {"LZH group: -lh1- at 3, no extension", S({{3, "-lh1-"sv}}), kLzh},
      {"LZH group: -lh1- at 4, .ARX", S({{4, "-lh1-"sv}}), kLzh, ".ARX"},
      {"LZH group: -lh5x at 3", S({{3, "-lh5x"sv}}), kNothing},
      {"LZH group: -l at 4, - at 8", S({{4, "-lh5-"sv}}), kLzh},
      {"LZH group: -lZ at 4", S({{4, "-lZ5-"sv}}), kLzh},
      {"LZH group: -l at 4, x at 8", S({{4, "-lh5x"sv}}), kNothing},
      {"LZH group: -l at 12, - at 16", S({{12, "-lh5-"sv}}), kLzh},
      {"LZH group: -l at 12, x at 16", S({{12, "-lh5x"sv}}), kNothing},
      {"LZH group: -l at 11", S({{11, "-lh5-"sv}}), kNothing},
      {"LZH group: -l first at 3", S({{3, "-lh5x"sv}, {12, "-lh5-"sv}}), kNothing},
      {"LZH group before LZW", S({{1, "\x35\xA6\xBB"sv}, {4, "-lh5-"sv}}), kLzh},
      // LZW to UC2.
      {"LZW: 35 A6 BB", S({{1, "\x35\xA6\xBB"sv}}), kLzw},
      {"COMPRESS: SZDD 88 F0", S({{1, "SZDD\x88\xF0"sv}}), kCompress},
      {"COMPRESS: SZDD 88 F1", S({{1, "SZDD\x88\xF1"sv}}), kNothing},
      {"SPL: 93 B9", S({{1, "\x93\xB9"sv}}), kSpl},
      {"UC2: UC2", S({{1, "UC2"sv}}), kUc},
      {"UC2: UC3", S({{1, "UC3"sv}}), kNothing},

      // The trailer test: third- and second-last bytes.
      {"PT trailer", Filled(64) + "PTx", kZipZar},
      {"PT trailer, 20 bytes", Filled(17) + "PTx", kZipZar},
      {"PT as the last two", Filled(64) + "xPT", kNothing},
      {"PT one further in", Filled(64) + "PTxx", kNothing},
      {"pt", Filled(64) + "ptx", kNothing},
      {"PT before the probes", S({{33, "AIN"sv}}) + "PTx", kZipZar},
      {"PT behind an image", SfxBytes(1, Filled(64) + "PTx"), kNothing},

      // The probes in their order, then the block scan.
      {"AIN at offset 32", S({{33, "AIN"sv}}), kUntyped},
      {"AIN at offset 31", S({{32, "AIN"sv}}), kNothing},
      {"AIN before WWP", S({{29, "WWP"sv}, {33, "AIN"sv}}), kUntyped},
      {"WWP at offset 28", S({{29, "WWP"sv}}), kWwpMark},
      {"WWP before DWC", S({{29, "WWP"sv}}) + "DWC", kWwpMark},
      {"DWC trailer", Filled(64) + "DWC", kDwc},
      {"DWC before $ARX", S({{6, "$ARX"sv}}) + "DWC", kDwc},
      {"$ARX at offset 5", S({{6, "$ARX"sv}}), kArx},
      {"$ARX at offset 37", S({{38, "$ARX"sv}}), kArx},
      {"$ARX first at offset 20", S({{21, "$ARX"sv}, {38, "$ARX"sv}}), kNothing},
      {"$ARX before the block scan", S({{1, Record(5)}, {6, "$ARX"sv}}), kArx},
      {"block scan: method 5", Record(5) + Record(5), kArc},
      {"block scan: method 10", Record(10), kPak},
      {"block scan: method 20", Record(20), kArcPlus},
      {"block scan: method 72", Record(72), kHyper},

      // Behind an EXE image: the sample comes from there, 00 cells past the file included.
      {"SFX: PK 03 04", SfxBytes(1, S({{1, "PK\x03\x04"sv}})), kZip},
      {"SFX: HA", SfxBytes(2, S({{1, "HA"sv}})), kHa},
      {"SFX: Rar", SfxBytes(1, S({{1, "Rar!"sv}})), kRar},
      {"SFX: block scan behind the image", SfxBytes(1, Record(8)), kArc},
      {"SFX: unread 00 cells complete the LBR row",
       SfxBytes(1, std::string(kLbrEntry) + "x" + std::string(5, '\0')), kLbr},
      {"SFX: unread 00 cells complete the CPZ row", SfxBytes(1, "\x01"), kCpz, ".CPZ"},
      {"SFX: ZIP at the EXE's own start is not seen", SfxBytes(1, "x").replace(28, 4, "PK\x03\x04"),
       kNothing},
      {"plain EXE", SfxBytes(2, ""), kNothing},
      // An image beyond the end gives a sample of 00 only; the probes read the EXE itself.
      {"image beyond the file", (ExeHeaderBytes(0, 100) + Filled(72)), kNothing},
      {"image beyond the file, AIN", (ExeHeaderBytes(0, 100) + Filled(72)).replace(32, 3, "AIN"),
       kUntyped},
      {"image beyond the file, RSFX", (ExeHeaderBytes(0, 100) + Filled(72)).replace(28, 4, "RSFX"),
       kRar},
  };
}

// Runs the table through real files, so that opening, sampling, the probes and the extension are
// tested together, and then checks that the table itself is complete. A new archive type in
// TypeTable without a case that reaches it fails the second half.
TEST(ClassifyArchiveTest, RowsProbesAndNearMisses) {
  ScratchDir dir;
  // Holds what the classifier really answered, not what the cases expected, so a wrong answer
  // cannot count as coverage of the expected type.
  std::vector<Outcome> reached;
  // Gives each case a file name of its own, such as case0 or case7.CPZ, with no dot unless the
  // case supplies an extension.
  int index = 0;
  // The loop keeps the returned vector alive until it ends, so the reference to each case stays
  // valid.
  for (const Case& c : ClassifierCases()) {
    std::string path = dir.Write("case" + std::to_string(index++) + c.extension, c.bytes);
    Outcome outcome = Classify(path);
    // A mismatch is reported and the loop goes on, so one run lists all failing cases.
    EXPECT_EQ(outcome, c.expected) << c.name;
    reached.push_back(outcome);
  }
  // Every outcome the classifier gives, but kNotFound (tested below), comes out of some case:
  // each archive type of the table but UC-SFX, which no test finds, and the three without one.
  std::vector<Outcome> produced = {kNothing, kWwpMark, kUntyped};
  // The expected types are taken from the type table rather than listed here, which is what makes
  // a forgotten case visible.
  for (const TypeInfo& row : TypeTable()) {
    // The scoped enum has to be turned into a number before it can be compared with the bounds of
    // the range.
    auto code = static_cast<int>(row.archive);
    // Codes from 1 up to, but not including, kUnknown count as archive types. A type given a code
    // outside that range would be skipped here without a failure, so the numbering matters to this
    // check.
    if (code >= 1 && code < static_cast<int>(kUnknown) && row.archive != kUcSfx) {
      produced.push_back(row.archive);
    }
  }
  // Each expected outcome has to turn up at least once; how many cases reach it does not matter.
  for (const Outcome& outcome : produced) {
    // No single case is to blame for a gap, so the message prints the outcome that was not
    // reached.
    EXPECT_NE(std::find(reached.begin(), reached.end(), outcome), reached.end())
        << ::testing::PrintToString(outcome);
  }
}

// Covers the answers given before any signature is looked at. A name that leads to no file gives
// kNotFound; one that exists but cannot be read as a file of 20 bytes gives kNothing, even if its
// bytes carry a known mark.
TEST(ClassifyArchiveTest, NamesThatAreNoReadableFileOfTwentyBytes) {
  ScratchDir dir;
  // The link itself exists while its target does not, so the expected kNotFound pins that
  // existence is judged by following the link.
  std::string dangling = dir.path() + "/dangling";
  // Must stop the test on failure: without the link the name would simply be missing, and its row
  // would pass without testing a dangling link. symlink takes the target first and the new name
  // second.
  ASSERT_EQ(::symlink((dir.path() + "/nothing").c_str(), dangling.c_str()), 0);
  // The files are written while the table is being initialised, so they all exist before the loop
  // starts. The two 19-byte rows are one byte short of the limit: a ZIP signature in 19 bytes, and
  // 16 + 3 bytes ending in DWC. The main table has the other side, where 20 bytes with the ZIP
  // signature give kZip.
  const struct {
    // The full path, which also serves as the failure message.
    std::string name;
    Outcome expected;
  } cases[] = {
      {dir.path() + "/missing", {kNotFound, false}},
      {dangling, {kNotFound, false}},
      {dir.path(), kNothing},  // exists, cannot be read; the other kinds are the file layer's
      {dir.Write("empty", ""), kNothing},
      {dir.Write("19 bytes", S({{1, "PK\x03\x04"sv}}, 19)), kNothing},
      {dir.Write("19 bytes, DWC", Filled(16) + "DWC"), kNothing},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.name), c.expected) << c.name;
}

// The classifier needs the path twice, to open the file and to get the extension. A name cut short
// on either way would fail here: the ZIP case depends on the opening alone, the CPZ and ARX cases
// on the extension too.
TEST(ClassifyArchiveTest, WholeNamesReachTheFileAndTheExtensionTests) {
  ScratchDir dir;
  std::string zip = testing::WriteAtLongPath(dir, "deep.zip", S({{1, "PK\x03\x04"sv}}));
  // Guards the test itself. If the helper made a shorter path, the checks below would still pass
  // but prove nothing about long names.
  ASSERT_GT(zip.size(), 255u);
  EXPECT_EQ(Classify(zip), kZip) << zip;
  // These bytes give kCpz just with the extension .CPZ and kNothing without it, so the result
  // shows that the end of the long path was kept.
  std::string cpz = testing::WriteAtLongPath(dir, "deep.CPZ", S({{1, "\x01\x00\x00\x00"sv}}));
  EXPECT_EQ(Classify(cpz), kCpz) << cpz;
  // A long file name of its own, with its extension behind the 12th character.
  std::string arx = dir.Write("a_long_archive_name.ARX", S({{3, "-lh1-"sv}}));
  // The name has 19 characters before its dot. If the extension were lost, the same bytes would
  // give kLzh instead of kArx, as the LZH group cases show.
  EXPECT_EQ(Classify(arx), kArx) << arx;
  // A dot in a folder's name is no extension of the file.
  ASSERT_EQ(::mkdir((dir.path() + "/dir.CPZ").c_str(), 0755), 0);
  // The bytes are those of a CPZ hit, so the extension alone decides. Searching the whole path for
  // its last dot would give ".CPZ/file", and since .CPZ1 counts as .CPZ, that could match as well.
  std::string in_dir = dir.Write("dir.CPZ/file", S({{1, "\x01\x00\x00\x00"sv}}));
  EXPECT_EQ(Classify(in_dir), kNothing) << in_dir;
}

// The outcome of a sample match, or nothing.
std::optional<Outcome> OutcomeOf(const std::optional<SampleMatch>& match) {
  // Keeps "go on with the next test" apart from "decided, but unknown": the first stays an empty
  // optional, the second becomes an Outcome equal to kNothing.
  if (!match) return std::nullopt;
  // A length of 0 marks the CRUSH container without a known inner signature, so the flag is false
  // there and true for a match that has bytes to show.
  return Outcome(match->archive, match->length > 0);
}

// Calls the two sample functions directly, without a file. This reaches what ClassifyArchive
// cannot show: whether a function passed the sample on or decided it as unknown, and how it treats
// samples below the 20 bytes a file must have.
TEST(ClassifySampleTest, PureSampleTestsDecideOrPassOn) {
  // Stands for the sample of a file whose image ends beyond its end. Rows that look for 00 bytes
  // must not take it for a match; LBR, for one, also wants spaces from 2 to 12.
  const std::string zeros(255, '\0');
  EXPECT_EQ(OutcomeOf(MatchSampleBeforeRsfx(zeros)), std::nullopt);
  // Both halves have to pass on a sample of zeros, since the probes that follow still read the
  // file itself.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx(zeros, "")), std::nullopt);
  // A CRUSH container without a known inner signature is decided: 0, not "go on".
  EXPECT_EQ(OutcomeOf(MatchSampleBeforeRsfx(S({{30, ".CRU"sv}}))),
            std::optional<Outcome>(kNothing));
  // Four bytes are enough here, because the 20-byte minimum belongs to files and not to the sample
  // tests.
  EXPECT_EQ(OutcomeOf(MatchSampleBeforeRsfx("PK\x03\x04"sv)), std::optional<Outcome>(kZip));
  // Samples shorter than a file's 20 bytes are safe: byte tests past the end do not match.
  EXPECT_EQ(OutcomeOf(MatchSampleBeforeRsfx("")), std::nullopt);
  // The extension is a further condition on a sample match and cannot decide alone.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx("", ".ARX")), std::nullopt);
  // The sample has six bytes, and the LZH group wants a "-" at 7 when -l is at 3. The missing byte
  // has to count as a mismatch and must not be read.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx("xx-lh5", "")), std::nullopt);
  // The same edge for the MAR row, which wants -ah at 3 and "-" at 7.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx("xx-ah5", "")), std::nullopt);
  // One byte more than the near miss above: the seventh completes the pattern exactly at the end
  // of the sample.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx("xx-lh5-", "")), std::optional<Outcome>(kLzh));
  // The extension comes in as an argument, so the ARX row can be tested without a file name.
  EXPECT_EQ(OutcomeOf(MatchSampleAfterRsfx(S({{3, "-lh1-"sv}}), ".ARX")),
            std::optional<Outcome>(kArx));
}

// The basis of a verdict is what the deciding test looked at, in file offsets: a sample row's
// pattern (behind the image of an SFX), a coded row's bytes, a probe's mark, the trailer.
TEST(ClassifyArchiveTest, TheDecidingTestRecordsItsBasis) {
  // A sample position turns into a file offset by subtracting 1 and adding the length of the
  // image: ZOO at 21 gives 20, and -lh5- at 3 behind two pages of 512 bytes gives 1024 + 2 = 1026.
  // The basis can span bytes that are not tested themselves: MAR looks at 3 to 5 and at 7, which
  // gives 5 bytes from offset 2. For the block scan it is the marker and method of the deciding
  // header, here the second one, right behind a 29-byte record.
  const struct {
    const char* name;
    std::string bytes;
    // The verdict alone does not identify the test: the WWP rows and the rows with no match all
    // give kUnknown and differ in the basis.
    Verdict archive;
    // Offset from the start of the file, then length. It is nullopt where no test matched,
    // including a CRUSH container with nothing known inside.
    std::optional<Basis> basis;
    // Where the archive begins in the file: 0 for a plain one, 512 or 1024 behind an image of one
    // or two pages. The RSFX case expects 0 although it has an EXE header.
    std::int64_t start;
    // Tells apart formats that share a verdict: 1F 8B 08 08 and 1F 9D 90 both give kGzip, but the
    // second carries kCompress.
    Signature signature = Signature::kMain;
    // Comes after the signature, so a row that sets an extension has to spell out kMain first, as
    // the cpz row does.
    std::string extension = "";
  } cases[] = {
      {"zip", S({{1, "PK\x03\x04"sv}}), kZip, Basis{0, 4}, 0},
      {"gzip with a name", S({{1, "\x1F\x8B\x08\x08"sv}}), kGzip, Basis{0, 4}, 0},
      {"compress", S({{1, "\x1F\x9D\x90"sv}}), kGzip, Basis{0, 3}, 0, Signature::kCompress},
      {"arj at 3", S({{3, "\x60\xEA"sv}}), kArj, Basis{2, 2}, 0},
      {"zoo behind its text", S({{21, "\xDC\xA7\xC4\xFD"sv}}), kZoo, Basis{20, 4}, 0},
      {"yac", S({{15, "YC"sv}}), kYac, Basis{14, 2}, 0},
      {"mar", S({{3, "-ah"sv}, {7, "-"sv}}), kMar, Basis{2, 5}, 0},
      {"acb", S({{2, "\x80\x08\x00"sv}}), kAcb, Basis{1, 3}, 0},
      {"lbr", S({{1, kLbrEntry}, {16, kZeros18}}), kLbr, Basis{0, 33}, 0},
      {"lzh at 12", S({{12, "-lh5-"sv}}), kLzh, Basis{11, 5}, 0},
      {"putget", S({{3, "-lZ5-"sv}}), kPutget, Basis{2, 5}, 0},
      {"cpz", S({{2, "\x00\x00\x00"sv}}), kCpz, Basis{1, 3}, 0, Signature::kMain, ".CPZ"},
      {"zip behind a one-page image", SfxBytes(1, S({{1, "PK\x03\x04"sv}})), kZip, Basis{512, 4},
       512},
      {"lzh behind a two-page image", SfxBytes(2, S({{3, "-lh5-"sv}})), kLzh, Basis{1026, 5}, 1024},
      {"crush around a zip", S({{1, "PK\x03\x04"sv}, {30, ".CRU"sv}}), kCrush, Basis{0, 4}, 0},
      {"crush around an arj before its lzh", S({{1, "\x60\xEA-lh"sv}, {30, ".CRU"sv}}), kCrush,
       Basis{0, 2}, 0},
      {"crush around nothing known", S({{30, ".CRU"sv}}), kUnknown, std::nullopt, 0},
      {"rar self-extractor", (ExeHeaderBytes(0, 1) + Filled(100)).replace(28, 4, "RSFX"), kRar,
       Basis{28, 4}, 0},
      {"zip-zar trailer", Filled(40) + "PTx", kZipZar, Basis{40, 2}, 0},
      {"dwc", Filled(40) + "DWC", kDwc, Basis{40, 3}, 0},
      {"arx probe at 37", S({{38, "$ARX"sv}}), kArx, Basis{37, 4}, 0},
      {"wwp data", S({{1, "WWP"sv}, {29, "WWP"sv}}), kUnknown, Basis{0, 3}, 0},
      {"wwp probe", S({{29, "WWP"sv}}), kUnknown, Basis{28, 3}, 0},
      {"arc block", Record(8) + Record(20), kArcPlus, Basis{29, 2}, 0},
      {"arc block behind an image", SfxBytes(1, Record(2)), kArc, Basis{512, 2}, 512},
      {"nothing", Filled(64), kUnknown, std::nullopt, 0},
  };
  ScratchDir dir;
  int index = 0;
  for (const auto& c : cases) {
    // The running number keeps the files apart, and the extension has to be part of the name for
    // the CPZ row to match.
    std::string path = dir.Write("basis" + std::to_string(index++) + c.extension, c.bytes);
    // Takes the whole Detection, since the Outcome used by the other tests does not show the
    // offsets.
    Detection d = testing::Detect(path);
    EXPECT_EQ(d.archive, c.archive) << c.name;
    // Compares optionals, so a basis that appears where none is expected fails just as a wrong or
    // missing one does.
    EXPECT_EQ(d.basis, c.basis) << c.name;
    // Without a basis there is no archive whose start could be checked, so the 0 in those rows is
    // a filler.
    if (c.basis) {
      EXPECT_EQ(d.start, c.start) << c.name;
    }
    // Checked for the rows without a match too, which have to keep the default kMain.
    EXPECT_EQ(d.signature, c.signature) << c.name;
  }
}

}  // namespace
}  // namespace zarf::internal
