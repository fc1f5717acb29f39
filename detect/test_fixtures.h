// Fixture builders shared by the detection tests: sample bytes placed at 1-based positions, EXE
// headers, paths longer than 255 bytes, and the runs of a routine through each file source.
#ifndef ZARF_DETECT_TEST_FIXTURES_H_
#define ZARF_DETECT_TEST_FIXTURES_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/file.h"
#include "detect/classifier.h"
#include "platform/file_posix.h"
#include "tests/test_util.h"

namespace zarf::testing {

/// Runs `routine` on the file `name` as the program reads it (reopened by name for every
/// routine) and, when it opens, as the library does (one descriptor); the two must agree.
template <class Routine>
auto OnFile(const std::string& name, Routine routine) {
  internal::PathSource by_name(name);
  auto answer = routine(static_cast<internal::FileSource&>(by_name));
  internal::DescriptorSource one;
  int err = 0;
  if (one.OpenPath(name, err) == internal::kIoOk) {
    EXPECT_EQ(routine(static_cast<internal::FileSource&>(one)), answer) << name << ", one open";
  }
  return answer;
}

/// The classification of the file `name` with its basis, through both sources.
inline internal::Detection Detect(const std::string& name) {
  return OnFile(name, [&](internal::FileSource& source) {
    internal::FileContext context{source, name};
    return internal::ClassifyArchive(context);
  });
}

/// What a detection says, as the detection tests compare it: the verdict, and whether a test
/// decided (recorded the bytes it looked at). kUnknown comes both ways: from nothing that matched,
/// and from WWPACK's marks, which leave an EXE to the packer identification.
struct Outcome {
  constexpr Outcome(internal::Verdict verdict, bool decided_by_a_test = true)
      : archive(verdict), decided(decided_by_a_test) {}
  constexpr Outcome(Archive archive_found) : archive(archive_found) {}
  internal::Verdict archive;
  bool decided = true;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << (outcome.archive ? std::to_string(static_cast<int>(*outcome.archive)) : "no type")
         << (outcome.decided ? ", decided" : ", nothing decided");
  }
};
inline constexpr Outcome kNothing{Archive::kUnknown, false};  // no test decided
inline constexpr Outcome kWwpMark{Archive::kUnknown};         // a WWPACK mark decided
inline constexpr Outcome kUntyped{internal::kNoType};         // a signature without a type

inline Outcome OutcomeOf(const internal::Detection& detection) {
  return {detection.archive, detection.basis.has_value()};
}

/// The outcome of the file `name`, through both sources.
inline Outcome Classify(const std::string& name) { return OutcomeOf(Detect(name)); }

/// `size` bytes of `fill` (an 'x' background matches no signature, trailer or probe).
inline std::string Filled(std::size_t size, char fill = 'x') { return std::string(size, fill); }

/// `base` with `bytes` written over it from the 1-based position `pos`, grown if need be.
inline std::string Put(std::string base, std::size_t pos, std::string_view bytes) {
  if (base.size() < pos - 1 + bytes.size()) base.resize(pos - 1 + bytes.size(), 'x');
  base.replace(pos - 1, bytes.size(), bytes);
  return base;
}

/// The 28 bytes of an EXE header with the given page words; the other words are 0.
inline std::string ExeHeaderBytes(std::uint16_t lastPageBytes, std::uint16_t pageCount,
                                  std::string_view signature = "MZ") {
  std::string h(28, '\0');
  h.replace(0, 2, signature);
  h[2] = static_cast<char>(lastPageBytes & 0xFF);
  h[3] = static_cast<char>(lastPageBytes >> 8);
  h[4] = static_cast<char>(pageCount & 0xFF);
  h[5] = static_cast<char>(pageCount >> 8);
  return h;
}

/// An EXE whose load image is the first `image_pages` full pages of 512 bytes (filled with 00
/// behind the header), followed by `behind`.
inline std::string SfxBytes(std::uint16_t image_pages, std::string_view behind) {
  std::string exe = ExeHeaderBytes(0, image_pages);
  exe.resize(std::size_t{image_pages} * 512, '\0');
  return exe + std::string(behind);
}

/// Writes `bytes` to `file_name` below nested folders of 60-character names, so that the whole
/// path is longer than `min_length` bytes; returns the path.
inline std::string WriteAtLongPath(const ScratchDir& dir, std::string_view file_name,
                                   std::string_view bytes, std::size_t min_length = 300) {
  std::string path = dir.path();
  std::string relative;
  while (path.size() + 1 + file_name.size() <= min_length) {
    std::string part(60, 'd');
    part[0] = static_cast<char>('a' + relative.size() % 26);
    path += "/" + part;
    relative += "/" + part;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error("mkdir failed");
    }
  }
  return dir.Write(relative.substr(1) + "/" + std::string(file_name), bytes);
}

}  // namespace zarf::testing

#endif  // ZARF_DETECT_TEST_FIXTURES_H_
