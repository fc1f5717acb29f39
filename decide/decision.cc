// The decision: the classifier's verdict, the EXE mark, then the hand-off of plain EXE files to
// the EXE packer identification.
#include "decide/decision.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "common/file.h"
#include "detect/classifier.h"
#include "detect/exe_header.h"
#include "exepack/exe_packer.h"

namespace zarf::internal {

namespace {

// The header read of the EXE hand-off.
constexpr FatalSite kSiteReadExeHeader = {0x0001, 0x0128};

// The part of `basis` that lies in a file of `size` bytes: a test near the end matches the
// sample's 00 cells past it, which are no bytes of the file. Absent when none is left.
std::optional<Basis> WithinFile(const Basis& basis, std::int64_t size) {
  const auto end = static_cast<std::uint64_t>(size);
  if (basis.offset >= end) return std::nullopt;
  return Basis{basis.offset, std::min(basis.length, end - basis.offset)};
}

}  // namespace

Report BuildReport(FileContext& context) {
  Report report;
  Result& result = report.result;

  Detection detection = ClassifyArchive(context);
  // A signature that names no type keeps the report's starting values: unknown, by a capital U.
  result.untyped = detection.archive == kNoType;
  result.archive = detection.archive.value_or(Archive::kUnknown);
  result.errorlevel = static_cast<int>(result.archive);
  result.signature = detection.signature;

  // Every file is asked, whatever its type; a missing one has no EXE image.
  result.exe = ExeImageOf(context).HasImage();
  bool typed = result.archive != Archive::kUnknown && result.archive != Archive::kNotFound;
  result.sfx = typed && result.exe;
  if (typed) result.offset = static_cast<std::uint64_t>(detection.start);
  // The evidence is the verdict's: a probe that decided no type (an untyped signature, an EXE
  // packer's mark) leaves none.
  if (typed && detection.basis) result.basis = WithinFile(*detection.basis, context.fileSize);

  // Only a plain EXE of the table's unrecognised type goes on to the packer identification; a
  // file left at the starting values does not.
  if (result.archive == Archive::kUnknown && !result.untyped && result.exe) {
    if (const ShortString<>* head = HeadOf(context)) {
      // The header's bytes as their own read gives them: the first 28, or all there are.
      if (head->size() >= kExeHeaderSize) {
        PackerReport packer = IdentifyExePacker(
            DecodeExeHeader(reinterpret_cast<const unsigned char*>(head->view().data())),
            context.source);
        result.packer = std::move(packer.findings);
        report.stop = packer.stop;
      }
      return report;
    }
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

}  // namespace zarf::internal
