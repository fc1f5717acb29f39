// The 28-byte DOS EXE (MZ) header, the load-image size it describes, and the EXE test.
#ifndef ZARF_DETECT_EXE_HEADER_H_
#define ZARF_DETECT_EXE_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file.h"
#include "zarf/zarf.h"

namespace zarf::internal {

/// The first 28 bytes of a DOS EXE file: fourteen little-endian words.
struct ExeHeader {
  std::uint16_t signature;              // 0: 0x5A4D, the bytes "MZ"
  std::uint16_t lastPageBytes;          // 2: bytes used in the last 512-byte page; 0 = all
  std::uint16_t pageCount;              // 4: 512-byte pages of the image, the last included
  std::uint16_t relocationCount;        // 6
  std::uint16_t headerParagraphs;       // 8: header size in 16-byte paragraphs
  std::uint16_t minExtraParagraphs;     // 10
  std::uint16_t maxExtraParagraphs;     // 12
  std::uint16_t initialSS;              // 14
  std::uint16_t initialSP;              // 16
  std::uint16_t checksum;               // 18: EXE tools leave marks here too
  std::uint16_t initialIP;              // 20
  std::uint16_t initialCS;              // 22
  std::uint16_t relocationTableOffset;  // 24
  std::uint16_t overlayNumber;          // 26
};

inline constexpr std::size_t kExeHeaderSize = 14 * 2;   // fourteen words
inline constexpr std::uint16_t kExeSignature = 0x5A4D;  // "MZ" read as a little-endian word

/// Decodes the 28 header bytes at `bytes`.
ExeHeader DecodeExeHeader(const unsigned char* bytes);

/// The load-image size that the header words give: the file offset of the first byte behind the
/// image. `lastPageBytes` 0 means a full last page; at or below 0 means no load image.
std::int32_t ImageSizeFromPages(std::uint16_t lastPageBytes, std::uint16_t pageCount);

/// The signature and the image size of a file, from its first 6 bytes.
struct ExeImageWords {
  bool opened = false;     // the file could be opened
  bool signature = false;  // the file begins with "MZ"
  std::int32_t size = 0;   // the image size from the page words; 0 when they are not all there
  /// HasExeImage's answer.
  bool HasImage() const { return signature && size > 0; }
  /// ExeImageStart's answer.
  std::int32_t Start() const { return HasImage() ? size : 0; }
};

/// The words from one read of the file's first 6 bytes.
ExeImageWords ReadExeImageWords(FileSource& source);

/// The words in `first`, the file's first bytes as one read gave them (6 or more, or the whole
/// file). Pure.
ExeImageWords ExeImageWordsIn(std::string_view first);

/// The load-image size of the file in bytes, from its header words; -1 when the file cannot
/// be opened, 0 when it holds fewer than 6 bytes. Does not look at the signature.
std::int32_t ExeImageSize(FileSource& source);

/// True iff the file begins with "MZ" and its load-image size is above 0.
bool HasExeImage(FileSource& source);

/// Where the data behind the load image begins: ExeImageSize when HasExeImage holds, else 0.
/// Both answers come from one read of the file's first 6 bytes.
std::int32_t ExeImageStart(FileSource& source);

/// The program the new-executable header of an MZ file makes it: the signature at the double
/// word at 3C, where the relocation table offset at 18 is 40 or more (an older DOS program
/// keeps relocations there), and for PE the optional header's magic. kDos when there is none,
/// or when a read does not reach it; a failed read is the source's to record.
ExeKind ExeKindOf(FileSource& source);

}  // namespace zarf::internal

#endif  // ZARF_DETECT_EXE_HEADER_H_
