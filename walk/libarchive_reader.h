// The member reader over libarchive: the formats that hold DOS-era files (ISO 9660, ZIP, 7z,
// CAB, LHA, RAR, tar, cpio, ar) and files compressed alone, with the built-in filters only.
#ifndef ZARF_WALK_LIBARCHIVE_READER_H_
#define ZARF_WALK_LIBARCHIVE_READER_H_

#include <cstddef>
#include <memory>
#include <span>

#include "walk/member_reader.h"

namespace zarf::scan {

/// A reader of the container in `input` (which must outlive it), or nullptr when libarchive
/// takes none of it: no format, or only its raw or empty format without a compression (a file
/// that is no container). `refused` says that a decoder could not allocate its memory. Safe to
/// call from several threads at once; each reader is used by one.
std::unique_ptr<MemberReader> OpenLibarchive(const ContainerInput& input, bool& refused);

/// The next piece of a stream: its size, 0 at its end, -1 when it cannot be read. It must not
/// throw.
using StreamPiece = std::ptrdiff_t (*)(void* context, const void** piece);

/// A reader of a container that can be read once, in order, through `next`; `start` holds its
/// first bytes (up to 256 KiB), on which the compressions it stacks are counted.
std::unique_ptr<MemberReader> OpenLibarchiveStream(std::span<const char> start, StreamPiece next,
                                                   void* context, bool& refused);

}  // namespace zarf::scan

#endif  // ZARF_WALK_LIBARCHIVE_READER_H_
