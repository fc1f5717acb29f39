// Read-only file access with pending error codes: a failed operation leaves a code behind and
// later operations still run; the caller collects the code with TakeError when it chooses to.
#ifndef ZARF_COMMON_FILE_H_
#define ZARF_COMMON_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarf {

/// Pending error codes, numbered as the DOS run-time numbers them.
inline constexpr int kIoOk = 0;
inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoPathNotFound = 3;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoReadError = 100;  // also a short read that returns no count
inline constexpr int kIoNotOpen = 103;

/// A file opened read-only by name; it closes itself when it goes out of scope. Offsets and sizes
/// are 64-bit. Only regular files open: a directory, FIFO, socket or device fails at once, without
/// blocking. Every operation on a file that is not open leaves kIoNotOpen.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  /// Opens `name`, the bytes unchanged. Returns true iff the file is open; on failure the
  /// pending code says why.
  bool Open(const std::string& name);

  /// Reads up to `count` bytes at the current offset and returns how many arrived. Reaching the
  /// end early is no error; a failing device read leaves kIoReadError.
  std::size_t ReadCounted(void* buffer, std::size_t count);

  /// Reads `count` bytes; fewer leave kIoReadError. The bytes that did arrive stay in `buffer`.
  void Read(void* buffer, std::size_t count);

  /// Reads a little-endian 16-bit word; a short read leaves kIoReadError and gives the bytes
  /// that arrived, the missing ones as 00.
  std::uint16_t ReadWord();

  /// Moves to the absolute 0-based `offset`. Beyond the end is no error; a read there delivers
  /// nothing. A negative offset leaves kIoReadError.
  void Seek(std::int64_t offset);

  /// Size in bytes, as the file had it when it was opened.
  std::int64_t Size();

  /// Closes the file; a file that is not open leaves kIoNotOpen.
  void Close();

  /// Returns the pending code and clears it (kIoOk when nothing failed).
  int TakeError();

  bool is_open() const { return fd_ >= 0; }

 private:
  void Fail(int code);

  int fd_ = -1;
  std::int64_t size_ = 0;  // taken by the type check at open
  int pending_ = kIoOk;
};

}  // namespace zarf

#endif  // ZARF_COMMON_FILE_H_
