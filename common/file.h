// Read-only file access with pending error codes: a failed operation leaves a code behind and
// later operations still run; the caller collects the code with TakeError when it chooses to.
// The routines read through a FileSource, which decides what an open is: a fresh open by name,
// or a view of one descriptor or of bytes in memory.
#ifndef ZARF_COMMON_FILE_H_
#define ZARF_COMMON_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zarf::internal {

/// Pending error codes, numbered as the DOS run-time numbers them.
inline constexpr int kIoOk = 0;
inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoPathNotFound = 3;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoReadError = 100;  // also a short read that returns no count
inline constexpr int kIoNotOpen = 103;

/// What one open of a file holds: its descriptor (when the source has one per open), its offset
/// and the size it saw.
struct OpenFile {
  int fd = -1;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

/// Where the routines' opens go. Each routine opens the file, reads and closes it; a source
/// tells what that costs. A source serves one file and one thread at a time.
class FileSource {
 public:
  virtual ~FileSource() = default;

  /// True iff the file system knows the file (a directory or device counts too).
  virtual bool Exists() = 0;

  /// Opens the file for one routine; kIoOk, or the code of the failure.
  virtual int Open(OpenFile& file) = 0;

  /// Reads up to `count` bytes at the file's offset and advances it; the bytes delivered, fewer
  /// only at the end of the file, or -1 on a failed read.
  virtual std::int64_t Read(OpenFile& file, void* buffer, std::size_t count) = 0;

  /// Moves to `offset` (not negative); false when the move fails.
  virtual bool Seek(OpenFile& file, std::int64_t offset) = 0;

  /// Ends the open; false when closing fails.
  virtual bool Close(OpenFile& file) = 0;

  /// True iff every open sees the same file and a clean read gives the bytes an earlier clean
  /// read of them gave: a routine may then use bytes another one read. False for a source whose
  /// every open goes to the file afresh, whose routines each see the file as it is then.
  virtual bool OpensAlike() const { return false; }
};

/// One routine's open of the file in `source`; it closes itself when it goes out of scope.
/// Offsets and sizes are 64-bit. Every operation on a file that is not open leaves kIoNotOpen.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(FileSource& source) : source_(source) {}
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  /// Returns true iff the file is open; on failure the pending code says why.
  bool Open();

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

  bool is_open() const { return open_; }

 private:
  void Fail(int code);

  FileSource& source_;
  OpenFile file_;
  bool open_ = false;
  int pending_ = kIoOk;
};

/// A source over reads at offsets: every open is a view of the same bytes, with no system call
/// of its own. Derived classes give the size and the positioned read.
class PositionalSource : public FileSource {
 public:
  bool Exists() override { return true; }
  int Open(OpenFile& file) override;
  std::int64_t Read(OpenFile& file, void* buffer, std::size_t count) override;
  bool Seek(OpenFile& file, std::int64_t offset) override;
  bool Close(OpenFile& file) override;
  bool OpensAlike() const override { return true; }  // one size, reads at offsets

 protected:
  /// The file's size, fixed for the source's life.
  virtual std::int64_t SizeOf() = 0;
  /// Reads up to `count` bytes at `offset`, until full or the end; -1 on failure.
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) = 0;
};

/// A positional source that serves small reads from up to three cached windows (the start, one
/// further place, the end), so that most files take one read of the underlying file. Derived
/// classes give the read that fills a window. A window that cannot be read whole leaves the
/// read asked for to a fetch of its own bytes: the read fails only where those bytes do.
class WindowedSource : public PositionalSource {
 public:
  /// The error number of the first fetch that failed (-1 when the fetch named none), 0 when
  /// none did: a window's too, whose failure the reads may never meet.
  int first_error() const { return first_error_; }

  std::int64_t Read(OpenFile& file, void* buffer, std::size_t count) final;

 protected:
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) final;
  /// One read of up to `count` bytes at `offset`: how many it gave (0 at the end; fewer than
  /// asked is no end), or -1 on failure with `error` set. The source reads on until full.
  virtual std::int64_t Fetch(std::int64_t offset, void* buffer, std::size_t count, int& error) = 0;

 private:
  static constexpr std::size_t kWindowSize = 4096;
  static constexpr int kWindows = 3;
  struct Window {
    std::int64_t start = -1;  // -1: empty
    std::size_t length = 0;
    unsigned char bytes[kWindowSize];
  };

  std::int64_t FetchNoting(std::int64_t offset, void* buffer, std::size_t count);
  // ReadAt where no window holds the bytes asked for.
  [[gnu::noinline]] std::int64_t ReadMissed(std::int64_t offset, void* buffer, std::size_t count);

  int first_error_ = 0;
  Window windows_[kWindows];
};

/// Bytes in memory as a file; they must outlive the source.
class MemorySource final : public PositionalSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}

 protected:
  std::int64_t SizeOf() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) override;

 private:
  std::span<const unsigned char> bytes_;
};

}  // namespace zarf::internal

#endif  // ZARF_COMMON_FILE_H_
