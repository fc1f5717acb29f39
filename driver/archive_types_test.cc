// Tests of the archive type table and the map from detector codes to its rows.
#include "driver/archive_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zarf::internal {
namespace {

constexpr int kIndexLimit = 256;  // every value a TypeIndex can hold

bool IsNoEntryIndex(int index) { return index == 5 || index == 11 || index == 39 || index == 45; }

TEST(ArchiveTypeTable, RowsExistForEveryIndexUpTo54ButTheFourWithoutEntry) {
  for (int index = 0; index < kIndexLimit; ++index) {
    bool expected = index <= 54 && !IsNoEntryIndex(index);
    EXPECT_EQ(FindArchiveType(static_cast<TypeIndex>(index)) != nullptr, expected)
        << "index " << index;
  }
}

TEST(ArchiveTypeTable, EachArchiveExitCodeBelongsToExactlyOneRow) {
  std::multiset<int> codes;
  for (int index = 0; index < kIndexLimit; ++index)
    if (const ArchiveType* row = FindArchiveType(static_cast<TypeIndex>(index)))
      codes.insert(row->errorlevel);
  for (int code = 1; code <= 48; ++code) EXPECT_EQ(codes.count(code), 1u) << "exit code " << code;
  // The rest are the two "unbekannt" rows and the missing file.
  EXPECT_EQ(codes.count(200), 2u);
  EXPECT_EQ(codes.count(210), 1u);
  EXPECT_EQ(codes.size(), 48u + 3u);
}

TEST(ArchiveTypeTable, OnlyTheUnknownAndNotFoundRowsLeaveTheHintAlone) {
  for (int index = 0; index <= 54; ++index) {
    const ArchiveType* row = FindArchiveType(static_cast<TypeIndex>(index));
    if (row == nullptr) continue;
    bool keeps = index == 10 || index == 26 || index == 49;
    EXPECT_EQ(!row->unpackerHint.has_value(), keeps) << "index " << index;
    if (row->unpackerHint) {
      EXPECT_FALSE(row->unpackerHint->empty()) << "index " << index;
    }
  }
}

TEST(ArchiveTypeTable, SharedNamesAndHints) {
  struct Case {
    TypeIndex index;
    std::string typeName;
    std::string hint;  // empty: the row keeps the starting hint
    int errorlevel;
  };
  const Case cases[] = {
      {0, "ARJ", "ARJ.EXE", 4},  // index and exit code differ
      {3, "LZH", "LHA.EXE", 1},
      {6, "Arc", "PAK.EXE", 6},  // "PAK.EXE" serves Arc and PAK
      {13, "PAK", "PAK.EXE", 7},
      {38, "X1", "X1.EXE", 34},  // "X1.EXE" serves X1 and X1-TGZ
      {42, "X1-TGZ", "X1.EXE", 37},
      {14, "SQWEZ", "SQWEZ", 9},  // type and unpacker alike
      {10, "unbekannt", "", 200},
      {26, "unbekannt", "", 200},  // the same name and code as 10
      {49, "Datei nicht gefunden.", "", 210},
      {28, "ReSof", "DESOF.EXE", 45},
      {54, "SPL", "SPLINT.EXE", 48},
  };
  for (const Case& c : cases) {
    const ArchiveType* row = FindArchiveType(c.index);
    ASSERT_NE(row, nullptr) << "index " << int{c.index};
    EXPECT_EQ(row->typeName, c.typeName) << "index " << int{c.index};
    EXPECT_EQ(std::string(row->unpackerHint.value_or("")), c.hint) << "index " << int{c.index};
    EXPECT_EQ(row->errorlevel, c.errorlevel) << "index " << int{c.index};
  }
}

TEST(TypeIndexOf, ListedCodes) {
  struct Case {
    int code;
    TypeIndex index;
  };
  const Case cases[] = {
      {1, 6},   {2, 1},   {3, 9},   {4, 3},   {8, 0},   {10, 2},   {15, 4}, {22, 25},
      {23, 25}, {24, 25}, {25, 25}, {26, 25}, {46, 25}, {48, 25},  // seven codes for CRUSH
      {49, 29},                                                    // never produced, still UC-SFX
      {52, 26}, {58, 26},  // the "WWP" marks: unbekannt, so the packer identification runs
      {35, 45}, {57, 39},  // indexes without a row
      {34, 44}, {36, 35}, {47, 40}, {59, 42}, {65, 54}, {255, 49},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeIndexOf(static_cast<DetectorCode>(c.code)), c.index) << "code " << c.code;
}

TEST(TypeIndexOf, EveryUnlistedCodeGivesTheUnknownType) {
  for (int code = 0; code < 256; ++code) {
    bool unlisted = code == 0 || (code >= 27 && code <= 33) || (code >= 66 && code <= 254);
    TypeIndex index = TypeIndexOf(static_cast<DetectorCode>(code));
    EXPECT_EQ(index == kTypeIndexUnknown, unlisted) << "code " << code;
  }
}

TEST(TypeIndexOf, OnlyCodes35And57ReachAnIndexWithoutRow) {
  for (int code = 0; code < 256; ++code) {
    bool rowless = FindArchiveType(TypeIndexOf(static_cast<DetectorCode>(code))) == nullptr;
    EXPECT_EQ(rowless, code == 35 || code == 57) << "code " << code;
  }
}

TEST(ArchiveTypeTable, LowerCaseUnbekanntOnlyAt10And26) {
  // The report hands a file to the packer identification only for these rows.
  for (int index = 0; index <= 54; ++index) {
    const ArchiveType* row = FindArchiveType(static_cast<TypeIndex>(index));
    bool unknown = row != nullptr && row->typeName == "unbekannt";
    EXPECT_EQ(unknown, index == 10 || index == 26) << "index " << index;
    if (row) {
      EXPECT_NE(row->typeName, "Unbekannt") << "index " << index;
    }
  }
}

}  // namespace
}  // namespace zarf::internal
