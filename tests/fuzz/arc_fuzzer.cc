// Fuzz target: the ARC reader over the input (every member listed and read into a bounded
// buffer), and ARC's decoders straight on the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archives/decoders.h"
#include "archives/members.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  std::vector<std::uint8_t> out(1 << 16);
  if (auto reader = zarf::archives::OpenArc(in)) {
    while (reader->Next()) reader->Read(out);
  }
  zarf::archives::UnRle90(in, out);
  zarf::archives::Unsqueeze(in, out);
  zarf::archives::UnCrunch5(in, out);
  zarf::archives::UnCrunch6(in, out);
  zarf::archives::UnCrunch7(in, out);
  zarf::archives::UnCrunch(in, out);
  zarf::archives::UnSquash(in, out);
  return 0;
}
