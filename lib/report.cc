// The report's rendering: the line naming the file's type, its EXE mark and an unpacker.
#include "lib/report.h"

#include <cstddef>
#include <string_view>

#include "common/format.h"
#include "lib/text.h"

namespace zarf::internal {

namespace {

// The report line: the file name, the type name, two spaces, the EXE mark; CR LF LF; then the
// unpacker hint between a leading and a trailing space. "Benötigter" carries the Windows-1252 ö.
constexpr std::string_view kReportPattern =
    " Archiv \"%s\" ist vom Type: %s  %s\r\n\n Ben\xF6tigter Entpacker z.B.: %s ";
static_assert(kReportPattern.size() == 67);
static_assert(kReportPattern.find("%s") == kReportNameAt);  // the name is the first value

constexpr std::string_view kExeMark = " -EXEDATEI";

}  // namespace

std::string ReportLine(const Result& result, std::string_view name) {
  std::string_view exe_mark = result.exe ? kExeMark : std::string_view();
  // The whole name goes into the line, however long.
  const FormatArg args[] = {TextArg(name), TextArg(TypeNameOf(result).german), TextArg(exe_mark),
                            TextArg(Describe(result.archive).unpacker.german)};
  std::string line;
  FormatText(line, kReportPattern, args);
  return line;
}

}  // namespace zarf::internal

namespace zarf {

std::string Report(const Result& result, std::string_view name) {
  std::string text = internal::ReportLine(result, name);
  text += "\r\n";
  for (const std::string& line : internal::PackerLines(result.packer, Language::kGerman)) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace zarf
