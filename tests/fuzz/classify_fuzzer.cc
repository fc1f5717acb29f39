// Fuzz target: the whole classification of one file, probes and block scan included.
#include <cstddef>
#include <cstdint>

#include "common/file.h"
#include "detect/classifier.h"
#include "detect/header_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::internal::MemorySource source({data, size});
  zarf::internal::FileContext context(source, "fuzz.bin");
  zarf::internal::ClassifyArchive(context);
  return 0;
}
