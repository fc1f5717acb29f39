// The scan over chained 29-byte block headers marked 1A (the Arc family).
#ifndef ZARF_DETECT_BLOCK_SCAN_H_
#define ZARF_DETECT_BLOCK_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "common/file.h"
#include "common/short_string.h"
#include "detect/detection.h"

namespace zarf::internal {

/// The part of a 29-byte block header the scan examines: marker (offset 0) and method byte
/// (offset 1); the other 27 bytes are read but not looked at.
struct ArcBlockHeader {
  std::uint8_t marker;
  std::uint8_t method;
};

inline constexpr std::size_t kArcBlockHeaderSize = 1 + 1 + 27;  // marker, method, rest
inline constexpr std::size_t kArcMarkerOffset = 0;
inline constexpr std::size_t kArcMethodOffset = 1;
inline constexpr std::uint8_t kArcMarker = 0x1A;
inline constexpr std::uint8_t kArcLastPlainMethod = 9;    // 0..9: the chain goes on (Arc)
inline constexpr std::uint8_t kArcPlusMethod = 20;        // Arc+
inline constexpr std::uint8_t kArcFirstHyperMethod = 72;  // 72..255: HYPER; 10..71 else PAK

/// The scan's first read takes this many records (141 * 29 = 4,089 bytes, within one page):
/// most files stop at their first record. Later reads take kArcRecordsPerRead (4520 * 29 =
/// 131,080 bytes, about 128 KiB). Whole numbers, so that a full read never splits a record.
inline constexpr std::size_t kArcFirstReadRecords = 141;
inline constexpr std::size_t kArcRecordsPerRead = 4520;

/// Decodes the examined fields of the 29 bytes at `bytes`.
ArcBlockHeader DecodeArcBlockHeader(const unsigned char* bytes);

/// True iff the scan goes on past this record: it is marked and its method is 0..9.
inline bool ArcChainGoesOn(ArcBlockHeader header) {
  return header.marker == kArcMarker && header.method <= kArcLastPlainMethod;
}

/// Walks the block headers from the start of the archive (behind the load image of an EXE) and
/// returns Arc, PAK, Arc+ or HYPER by their method bytes. Records lie back to back: no size field
/// is read and no member data skipped. kUnknown when the first record is missing, short or
/// unmarked; else the type of the last marked record: Arc for a method 0..9 followed by no
/// further marked record, PAK, Arc+ or HYPER for the first record whose method is 10 or more.
/// The basis is the marker and method of that last record.
Detection ScanArcBlocks(FileSource& source);

/// ScanArcBlocks from `start`, the file's ExeImageStart; `head` is what HeadOf gave (nothing
/// when the file's first bytes did not read cleanly).
Detection ScanArcBlocksFrom(FileSource& source, std::int64_t start, const ShortString<>* head);

}  // namespace zarf::internal

#endif  // ZARF_DETECT_BLOCK_SCAN_H_
