// The scan over chained block headers marked 1A. Records are read back to back, 29 bytes each;
// the file is read in large blocks and the records are walked in memory.
#include "detect/block_scan.h"

#include <cstdint>
#include <memory>

#include "common/file.h"
#include "detect/exe_header.h"

namespace zarf::internal {

namespace {

constexpr std::size_t kBlockSize = kArcRecordsPerRead * kArcBlockHeaderSize;

// The type that one record with the marker gives, and whether the scan goes on after it.
struct RecordVerdict {
  Archive archive;
  bool go_on;
};

RecordVerdict JudgeRecord(std::uint8_t method) {
  // The order of the tests is that of the format family: below 10 the chain goes on; then 72
  // and above, then exactly 20, then the rest.
  if (ArcChainGoesOn({kArcMarker, method})) return {Archive::kArc, true};
  if (method >= kArcFirstHyperMethod) return {Archive::kHyper, false};
  if (method == kArcPlusMethod) return {Archive::kArcPlus, false};
  return {Archive::kPak, false};
}

}  // namespace

ArcBlockHeader DecodeArcBlockHeader(const unsigned char* bytes) {
  return {bytes[kArcMarkerOffset], bytes[kArcMethodOffset]};
}

Detection ScanArcBlocks(FileSource& source) {
  return ScanArcBlocksFrom(source, ExeImageStart(source), nullptr);
}

Detection ScanArcBlocksFrom(FileSource& source, std::int64_t start, const ShortString<>* head) {
  // Most files have no marked first record, which the first bytes show without the scan's own
  // read: under 29 bytes there is no record, and an unmarked one ends the scan.
  if (head != nullptr && start == 0 &&
      (head->size() < kArcBlockHeaderSize ||
       static_cast<unsigned char>(head->view()[kArcMarkerOffset]) != kArcMarker)) {
    return {};
  }
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return {};
  }
  if (start != 0) file.Seek(start);

  // Each block holds whole records; a block that comes back short ends at the end of the file
  // or at a failed read, and its last, partial record (if any) ends the scan unexamined, as a
  // short 29-byte read would.
  Detection detection;
  detection.start = start;
  auto record_at = static_cast<std::uint64_t>(start);  // the file offset of block[0]
  // The first read fits on the stack; only a chain that runs past it takes the large block.
  unsigned char first[kArcFirstReadRecords * kArcBlockHeaderSize];
  std::unique_ptr<unsigned char[]> large;
  unsigned char* block = first;
  std::size_t want = sizeof first;
  bool go_on = true;
  while (go_on) {
    std::size_t got = file.ReadCounted(block, want);
    std::size_t records = got / kArcBlockHeaderSize;
    for (std::size_t i = 0; i < records && go_on; ++i) {
      ArcBlockHeader header = DecodeArcBlockHeader(&block[i * kArcBlockHeaderSize]);
      if (header.marker != kArcMarker) {
        go_on = false;
        break;
      }
      RecordVerdict verdict = JudgeRecord(header.method);
      detection.archive = verdict.archive;
      detection.basis = Basis{record_at + i * kArcBlockHeaderSize, kArcMethodOffset + 1};
      go_on = verdict.go_on;
    }
    record_at += got;
    if (got < want) go_on = false;
    if (go_on && !large) {
      large.reset(new unsigned char[kBlockSize]);  // left uninitialised: the reads fill it
      block = large.get();
      want = kBlockSize;
    }
  }
  file.Close();
  file.TakeError();
  return detection;
}

}  // namespace zarf::internal
