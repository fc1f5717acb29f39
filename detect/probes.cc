// Probes for marks at fixed offsets of a file's first bytes and in its last three bytes. They
// read the file's own bytes, never those behind an EXE image.
#include "detect/probes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file.h"
#include "common/short_string.h"

namespace zarf::internal {

namespace {

// Reads the first `count` bytes of the file (fewer when it is shorter) and returns the 1-based
// position of the first occurrence of `pattern` in them, 0 when absent or unreadable. `count`
// ends exactly with the pattern's last required byte, so nothing behind it takes part.
template <std::size_t count>
std::size_t FirstBytesPos(FileSource& source, std::string_view pattern) {
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return 0;
  }
  char bytes[count];
  std::size_t got = file.ReadCounted(bytes, count);
  file.Close();
  file.TakeError();
  return Pos(pattern, std::string_view(bytes, got));
}

// The mark of `length` bytes at the 1-based position `pos` of the file's start.
Basis MarkAt(std::size_t pos, std::size_t length) { return {pos - 1, length}; }

}  // namespace

std::optional<Basis> ProbeAin(FileSource& source) {
  constexpr std::size_t kPos = 33;  // offsets 32 to 34
  if (FirstBytesPos<kPos + 2>(source, "AIN") != kPos) return std::nullopt;
  return MarkAt(kPos, 3);
}

std::optional<Basis> ProbeWwp(FileSource& source) {
  constexpr std::size_t kPos = 29;  // offsets 28 to 30, just behind a 28-byte EXE header
  if (FirstBytesPos<kPos + 2>(source, "WWP") != kPos) return std::nullopt;
  return MarkAt(kPos, 3);
}

std::optional<Basis> ProbeArx(FileSource& source) {
  constexpr std::size_t kFirstPos = 6;    // offsets 5 to 8
  constexpr std::size_t kSecondPos = 38;  // offsets 37 to 40
  std::size_t pos = FirstBytesPos<kSecondPos + 3>(source, "$ARX");
  if (pos != kFirstPos && pos != kSecondPos) return std::nullopt;
  return MarkAt(pos, 4);
}

std::optional<Basis> ProbeRsfx(FileSource& source) {
  constexpr std::size_t kPos = 29;  // offsets 28 to 31, just behind a 28-byte EXE header
  if (FirstBytesPos<kPos + 3>(source, "RSFX") != kPos) return std::nullopt;
  return MarkAt(kPos, 4);
}

std::optional<Basis> ProbeDwc(FileSource& source) {
  constexpr std::string_view kMark = "DWC";
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return std::nullopt;
  }
  char bytes[kMark.size()] = {};
  std::size_t got = 0;
  std::int64_t size = file.Size();
  if (size >= static_cast<std::int64_t>(kMark.size())) {
    file.Seek(size - static_cast<std::int64_t>(kMark.size()));
    got = file.ReadCounted(bytes, sizeof bytes);
  }
  file.Close();
  file.TakeError();
  if (std::string_view(bytes, got) != kMark) return std::nullopt;
  return Basis{static_cast<std::uint64_t>(size) - kMark.size(), kMark.size()};
}

}  // namespace zarf::internal
