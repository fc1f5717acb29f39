// The result report: the line naming the file's type, its EXE mark and an unpacker, then the
// hand-off of plain EXE files to the EXE packer identification.
#include "driver/report.h"

#include <cstddef>
#include <string_view>

#include "common/file.h"
#include "common/format.h"
#include "detect/classifier.h"
#include "detect/exe_header.h"

namespace zarf::internal {

namespace {

// The report line: the file name, the type name, two spaces, the EXE mark; CR LF LF; then the
// unpacker hint between a leading and a trailing space. "Benötigter" carries the Windows-1252 ö.
constexpr std::string_view kReportPattern =
    " Archiv \"%s\" ist vom Type: %s  %s\r\n\n Ben\xF6tigter Entpacker z.B.: %s ";
static_assert(kReportPattern.size() == 67);

constexpr std::string_view kStartTypeName = "Unbekannt";  // capital U: no row was found
constexpr std::string_view kStartHint = "Keiner oder Unbekannt";
constexpr std::string_view kUnknownTypeName = "unbekannt";  // the table's own name, small u
constexpr std::string_view kExeMark = " -EXEDATEI";

// The header read of the EXE hand-off.
constexpr FatalSite kSiteReadExeHeader = {0x0001, 0x0128};

}  // namespace

Report BuildReport(FileContext& context) {
  Report report;
  report.typeName = kStartTypeName;
  report.unpackerHint = kStartHint;
  report.errorlevel = kExitUnknown;

  report.detectorCode = ClassifyArchive(context);
  report.typeIndex = TypeIndexOf(report.detectorCode);
  if (const ArchiveType* row = FindArchiveType(report.typeIndex)) {
    report.typeName = row->typeName;
    report.errorlevel = row->errorlevel;
    if (row->unpackerHint) report.unpackerHint = *row->unpackerHint;
  }

  // Every file is asked, whatever its type; a missing one has no EXE image.
  report.exeMark = HasExeImage(context.source);
  std::string_view exeMark = report.exeMark ? kExeMark : std::string_view();

  // The whole name goes into the line, however long.
  const FormatArg args[] = {TextArg(context.name), TextArg(report.typeName), TextArg(exeMark),
                            TextArg(report.unpackerHint)};
  FormatText(report.line, kReportPattern, args);
  report.nameAt = kReportPattern.find("%s");  // the name is the first value, put in whole
  report.nameLength = context.name.size();

  // Only a plain EXE of the table's unrecognised type goes on to the packer identification; a
  // file left at the starting "Unbekannt" does not.
  if (report.typeName == kUnknownTypeName && report.exeMark) {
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
        report.packerRan = true;
        report.packer = IdentifyExePacker(DecodeExeHeader(bytes), context.source);
        report.stop = report.packer.stop;
      }
    }
  }
  return report;
}

std::string ReportText(const Report& report) {
  std::string text = report.line;
  text += "\r\n";
  for (std::string_view line : PackerLines(report.packer)) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace zarf::internal
