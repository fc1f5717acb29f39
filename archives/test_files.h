// The DOS archive fixtures and their members' expected bytes, for the readers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archives/dos_member.h"

namespace zarf::dos::test {

inline std::vector<std::uint8_t> Fixture(const std::string& path) {
  std::ifstream in(std::string(ZARF_SOURCE_DIR) + "/tests/fixtures/dos/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// tests/fixtures/dos/members/NAME: what every archive's member NAME holds.
inline std::vector<std::uint8_t> Member(const std::string& name) {
  return Fixture("members/" + name);
}

// 1994-06-15 12:34:56 UTC, the time every member was stored with.
inline constexpr std::int64_t kMemberTime = 771683696;

// The member Next gave last, read into a buffer with room to spare, expecting the status want.
template <typename Reader>
std::vector<std::uint8_t> ReadAll(Reader& reader, const MemberHeader& m, ReadStatus want) {
  std::vector<std::uint8_t> out(m.size + 16);
  const ReadResult r = reader.Read(out);
  EXPECT_EQ(r.status, want) << m.name;
  out.resize(r.bytes);
  return out;
}

}  // namespace zarf::dos::test
