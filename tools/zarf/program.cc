// Start-up: process set-up, the banner texts, then the usage screen or the report.
#include "tools/zarf/program.h"

#include <string>
#include <string_view>

#include "decide/decision.h"
#include "detect/header_sample.h"
#include "lib/report.h"
#include "lib/text.h"
#include "platform/console.h"
#include "platform/file_posix.h"
#include "platform/process.h"
#include "tools/zarf/descramble.h"
#include "tools/zarf/usage.h"

namespace zarf::internal {

int WriteArchiveReport(const std::string& name) {
  PathSource source(name);
  FileContext context{source, name};
  Report report = BuildReport(context);
  // The name is shown as the user's bytes, the rest of the line as the program's text.
  std::string line = ReportLine(report.result, name);
  std::string_view reportLine = line;
  ConsoleWrite(reportLine.substr(0, kReportNameAt));
  ConsoleWriteName(reportLine.substr(kReportNameAt, name.size()));
  ConsoleWriteLine(reportLine.substr(kReportNameAt + name.size()));
  for (std::string_view packer_line : PackerLines(report.result.packer, Language::kGerman)) {
    ConsoleWriteLine(packer_line);
  }
  if (report.stop) FatalError(report.stop->number, report.stop->site);
  return report.result.errorlevel;
}

void RunProgram(int argc, char** argv) {
  StartProcess();
  CreditText = DescrambleConst(ScrambledCredit);
  VersionText = DescrambleConst(ScrambledVersion);
  if (argc != 2) ShowUsage();  // argv[0] is the program itself
  ExitProgram(WriteArchiveReport(std::string(argv[1])));
}

}  // namespace zarf::internal
