// The DOS EXE header: decoding its 28 bytes, the load-image size its page words give, and the
// test whether a file is an EXE with a load image.
#include "detect/exe_header.h"

#include "common/file.h"

namespace zarf::internal {

namespace {

// Offsets of the two words that give the image size, and the bytes needed to hold both.
constexpr std::size_t kLastPageBytesOffset = 2;
constexpr std::size_t kPageCountOffset = 4;
constexpr std::size_t kImageWordsEnd = kPageCountOffset + 2;  // 6 bytes: signature, two words
constexpr std::int32_t kPageSize = 512;

std::uint16_t WordAt(const unsigned char* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

ExeHeader DecodeExeHeader(const unsigned char* bytes) {
  ExeHeader h;
  h.signature = WordAt(bytes, 0);
  h.lastPageBytes = WordAt(bytes, 2);
  h.pageCount = WordAt(bytes, 4);
  h.relocationCount = WordAt(bytes, 6);
  h.headerParagraphs = WordAt(bytes, 8);
  h.minExtraParagraphs = WordAt(bytes, 10);
  h.maxExtraParagraphs = WordAt(bytes, 12);
  h.initialSS = WordAt(bytes, 14);
  h.initialSP = WordAt(bytes, 16);
  h.checksum = WordAt(bytes, 18);
  h.initialIP = WordAt(bytes, 20);
  h.initialCS = WordAt(bytes, 22);
  h.relocationTableOffset = WordAt(bytes, 24);
  h.overlayNumber = WordAt(bytes, 26);
  return h;
}

std::int32_t ImageSizeFromPages(std::uint16_t lastPageBytes, std::uint16_t pageCount) {
  // Both words widen without sign extension; the largest result, (65535 - 1) * 512 + 65535,
  // fits in 32 bits, and a page count of 0 gives lastPageBytes - 512.
  std::int32_t last = lastPageBytes;
  std::int32_t pages = pageCount;
  if (last == 0) return pages * kPageSize;  // the last page is full
  return (pages - 1) * kPageSize + last;
}

ExeImageWords ExeImageWordsIn(std::string_view first) {
  ExeImageWords words;
  words.opened = true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
  words.signature = first.size() >= 2 && WordAt(bytes, 0) == kExeSignature;
  if (first.size() >= kImageWordsEnd)
    words.size =
        ImageSizeFromPages(WordAt(bytes, kLastPageBytesOffset), WordAt(bytes, kPageCountOffset));
  return words;
}

ExeImageWords ReadExeImageWords(FileSource& source) {
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return {};
  }
  char bytes[kImageWordsEnd] = {};
  std::size_t got = file.ReadCounted(bytes, sizeof bytes);
  file.Close();
  file.TakeError();
  return ExeImageWordsIn(std::string_view(bytes, got));
}

std::int32_t ExeImageSize(FileSource& source) {
  ExeImageWords words = ReadExeImageWords(source);
  return words.opened ? words.size : -1;
}

bool HasExeImage(FileSource& source) { return ReadExeImageWords(source).HasImage(); }

std::int32_t ExeImageStart(FileSource& source) { return ReadExeImageWords(source).Start(); }

ExeKind ExeKindOf(FileSource& source) {
  constexpr std::size_t kRelocationOffsetAt = 0x18;
  constexpr std::size_t kNewHeaderAt = 0x3C;
  constexpr std::size_t kMinRelocationOffset = 0x40;  // the words up to 3C and its double word
  constexpr std::size_t kPeMagicAt = 4 + 20;          // "PE" 00 00, then the 20-byte file header
  ReadOnlyFile file(source);
  if (!file.Open()) {
    file.TakeError();
    return ExeKind::kDos;
  }
  unsigned char mz[kMinRelocationOffset] = {};
  unsigned char next[kPeMagicAt + 2] = {};
  std::size_t got = file.ReadCounted(mz, sizeof mz);
  std::size_t next_got = 0;
  const bool points = got == sizeof mz && WordAt(mz, 0) == kExeSignature &&
                      WordAt(mz, kRelocationOffsetAt) >= kMinRelocationOffset;
  if (points) {
    const std::uint32_t at =
        WordAt(mz, kNewHeaderAt) | (std::uint32_t{WordAt(mz, kNewHeaderAt + 2)} << 16);
    file.Seek(at);
    next_got = file.ReadCounted(next, sizeof next);
  }
  file.Close();
  file.TakeError();
  if (!points || next_got < 2) return ExeKind::kDos;
  const auto mark = [&next](const char* text) { return next[0] == text[0] && next[1] == text[1]; };
  if (mark("NE")) return ExeKind::kNe;
  if (mark("LE")) return ExeKind::kLe;
  if (mark("LX")) return ExeKind::kLx;
  if (mark("PE") && next_got == sizeof next && next[2] == 0 && next[3] == 0) {
    const std::uint16_t magic = WordAt(next, kPeMagicAt);
    if (magic == 0x10B) return ExeKind::kPe32;
    if (magic == 0x20B) return ExeKind::kPe64;
  }
  return ExeKind::kDos;
}

}  // namespace zarf::internal
