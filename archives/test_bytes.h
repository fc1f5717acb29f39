// The archives tests' fixture reading. Internal to the tests.
#ifndef ZARF_ARCHIVES_TEST_BYTES_H_
#define ZARF_ARCHIVES_TEST_BYTES_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zarf::archives::testing {

/// The bytes of tests/fixtures/dos/<name> (empty when it cannot be read; the tests then fail on
/// their expected sizes).
inline std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(ZARF_SOURCE_DIR) + "/tests/fixtures/dos/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zarf::archives::testing

#endif  // ZARF_ARCHIVES_TEST_BYTES_H_
