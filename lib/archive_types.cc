// The type indexes and the map from detector codes to them.
#include "lib/archive_types.h"

#include <array>
#include <cstddef>

namespace zarf::internal {

namespace {

// Rows keyed by type index. Index and exit code are different numbers (0 is ARJ with exit code
// 4), each archive type 1 to 48 belongs to exactly one row, and two rows (10, 26) are the
// unrecognised type. Four indexes have no row: a file mapped to one of them keeps the report's
// starting values.
constexpr std::optional<Archive> kNoRow = std::nullopt;

constexpr std::optional<Archive> ArchiveTypeTable[] = {
    /*  0 */ Archive::kArj,
    /*  1 */ Archive::kZip,
    /*  2 */ Archive::kUc,
    /*  3 */ Archive::kLzh,
    /*  4 */ Archive::kRar,
    /*  5 */ kNoRow,
    /*  6 */ Archive::kArc,
    /*  7 */ Archive::kSqz,
    /*  8 */ Archive::kHap,
    /*  9 */ Archive::kZoo,
    /* 10 */ Archive::kUnknown,
    /* 11 */ kNoRow,
    /* 12 */ Archive::kBsa,
    /* 13 */ Archive::kPak,
    /* 14 */ Archive::kSqwez,
    /* 15 */ Archive::kMdcd,
    /* 16 */ Archive::kArcPlus,
    /* 17 */ Archive::kLim,
    /* 18 */ Archive::kAcb,
    /* 19 */ Archive::kHpack,
    /* 20 */ Archive::kPutget,
    /* 21 */ Archive::kMar,
    /* 22 */ Archive::kJrc,
    /* 23 */ Archive::kHa,
    /* 24 */ Archive::kBs2,
    /* 25 */ Archive::kCrush,
    /* 26 */ Archive::kUnknown,
    /* 27 */ Archive::kHyper,
    /* 28 */ Archive::kResof,
    /* 29 */ Archive::kUcSfx,
    /* 30 */ Archive::kYac,
    /* 31 */ Archive::kQuark,
    /* 32 */ Archive::kQuantum,
    /* 33 */ Archive::kDwc,
    /* 34 */ Archive::kAmg,
    /* 35 */ Archive::kSar,
    /* 36 */ Archive::kNulib,
    /* 37 */ Archive::kPll,
    /* 38 */ Archive::kX1,
    /* 39 */ kNoRow,
    /* 40 */ Archive::kArx,
    /* 41 */ Archive::kCharc,
    /* 42 */ Archive::kX1Tgz,
    /* 43 */ Archive::kZipZar,
    /* 44 */ Archive::kAin,
    /* 45 */ kNoRow,
    /* 46 */ Archive::kGzip,
    /* 47 */ Archive::kCpz,
    /* 48 */ Archive::kLbr,
    /* 49 */ Archive::kNotFound,
    /* 50 */ Archive::kPsa,
    /* 51 */ Archive::kJar,
    /* 52 */ Archive::kLzw,
    /* 53 */ Archive::kCompress,
    /* 54 */ Archive::kSpl,
};
static_assert(std::size(ArchiveTypeTable) == kTypeIndexCount);  // 0 to 54

// Two codes that the classifier never returns still have a row: 48 goes with the CRUSH codes
// and 49 names the UC self-extractor.
constexpr DetectorCode kDetectCrushUnused = 48;
constexpr DetectorCode kDetectUcSfxUnused = 49;

struct CodeRow {
  DetectorCode code;
  TypeIndex index;
};

// The detector codes of each row, in the order of the rows. Every code not listed here, 27 to 33
// and 66 to 254 among them, goes to the unrecognised type as well.
constexpr CodeRow kCodeRows[] = {
    {kDetectArj, 0},          {kDetectZip, 1},
    {kDetectUc, 2},           {kDetectLzh, 3},
    {kDetectRar, 4},          {kDetectArc, 6},
    {kDetectSqz, 7},          {kDetectHap, 8},
    {kDetectZoo, 9},          {kDetectNone, kTypeIndexUnknown},
    {kDetectBsa, 12},         {kDetectPak, 13},
    {kDetectSqwez, 14},       {kDetectMdcd, 15},
    {kDetectArcPlus, 16},     {kDetectLim, 17},
    {kDetectAcb, 18},         {kDetectHpack, 19},
    {kDetectPutget, 20},      {kDetectMar, 21},
    {kDetectJrc, 22},         {kDetectHa, 23},
    {kDetectBs2, 24},         {kDetectCrushZip, 25},
    {kDetectCrushArj, 25},    {kDetectCrushLzh, 25},
    {kDetectCrushZoo, 25},    {kDetectCrushHa, 25},
    {kDetectCrush, 25},       {kDetectCrushUnused, 25},
    {kDetectWwpProbe, 26},    {kDetectWwp, 26},
    {kDetectHyper, 27},       {kDetectResof, 28},
    {kDetectUcSfxUnused, 29}, {kDetectYac, 30},
    {kDetectQuark, 31},       {kDetectQuantum, 32},
    {kDetectDwc, 33},         {kDetectAmg, 34},
    {kDetectSar, 35},         {kDetectNulib, 36},
    {kDetectPll, 37},         {kDetectX1, 38},
    {kDetect76FF32, 39},      {kDetectArx, 40},
    {kDetectCharc, 41},       {kDetectX1Tgz, 42},
    {kDetectZipZar, 43},      {kDetectAin, 44},
    {kDetectAinProbe, 45},    {kDetectGzip, 46},
    {kDetectCpz, 47},         {kDetectLbr, 48},
    {kDetectNotFound, 49},    {kDetectPsa, 50},
    {kDetectJar, 51},         {kDetectLzw, 52},
    {kDetectCompress, 53},    {kDetectSpl, 54},
};

constexpr std::size_t kCodeCount = 256;  // every value of the 8-bit detector code

// Each code is listed once, and only with an index the table has.
constexpr bool CodeRowsValid() {
  std::array<bool, kCodeCount> listed{};
  for (const CodeRow& row : kCodeRows) {
    if (listed[row.code] || row.index >= kTypeIndexCount) return false;
    listed[row.code] = true;
  }
  return true;
}
static_assert(CodeRowsValid());

// The rows above spread over all 256 codes.
constexpr std::array<TypeIndex, kCodeCount> kTypeIndexByCode = [] {
  std::array<TypeIndex, kCodeCount> map{};
  map.fill(kTypeIndexUnknown);
  for (const CodeRow& row : kCodeRows) map[row.code] = row.index;
  return map;
}();

// Every archive type from 1 to 48 belongs to exactly one row.
constexpr bool EachArchiveExitCodeOnce() {
  for (int code = 1; code <= 48; ++code) {
    int rows = 0;
    for (const auto& row : ArchiveTypeTable)
      if (row && static_cast<int>(*row) == code) ++rows;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(EachArchiveExitCodeOnce());

}  // namespace

TypeIndex TypeIndexOf(DetectorCode code) { return kTypeIndexByCode[code]; }

std::optional<Archive> FindArchiveType(TypeIndex index) {
  if (index >= kTypeIndexCount) return std::nullopt;
  return ArchiveTypeTable[index];
}

}  // namespace zarf::internal
