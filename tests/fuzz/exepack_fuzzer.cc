// Fuzz target: the EXE packer identification of one file, whose first 28 bytes are its header.
#include <cstddef>
#include <cstdint>

#include "common/file.h"
#include "detect/exe_header.h"
#include "exepack/exe_packer.h"
#include "lib/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The report hands only files whose whole header it read.
  if (size < zarf::internal::kExeHeaderSize) return 0;
  zarf::internal::MemorySource source({data, size});
  zarf::internal::ExeHeader header = zarf::internal::DecodeExeHeader(data);
  zarf::internal::PackerReport report = zarf::internal::IdentifyExePacker(header, source);
  zarf::internal::PackerLines(report.findings, zarf::Language::kGerman);
  zarf::internal::PackerLines(report.findings, zarf::Language::kEnglish);
  return 0;
}
