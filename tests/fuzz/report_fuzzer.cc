// Fuzz target: the whole report of one file (classification, report line, EXE packer lines).
// Besides the sanitizers it checks what every report holds: a type's exit code, and output that
// is the report line followed by whole lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "detect/header_sample.h"
#include "driver/report.h"
#include "platform/console.h"
#include "tests/fuzz/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::fuzz::MemFile file(data, size);
  // Each run of the program starts with an all-00 sample; so does each input here.
  zarf::HeaderSample = {};
  zarf::SfxFlag = false;
  int errorlevel = zarf::WriteArchiveReport(file.name());
  bool type_code = (errorlevel >= 1 && errorlevel <= 48) || errorlevel == 200;
  if (!type_code) std::abort();  // the file exists, so it is never 210 either

  std::string_view out = zarf::ConsolePending();
  const std::string head = " Archiv \"" + file.name() + "\" ist vom Type: ";
  constexpr std::string_view kSecondLine = "\r\n\n Ben\xF6tigter Entpacker z.B.: ";
  if (!out.starts_with(head) || out.find(kSecondLine) == std::string_view::npos ||
      out.find(" \r\n") == std::string_view::npos || !out.ends_with("\r\n")) {
    std::abort();
  }
  zarf::ConsoleDiscard();
  return 0;
}
