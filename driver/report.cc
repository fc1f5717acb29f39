// Placeholder until the report is built.
#include "driver/report.h"

#include "common/exit_codes.h"
#include "detect/classifier.h"
#include "platform/process.h"

namespace zarf {

TypeIndex MapDetectorCode(const std::string& name) {
  ClassifyArchive(name);
  return 10;
}

void ReportArchiveType(const std::string& name) {
  MapDetectorCode(name);
  ExitProgram(kExitUnknown);
}

}  // namespace zarf
