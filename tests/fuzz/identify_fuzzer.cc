// Fuzz target: the library over bytes in memory. Besides the sanitizers it checks that a reader
// delivering a few bytes per call gives the same result, and what every result holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "zarf/zarf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  // The first byte picks the name, so the extension rows are reached too.
  static constexpr const char* kNames[] = {"FILE.BIN", "FILE.ARX", "FILE.CPZ", "FILE.LBR",
                                           "FILE.EXE", "FILE.MAR", "FILE.ACB", "NAME"};
  const char* name = kNames[size > 0 ? data[0] % std::size(kNames) : 0];
  zarf::Result result = zarf::Identify(bytes, name);

  bool type_code = (result.errorlevel >= 1 && result.errorlevel <= 48) || result.errorlevel == 200;
  if (!type_code || result.state != zarf::FileState::kRead) std::abort();
  if (static_cast<int>(result.archive) != result.errorlevel) std::abort();
  const std::string report = zarf::Report(result, name);
  if (!report.ends_with("\r\n") ||
      zarf::PackerTexts(result, zarf::Language::kEnglish).size() < result.packer.size()) {
    std::abort();
  }
  // Only a type found in an EXE sits behind its image, and its basis lies there too.
  if (result.offset != 0 && !result.sfx) std::abort();
  if (result.offset != 0 && (!result.basis || result.basis->offset < result.offset)) std::abort();

  zarf::Reader reader;
  reader.size = size;
  reader.readAt = [&](std::uint64_t offset, void* buffer, std::size_t count, int&) {
    if (offset >= size) return std::int64_t{0};
    std::size_t n = std::min<std::size_t>({count, 7, size - offset});
    std::memcpy(buffer, data + offset, n);
    return static_cast<std::int64_t>(n);
  };
  zarf::Result again = zarf::Identify(reader, name);
  if (again != result) std::abort();
  return 0;
}
