// Fuzz target: the whole classification of one file, probes and block scan included.
#include <cstddef>
#include <cstdint>

#include "detect/classifier.h"
#include "detect/header_sample.h"
#include "tests/fuzz/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::fuzz::MemFile file(data, size);
  // Each run of the program starts with an all-00 sample; so does each input here.
  zarf::HeaderSample = {};
  zarf::SfxFlag = false;
  zarf::ClassifyArchive(file.name());
  return 0;
}
