// A row as bytes and back, every field of it: one frame per row, each a length and the row's
// fields, numbers little-endian. The one codec of rows: the socket between the scanner and the
// process that walks a container, Python's pickles of a result and of a partition of rows.
#ifndef ZARF_ROWS_ROW_WIRE_H_
#define ZARF_ROWS_ROW_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rows/row.h"

namespace zarf::scan {

/// The bytes of a frame's length in front of it.
inline constexpr std::size_t kFrameHeader = 4;

/// The kinds of frames.
enum class FrameKind : std::uint8_t {
  kRow = 1,  // a row of the walk
  kEnd = 2,  // the walk is done
};

/// Appends `row` as a frame: its chain, its member (a file's row: its path), its failure,
/// result, size, time, digests and whether it was given. A member's path is not sent: it is the
/// chain and member joined (MemberPath), made again on receipt; nor the result's errorlevel,
/// which is the value of its archive type.
void AppendRowFrame(const Row& row, std::string& out);

/// Appends the frame that ends a walk.
void AppendEndFrame(std::string& out);

/// The length of the frame starting `bytes` (its kFrameHeader bytes and what follows them), or
/// 0 while fewer than kFrameHeader bytes are there.
std::size_t FrameLength(std::string_view bytes);

/// Reads one whole frame (as FrameLength measures it): its kind, and for a row the row. False
/// for a frame that is not well formed.
bool ReadFrame(std::string_view frame, FrameKind& kind, Row& row);

}  // namespace zarf::scan

#endif  // ZARF_ROWS_ROW_WIRE_H_
