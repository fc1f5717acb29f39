// The read-only file handle over a FileSource, and the sources over reads at offsets.
#include "common/file.h"

#include <algorithm>
#include <cstring>

namespace zarf::internal {

// The file is only read: a close that fails at the end of its use loses nothing. Close() is the
// one that reports it, where the run's answer still counts it.
ReadOnlyFile::~ReadOnlyFile() {
  if (open_) {
    [[maybe_unused]] bool closed = source_.Close(file_);
  }
}

void ReadOnlyFile::Fail(int code) {
  // The first failure is the one worth reporting; later ones follow from it.
  if (pending_ == kIoOk) pending_ = code;
}

bool ReadOnlyFile::Open() {
  if (open_) {
    [[maybe_unused]] bool closed = source_.Close(file_);  // as in the destructor
    open_ = false;
  }
  file_ = OpenFile();
  int code = source_.Open(file_);
  if (code != kIoOk) {
    Fail(code);
    return false;
  }
  open_ = true;
  return true;
}

std::size_t ReadOnlyFile::ReadCounted(void* buffer, std::size_t count) {
  if (!open_) {
    Fail(kIoNotOpen);
    return 0;
  }
  std::int64_t got = source_.Read(file_, buffer, count);
  if (got < 0) {
    Fail(kIoReadError);
    return 0;
  }
  return static_cast<std::size_t>(got);
}

void ReadOnlyFile::Read(void* buffer, std::size_t count) {
  if (ReadCounted(buffer, count) < count) Fail(kIoReadError);
}

std::uint16_t ReadOnlyFile::ReadWord() {
  unsigned char bytes[2] = {0, 0};
  Read(bytes, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void ReadOnlyFile::Seek(std::int64_t offset) {
  if (!open_) {
    Fail(kIoNotOpen);
    return;
  }
  if (offset < 0 || !source_.Seek(file_, offset)) Fail(kIoReadError);
}

std::int64_t ReadOnlyFile::Size() {
  if (!open_) {
    Fail(kIoNotOpen);
    return 0;
  }
  return file_.size;
}

void ReadOnlyFile::Close() {
  if (!open_) {
    Fail(kIoNotOpen);
    return;
  }
  open_ = false;
  if (!source_.Close(file_)) Fail(kIoReadError);
}

int ReadOnlyFile::TakeError() {
  int code = pending_;
  pending_ = kIoOk;
  return code;
}

int PositionalSource::Open(OpenFile& file) {
  file.size = SizeOf();
  return kIoOk;
}

namespace {

// A read of up to `count` bytes at the file's offset through `read_at`, never past the end the
// open saw; the offset moves past what it gave.
template <class ReadAt>
std::int64_t ReadWithinSize(OpenFile& file, void* buffer, std::size_t count, ReadAt read_at) {
  if (file.offset >= file.size) return 0;
  count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(count), file.size - file.offset));
  std::int64_t got = read_at(file.offset, buffer, count);
  if (got > 0) file.offset += got;
  return got;
}

}  // namespace

std::int64_t PositionalSource::Read(OpenFile& file, void* buffer, std::size_t count) {
  return ReadWithinSize(file, buffer, count, [this](std::int64_t offset, void* to, std::size_t n) {
    return ReadAt(offset, to, n);
  });
}

bool PositionalSource::Seek(OpenFile& file, std::int64_t offset) {
  file.offset = offset;
  return true;
}

bool PositionalSource::Close(OpenFile&) { return true; }

// Reads until `count` bytes, the end or a failure: a short read is no end (network and FUSE
// file systems, signals, a caller's reader).
std::int64_t WindowedSource::FetchNoting(std::int64_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    int error = 0;
    std::int64_t got =
        Fetch(offset + static_cast<std::int64_t>(done), out + done, count - done, error);
    if (got < 0) {
      if (first_error_ == 0) first_error_ = error != 0 ? error : -1;
      return -1;
    }
    if (got == 0) break;
    done += std::min(static_cast<std::size_t>(got), count - done);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t WindowedSource::Read(OpenFile& file, void* buffer, std::size_t count) {
  // This class's ReadAt, called directly rather than through the table of virtual functions.
  return ReadWithinSize(file, buffer, count, [this](std::int64_t offset, void* to, std::size_t n) {
    return WindowedSource::ReadAt(offset, to, n);
  });
}

std::int64_t WindowedSource::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  // Nearly every read is served by a window; the rest are read out of line.
  if (count <= kWindowSize) {
    const auto end = offset + static_cast<std::int64_t>(count);
    for (const Window& w : windows_) {
      if (w.start >= 0 && offset >= w.start &&
          end <= w.start + static_cast<std::int64_t>(w.length)) {
        std::memcpy(buffer, w.bytes + (offset - w.start), count);
        return static_cast<std::int64_t>(count);
      }
    }
  }
  return ReadMissed(offset, buffer, count);
}

std::int64_t WindowedSource::ReadMissed(std::int64_t offset, void* buffer, std::size_t count) {
  if (count > kWindowSize) return FetchNoting(offset, buffer, count);
  auto end = offset + static_cast<std::int64_t>(count);
  // A miss loads a whole window: the start of the file, its end (the trailer tests look at the
  // last bytes from several offsets), or the place asked for (the data behind an EXE image).
  constexpr auto kSpan = static_cast<std::int64_t>(kWindowSize);
  const std::int64_t size = SizeOf();
  int slot;
  std::int64_t start;
  if (end <= kSpan) {
    slot = 0;
    start = 0;
  } else if (offset >= size - kSpan) {
    slot = kWindows - 1;
    start = std::max<std::int64_t>(0, size - kSpan);
  } else {
    slot = 1;
    start = offset;
  }
  Window& w = windows_[slot];
  std::int64_t got = FetchNoting(
      start, w.bytes, static_cast<std::size_t>(std::min<std::int64_t>(kSpan, size - start)));
  if (got < 0) {
    // The window holds bytes that cannot be read (a damaged medium); the failure is noted. The
    // bytes asked for are read on their own, as the program reads them, so that the answer
    // is the program's whether or not they lie in the damaged part.
    w.start = -1;
    return FetchNoting(offset, buffer, count);
  }
  w.start = start;
  w.length = static_cast<std::size_t>(got);
  std::int64_t have =
      std::clamp<std::int64_t>(w.start + got - offset, 0, static_cast<std::int64_t>(count));
  if (have > 0) std::memcpy(buffer, w.bytes + (offset - w.start), static_cast<std::size_t>(have));
  return have;
}

std::int64_t MemorySource::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  auto start = static_cast<std::size_t>(offset);
  std::size_t n = start < bytes_.size() ? std::min(count, bytes_.size() - start) : 0;
  if (n > 0) std::memcpy(buffer, bytes_.data() + start, n);
  return static_cast<std::int64_t>(n);
}

}  // namespace zarf::internal
