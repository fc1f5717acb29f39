// Fuzz target: the ZOO reader over the input (every member listed and read into a bounded
// buffer), and ZOO's decoders (LZW, -lh5-) straight on the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archives/decoders.h"
#include "archives/members.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  std::vector<std::uint8_t> out(1 << 16);
  if (auto reader = zarf::archives::OpenZoo(in)) {
    while (reader->Next()) reader->Read(out);
  }
  zarf::archives::UnZooLzw(in, out);
  zarf::archives::UnLh5(in, out);
  return 0;
}
