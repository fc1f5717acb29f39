// Fuzz target: ZIP's old methods straight on the input: shrink, reduce of each factor, and
// implode with each of its flag combinations.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archives/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  std::vector<std::uint8_t> out(1 << 16);
  zarf::archives::Unshrink(in, out);
  for (int factor = 1; factor <= 4; ++factor) zarf::archives::Unreduce(in, out, factor);
  for (const std::uint16_t flags : {0, 2, 4, 6}) zarf::archives::Explode(in, out, flags);
  return 0;
}
