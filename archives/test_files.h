// The DOS archive fixtures and their members' expected bytes, for the readers' tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace zarf::dos::test
