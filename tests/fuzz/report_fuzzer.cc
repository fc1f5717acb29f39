// Fuzz target: the whole report of one file (classification, report line, EXE packer lines).
// Besides the sanitizers it checks what every report holds: a type's exit code, output that is
// the report line followed by whole lines, and the same report whether the file is reopened by
// name for every routine (the program), read from one descriptor or from memory (the library).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/file.h"
#include "decide/decision.h"
#include "detect/header_sample.h"
#include "platform/file_posix.h"
#include "tests/fuzz/mem_file.h"
#include "zarf/zarf.h"

namespace {

zarf::internal::Report ReportOn(zarf::internal::FileSource& source, const std::string& name) {
  zarf::internal::FileContext context(source, name);
  return zarf::internal::BuildReport(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::fuzz::MemFile file(data, size);
  zarf::internal::PathSource by_name(file.name());
  zarf::internal::Report report = ReportOn(by_name, file.name());
  int errorlevel = report.result.errorlevel;
  bool type_code = (errorlevel >= 1 && errorlevel <= 48) || errorlevel == 200;
  if (!type_code || report.stop) std::abort();  // the file exists and reads, so never 210
  std::string out = zarf::Report(report.result, file.name());
  const std::string head = " Archiv \"" + file.name() + "\" ist vom Type: ";
  constexpr std::string_view kSecondLine = "\r\n\n Ben\xF6tigter Entpacker z.B.: ";
  if (!out.starts_with(head) || out.find(kSecondLine) == std::string::npos ||
      out.find(" \r\n") == std::string::npos || !out.ends_with("\r\n")) {
    std::abort();
  }

  zarf::Result one_open = zarf::Identify(file.name());
  if (one_open != report.result || zarf::Report(one_open, file.name()) != out) std::abort();
  zarf::internal::MemorySource in_memory({data, size});
  zarf::internal::Report same = ReportOn(in_memory, file.name());
  if (same.result != report.result) std::abort();
  return 0;
}
