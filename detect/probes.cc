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

// A mark that the file's first bytes hold first at the 1-based position `pos` (or `second`):
// only the bytes up to the mark's last at its furthest place take part.
struct StartMark {
  std::string_view text;
  std::size_t pos;
  std::size_t second = 0;
  constexpr std::size_t reach() const { return (second != 0 ? second : pos) + text.size() - 1; }
};

constexpr StartMark kAin{"AIN", 33};      // offsets 32 to 34
constexpr StartMark kWwp{"WWP", 29};      // offsets 28 to 30, just behind a 28-byte EXE header
constexpr StartMark kArx{"$ARX", 6, 38};  // offsets 5 to 8, or 37 to 40
constexpr StartMark kRsfx{"RSFX", 29};    // offsets 28 to 31, just behind a 28-byte EXE header

// The mark's bytes when `first`, the file's first bytes up to the mark's reach (fewer when the
// file is shorter), holds it first at its place.
std::optional<Basis> MarkIn(const StartMark& mark, std::string_view first) {
  const std::size_t at = Pos(mark.text, first);
  if (at == 0 || (at != mark.pos && at != mark.second)) return std::nullopt;
  return Basis{at - 1, mark.text.size()};
}

// Reads the file's first bytes up to the mark's reach: exactly those, so that a read that fails
// behind them cannot take the mark away. Unreadable bytes hold no mark.
template <const StartMark& mark>
std::optional<Basis> ProbeStart(FileSource& source) {
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return std::nullopt;
  }
  char bytes[mark.reach()];
  std::size_t got = file.ReadCounted(bytes, sizeof bytes);
  file.Close();
  file.TakeError();
  return MarkIn(mark, std::string_view(bytes, got));
}

template <const StartMark& mark>
std::optional<Basis> InHead(std::string_view head) {
  return MarkIn(mark, head.substr(0, mark.reach()));
}

}  // namespace

std::optional<Basis> ProbeAin(FileSource& source) { return ProbeStart<kAin>(source); }
std::optional<Basis> ProbeWwp(FileSource& source) { return ProbeStart<kWwp>(source); }
std::optional<Basis> ProbeArx(FileSource& source) { return ProbeStart<kArx>(source); }
std::optional<Basis> ProbeRsfx(FileSource& source) { return ProbeStart<kRsfx>(source); }
std::optional<Basis> AinInHead(std::string_view head) { return InHead<kAin>(head); }
std::optional<Basis> WwpInHead(std::string_view head) { return InHead<kWwp>(head); }
std::optional<Basis> ArxInHead(std::string_view head) { return InHead<kArx>(head); }
std::optional<Basis> RsfxInHead(std::string_view head) { return InHead<kRsfx>(head); }

std::optional<Basis> DwcInLastBytes(std::string_view last, std::int64_t size) {
  if (last != "DWC") return std::nullopt;
  return Basis{static_cast<std::uint64_t>(size) - last.size(), last.size()};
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
