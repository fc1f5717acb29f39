// One pass over a large member, keeping what the classification reads.
#include "scan/forward_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file.h"
#include "detect/block_scan.h"
#include "detect/exe_header.h"

namespace zarf::scan {

namespace {

constexpr std::size_t kImageWords = 6;  // "MZ" and the two page words give the image's end

// The block walk reads whole blocks of records; the one that holds the first record that ends
// the chain reaches at most one block past it.
constexpr std::uint64_t kBlockReach = internal::kArcRecordsPerRead * internal::kArcBlockHeaderSize;

}  // namespace

ForwardPass::ForwardPass(MemoryBudget& budget, KeepSizes sizes) : grant_(budget), sizes_(sizes) {}

bool ForwardPass::Keep(std::string& place, std::span<const std::byte> bytes) {
  std::size_t grown = GrownCapacity(place.capacity(), place.size() + bytes.size());
  if (grown > place.capacity()) {
    // The grant covers the three places together.
    std::uint64_t others =
        head_.capacity() + tail_.capacity() + behind_.capacity() - place.capacity();
    if (!grant_.Reach(others + grown)) return false;
    place.reserve(grown);
  }
  place.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool ForwardPass::FeedBehind(std::span<const std::byte> bytes, std::uint64_t offset) {
  constexpr std::size_t kRecord = internal::kArcBlockHeaderSize;
  const std::uint64_t end = offset + bytes.size();
  for (;;) {
    // What is kept is one stretch from behindStart_; these bytes add to its end.
    std::uint64_t from = std::max(offset, behindStart_ + behind_.size());
    std::uint64_t to = std::min(end, behindEnd_);
    if (from >= to) return true;
    if (!Keep(behind_, bytes.subspan(from - offset, to - from))) return false;
    // Judge the records that are whole now; each that lets the walk go on keeps one more
    // block, so the stretch may now reach further into these bytes.
    while (chainOn_ && nextRecord_ + kRecord <= behind_.size()) {
      auto* record = reinterpret_cast<const unsigned char*>(behind_.data() + nextRecord_);
      nextRecord_ += kRecord;
      if (internal::ArcChainGoesOn(internal::DecodeArcBlockHeader(record))) {
        behindEnd_ = std::max(behindEnd_, behindStart_ + nextRecord_ + kRecord + kBlockReach);
      } else {
        chainOn_ = false;
      }
    }
  }
}

bool ForwardPass::Feed(std::span<const std::byte> bytes) {
  const std::uint64_t offset = size_;
  size_ += bytes.size();

  if (head_.size() < sizes_.head) {
    std::size_t n = std::min(bytes.size(), sizes_.head - head_.size());
    if (!Keep(head_, bytes.first(n))) return false;
  }
  if (!behindKnown_ && head_.size() >= kImageWords) {
    // Where the library's own reading puts the data behind the image (0 for other files).
    internal::MemorySource words(
        {reinterpret_cast<const unsigned char*>(head_.data()), kImageWords});
    behindKnown_ = true;
    behindStart_ = static_cast<std::uint64_t>(internal::ExeImageStart(words));
    behindEnd_ = behindStart_ + sizes_.behind;
    // The head holds every byte fed so far, some of which may lie behind the image.
    if (!FeedBehind(std::as_bytes(std::span(head_.data(), head_.size())), 0)) return false;
  }
  if (behindKnown_ && !FeedBehind(bytes, offset)) return false;

  if (bytes.size() >= sizes_.tail) {
    tail_.clear();
    bytes = bytes.last(sizes_.tail);
  } else if (tail_.size() + bytes.size() > 2 * sizes_.tail) {
    tail_.erase(0, tail_.size() - (sizes_.tail - bytes.size()));
  }
  return Keep(tail_, bytes);
}

std::int64_t ForwardPass::ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                                 int& error) const {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  struct Place {
    std::uint64_t start;
    const std::string& bytes;
  };
  const Place places[] = {{0, head_}, {behindStart_, behind_}, {size_ - tail_.size(), tail_}};
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::uint64_t at = offset + done;
    std::size_t served = 0;
    for (const Place& place : places) {
      if (at >= place.start && at < place.start + place.bytes.size()) {
        served = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - done, place.start + place.bytes.size() - at));
        std::memcpy(out + done, place.bytes.data() + (at - place.start), served);
        break;
      }
    }
    if (served == 0) {
      error = EIO;  // not kept: a read the classification was not expected to make
      return -1;
    }
    done += served;
  }
  return static_cast<std::int64_t>(done);
}

Reader ForwardPass::MakeReader() const {
  Reader reader;
  reader.size = size_;
  reader.readAt = [this](std::uint64_t offset, void* buffer, std::size_t count, int& error) {
    return ReadAt(offset, buffer, count, error);
  };
  return reader;
}

}  // namespace zarf::scan
