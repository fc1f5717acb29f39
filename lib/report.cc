// The report: the line naming the file's type, its EXE mark and an unpacker, then the hand-off
// of plain EXE files to the EXE packer identification; and its rendering.
#include "lib/report.h"

#include <cstddef>
#include <string_view>

#include "common/file.h"
#include "common/format.h"
#include "detect/classifier.h"
#include "detect/exe_header.h"
#include "exepack/exe_packer.h"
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

// The header read of the EXE hand-off.
constexpr FatalSite kSiteReadExeHeader = {0x0001, 0x0128};

}  // namespace

Report BuildReport(FileContext& context) {
  Report report;
  Result& result = report.result;

  Detection detection = ClassifyArchive(context);
  // A signature that names no type keeps the report's starting values: unknown, by a capital U.
  result.untyped = detection.archive == kNoType;
  result.archive = detection.archive.value_or(Archive::kUnknown);
  result.errorlevel = static_cast<int>(result.archive);
  result.basis = detection.basis;
  result.signature = detection.signature;

  // Every file is asked, whatever its type; a missing one has no EXE image.
  result.exe = HasExeImage(context.source);
  bool typed = result.archive != Archive::kUnknown && result.archive != Archive::kNotFound;
  result.sfx = typed && result.exe;
  if (typed) result.offset = static_cast<std::uint64_t>(detection.start);

  // Only a plain EXE of the table's unrecognised type goes on to the packer identification; a
  // file left at the starting values does not.
  if (result.archive == Archive::kUnknown && !result.untyped && result.exe) {
    ReadOnlyFile file(context.source);
    if (file.Open()) {
      unsigned char bytes[kExeHeaderSize] = {};
      std::size_t got = file.ReadCounted(bytes, sizeof bytes);  // a short read is no failure
      if (file.TakeError() != kIoOk) {
        report.stop = FatalStop{kFatalReadError, kSiteReadExeHeader};
        return report;
      }
      file.Close();
      file.TakeError();  // a failed close changes nothing here
      if (got == kExeHeaderSize) {
        PackerReport packer = IdentifyExePacker(DecodeExeHeader(bytes), context.source);
        result.packer = std::move(packer.findings);
        report.stop = packer.stop;
      }
    }
  }
  return report;
}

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
