// Start-up: process set-up, the banner texts, then the usage screen or the report.
#include "driver/program.h"

#include <string>

#include "driver/descramble.h"
#include "driver/report.h"
#include "driver/usage.h"
#include "platform/process.h"

namespace zarf {

void RunProgram(int argc, char** argv) {
  StartProcess();
  CreditText = DescrambleConst(ScrambledCredit);
  VersionText = DescrambleConst(ScrambledVersion);
  if (argc != 2) ShowUsage();  // argv[0] is the program itself
  ReportArchiveType(std::string(argv[1]));
}

}  // namespace zarf
