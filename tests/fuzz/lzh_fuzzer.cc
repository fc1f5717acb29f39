// The LZH reader over liblhasa on any bytes: listed, and every member read into a bounded
// buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archives/lzh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::dos::LzhReader reader(std::span<const std::uint8_t>(data, size));
  static std::array<std::uint8_t, 1 << 20> out;
  for (int i = 0; i < 1000; ++i) {
    const auto member = reader.Next();
    if (!member) break;
    const auto result = reader.Read(out);
    if (result.bytes > out.size() || result.bytes > member->size) __builtin_trap();
  }
  return 0;
}
