// What the pool of walk helpers and the helpers share: the request's layout, the pieces the rows
// travel in, the exit code of a walk out of memory, and the sanitizer builds' exception.
#ifndef ZARF_WALK_WALK_PROTOCOL_H_
#define ZARF_WALK_WALK_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarf::scan::walk_protocol {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve far more address space than a limit, and their checks make system
// calls of their own (a pipe to probe memory): a sanitizer build's helpers run without the
// address-space limit (their memory is watched) and without the call filter.
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A request: the file's size (8 bytes) and its path's length (4), then the path; the file's
// descriptor rides along with the first byte.
inline constexpr std::size_t kRequestHeader = 8 + 4;
// The rows are sent in pieces of about this size, and read in pieces of it.
inline constexpr std::size_t kPiece = 64 * 1024;
// The exit code of a helper whose walk ran out of memory.
inline constexpr int kExitOutOfMemory = 3;

inline void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::uint64_t GetNumber(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace zarf::scan::walk_protocol

#endif  // ZARF_WALK_WALK_PROTOCOL_H_
