// Tests of the type indexes and the map from detector codes to them.
#include "lib/archive_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zarf::internal {
namespace {

constexpr int kIndexLimit = 256;  // every value a TypeIndex can hold

bool IsNoEntryIndex(int index) { return index == 5 || index == 11 || index == 39 || index == 45; }

TEST(ArchiveTypeTable, RowsExistForEveryIndexUpTo54ButTheFourWithoutEntry) {
  for (int index = 0; index < kIndexLimit; ++index) {
    bool expected = index <= 54 && !IsNoEntryIndex(index);
    EXPECT_EQ(FindArchiveType(static_cast<TypeIndex>(index)).has_value(), expected)
        << "index " << index;
  }
}

TEST(ArchiveTypeTable, EachArchiveExitCodeBelongsToExactlyOneRow) {
  std::multiset<int> codes;
  for (int index = 0; index < kIndexLimit; ++index)
    if (std::optional<Archive> row = FindArchiveType(static_cast<TypeIndex>(index)))
      codes.insert(static_cast<int>(*row));
  for (int code = 1; code <= 48; ++code) EXPECT_EQ(codes.count(code), 1u) << "exit code " << code;
  // The rest are the two "unbekannt" rows and the missing file.
  EXPECT_EQ(codes.count(200), 2u);
  EXPECT_EQ(codes.count(210), 1u);
  EXPECT_EQ(codes.size(), 48u + 3u);
}

TEST(ArchiveTypeTable, IndexesAndTypes) {
  struct Case {
    TypeIndex index;
    Archive archive;
  };
  const Case cases[] = {
      {0, Archive::kArj},  // index and exit code differ
      {3, Archive::kLzh},       {6, Archive::kArc},      {13, Archive::kPak},
      {38, Archive::kX1},       {42, Archive::kX1Tgz},   {14, Archive::kSqwez},
      {10, Archive::kUnknown},  {26, Archive::kUnknown},  // the unrecognised type twice
      {49, Archive::kNotFound}, {28, Archive::kResof},   {54, Archive::kSpl},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindArchiveType(c.index), c.archive) << "index " << int{c.index};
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
    bool rowless = !FindArchiveType(TypeIndexOf(static_cast<DetectorCode>(code)));
    EXPECT_EQ(rowless, code == 35 || code == 57) << "code " << code;
  }
}

}  // namespace
}  // namespace zarf::internal
