// The ARJ reader on any bytes: found (also behind a stub), listed, and every member read into a
// bounded buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archives/arj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto at = zarf::dos::FindArj(bytes);
  if (!at) return 0;
  zarf::dos::ArjReader reader(bytes.subspan(*at));
  static std::array<std::uint8_t, 1 << 20> out;
  // Each Next consumes a header, so the listing ends; the cap only keeps a run short.
  for (int i = 0; i < 1000; ++i) {
    const auto member = reader.Next();
    if (!member) break;
    const auto result = reader.Read(out);
    if (result.bytes > out.size() || result.bytes > member->size) __builtin_trap();
  }
  return 0;
}
