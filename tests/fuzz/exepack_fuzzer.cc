// Fuzz target: the EXE packer identification of one file, whose first 28 bytes are its header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detect/exe_header.h"
#include "exepack/exe_packer.h"
#include "platform/console.h"
#include "tests/fuzz/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The report hands only files whose whole header it read.
  if (size < zarf::kExeHeaderSize) return 0;
  zarf::fuzz::MemFile file(data, size);
  zarf::ExeHeader header = zarf::DecodeExeHeader(data);
  zarf::IdentifyExePacker(header, file.name());
  zarf::ConsoleDiscard();
  return 0;
}
