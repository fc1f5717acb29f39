// The files the library is checked over: the real archives of tests/samples and the crafted
// seeds of the report fuzzer (every signature, SFX archives, packer headers, near misses); and
// crafted programs with a new-executable header.
#ifndef ZARF_TESTS_FIXTURE_FILES_H_
#define ZARF_TESTS_FIXTURE_FILES_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarf::testing {

/// Paths of the fixture files, sorted.
inline std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* folder :
       {ZARF_SOURCE_DIR "/tests/samples", ZARF_SOURCE_DIR "/tests/fuzz/corpus/report_fuzzer"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename() != "README.md") {
        files.push_back(entry.path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A DOS EXE of one 512-byte page whose relocation table offset (18) is `relocations` and whose
// double word at 3C points to `at`, where `header` lies.
inline std::string Program(std::string_view header, std::uint16_t relocations = 0x40,
                           std::uint32_t at = 0x80) {
  std::string exe = "MZ" + std::string("\x00\x00\x01\x00\x00\x00\x04\x00", 8);
  exe.resize(0x40, '\0');
  exe[0x18] = static_cast<char>(relocations & 0xFF);
  exe[0x19] = static_cast<char>(relocations >> 8);
  for (int i = 0; i < 4; ++i) exe[0x3C + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
  exe.resize(600, '\0');
  if (at + header.size() <= exe.size()) exe.replace(at, header.size(), header);
  return exe;
}

// "PE" 00 00, a 20-byte file header, then the optional header's magic.
inline std::string PeHeader(std::uint16_t magic) {
  std::string header = std::string("PE\0\0", 4) + std::string(20, '\0');
  header += static_cast<char>(magic & 0xFF);
  header += static_cast<char>(magic >> 8);
  return header;
}

}  // namespace zarf::testing

#endif  // ZARF_TESTS_FIXTURE_FILES_H_
