// The files the library is checked over: the real archives of tests/samples and the crafted
// seeds of the report fuzzer (every signature, SFX archives, packer headers, near misses).
#ifndef ZARF_TESTS_FIXTURE_FILES_H_
#define ZARF_TESTS_FIXTURE_FILES_H_

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zarf::testing {

/// Paths of the fixture files, sorted.
inline std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* folder : {ZARF_SOURCE_DIR "/tests/samples", ZARF_SOURCE_DIR "/tests/fuzz/corpus/report_fuzzer"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename() != "README.md") {
        files.push_back(entry.path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace zarf::testing

#endif  // ZARF_TESTS_FIXTURE_FILES_H_
