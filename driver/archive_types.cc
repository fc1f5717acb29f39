// The archive type table and the map from detector codes to its rows.
#include "driver/archive_types.h"

#include <array>
#include <cstddef>

#include "common/exit_codes.h"

namespace zarf::internal {

namespace {

// Rows keyed by type index. Index and exit code are different numbers (0 is ARJ with exit code
// 4), each exit code 1 to 48 belongs to exactly one row, and the two "unbekannt" rows (10, 26)
// share name and exit code. Four indexes have no row: a file mapped to one of them keeps the
// report's starting values.
constexpr std::optional<ArchiveType> kNoRow = std::nullopt;
constexpr std::optional<std::string_view> kKeepsHint = std::nullopt;

constexpr std::optional<ArchiveType> ArchiveTypeTable[] = {
    /*  0 */ ArchiveType{"ARJ", "ARJ.EXE", 4},
    /*  1 */ ArchiveType{"ZIP", "PKUNZIP.EXE", 3},
    /*  2 */ ArchiveType{"UC", "UC.EXE", 2},
    /*  3 */ ArchiveType{"LZH", "LHA.EXE", 1},
    /*  4 */ ArchiveType{"RAR", "RAR.EXE", 5},
    /*  5 */ kNoRow,
    /*  6 */ ArchiveType{"Arc", "PAK.EXE", 6},
    /*  7 */ ArchiveType{"SQZ", "SQZ.EXE", 10},
    /*  8 */ ArchiveType{"HAP", "PAH3.EXE", 11},
    /*  9 */ ArchiveType{"ZOO", "ZOO.EXE", 8},
    /* 10 */ ArchiveType{"unbekannt", kKeepsHint, kExitUnknown},
    /* 11 */ kNoRow,
    /* 12 */ ArchiveType{"BSA", "BSA.EXE", 12},
    /* 13 */ ArchiveType{"PAK", "PAK.EXE", 7},
    /* 14 */ ArchiveType{"SQWEZ", "SQWEZ", 9},
    /* 15 */ ArchiveType{"MDCD", "MDCD.EXE", 13},
    /* 16 */ ArchiveType{"Arc+", "ARC.EXE", 14},
    /* 17 */ ArchiveType{"LIM", "LIMIT.EXE", 15},
    /* 18 */ ArchiveType{"ACB", "ACB.EXE", 16},
    /* 19 */ ArchiveType{"HPACK", "HPACK.EXE", 17},
    /* 20 */ ArchiveType{"PUTGET", "GET.EXE", 18},
    /* 21 */ ArchiveType{"MAR", "MAR.EXE", 19},
    /* 22 */ ArchiveType{"JRC", "JRCE.EXE", 20},
    /* 23 */ ArchiveType{"HA", "HA.EXE", 21},
    /* 24 */ ArchiveType{"BS2/BSarc", "BS2.EXE", 22},
    /* 25 */ ArchiveType{"CRUSH", "UNCRUSH.EXE", 23},
    /* 26 */ ArchiveType{"unbekannt", kKeepsHint, kExitUnknown},
    /* 27 */ ArchiveType{"HYPER", "HYPER.EXE", 24},
    /* 28 */ ArchiveType{"ReSof", "DESOF.EXE", 45},
    /* 29 */ ArchiveType{"UC-SFX", "Selbstendpackend", 25},
    /* 30 */ ArchiveType{"YAC", "YAC.EXE", 26},
    /* 31 */ ArchiveType{"QUARK", "QuArk.EXE", 27},
    /* 32 */ ArchiveType{"QUATUM", "UNPAQ.EXE", 28},
    /* 33 */ ArchiveType{"DWC", "DWC.EXE", 29},
    /* 34 */ ArchiveType{"AMG", "AMG.EXE oder AMGC.EXE", 30},
    /* 35 */ ArchiveType{"SAR", "SAR.EXE", 31},
    /* 36 */ ArchiveType{"NULIB", "NULIB.EXE", 32},
    /* 37 */ ArchiveType{"PLLTYPE", "UNPAKLEO.EXE", 33},
    /* 38 */ ArchiveType{"X1", "X1.EXE", 34},
    /* 39 */ kNoRow,
    /* 40 */ ArchiveType{"ARX", "ARX.EXE", 35},
    /* 41 */ ArchiveType{"CHARC", "CHARC.EXE", 36},
    /* 42 */ ArchiveType{"X1-TGZ", "X1.EXE", 37},
    /* 43 */ ArchiveType{"ZIP-ZAR", "ZIP.EXE", 38},
    /* 44 */ ArchiveType{"AIN", "AIN.EXE", 39},
    /* 45 */ kNoRow,
    /* 46 */ ArchiveType{"GZIP", "GZIP.EXE", 40},
    /* 47 */ ArchiveType{"CPZ", "CPSHRINK.EXE", 41},
    /* 48 */ ArchiveType{"LBR", "LU.COM", 42},
    /* 49 */ ArchiveType{"Datei nicht gefunden.", kKeepsHint, kExitNotFound},
    /* 50 */ ArchiveType{"PSA", "PSA.EXE", 43},
    /* 51 */ ArchiveType{"JAR", "UNJAR.EXE", 44},
    /* 52 */ ArchiveType{"LZW", "LZWUNC.EXE", 46},
    /* 53 */ ArchiveType{"COMPRESS", "EXPAND.EXE", 47},
    /* 54 */ ArchiveType{"SPL", "SPLINT.EXE", 48},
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

// Every exit code from 1 to 48 belongs to exactly one row.
constexpr bool EachArchiveExitCodeOnce() {
  for (int code = 1; code <= 48; ++code) {
    int rows = 0;
    for (const auto& row : ArchiveTypeTable)
      if (row && row->errorlevel == code) ++rows;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(EachArchiveExitCodeOnce());

}  // namespace

TypeIndex TypeIndexOf(DetectorCode code) { return kTypeIndexByCode[code]; }

const ArchiveType* FindArchiveType(TypeIndex index) {
  if (index >= kTypeIndexCount || !ArchiveTypeTable[index]) return nullptr;
  return &*ArchiveTypeTable[index];
}

}  // namespace zarf::internal
