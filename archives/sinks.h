// The decoders' shared parts: the bounded output, ARC's run decoding in front of it, and the
// readers of bits least or most significant first. Internal to archives/.
#ifndef ZARF_ARCHIVES_SINKS_H_
#define ZARF_ARCHIVES_SINKS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "archives/decoders.h"

namespace zarf::archives::internal {

/// The caller's buffer; Put answers false once the buffer is full (with that byte or before
/// it), which ends every decoder's loop.
class OutSink {
 public:
  explicit OutSink(std::span<std::uint8_t> out) : out_(out) {}
  bool Put(std::uint8_t b) {
    if (n_ == out_.size()) return false;
    out_[n_++] = b;
    return n_ < out_.size();
  }
  bool Full() const { return n_ == out_.size(); }
  std::size_t size() const { return n_; }
  std::span<std::uint8_t> written() const { return out_.first(n_); }
  /// The byte `distance` back (1 = the last one); the caller checks distance <= size().
  std::uint8_t Back(std::size_t distance) const { return out_[n_ - distance]; }
  /// A decode that stopped: complete once the output is full, damaged before.
  DecodeResult Result() const { return {Full() ? ReadStatus::kOk : ReadStatus::kDamaged, n_}; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t n_ = 0;
};

/// ARC's run decoding (0x90 then a count; 0x90 0 is 0x90 itself) in front of a sink. The byte
/// repeated is the last one that was not an escape, as ARC writes it.
template <typename Sink>
class Rle90Sink {
 public:
  explicit Rle90Sink(Sink& next) : next_(next) {}
  bool Put(std::uint8_t b) {
    if (escaped_) {
      escaped_ = false;
      if (b == 0) return next_.Put(0x90);
      for (int i = 1; i < b; ++i) {
        if (!next_.Put(last_)) return false;
      }
      return !next_.Full();
    }
    if (b == 0x90) {
      escaped_ = true;
      return true;
    }
    last_ = b;
    return next_.Put(b);
  }
  bool Full() const { return next_.Full(); }

 private:
  Sink& next_;
  std::uint8_t last_ = 0;
  bool escaped_ = false;
};

/// Bits least significant first, as ARC's Huffman codes, ZOO's LZW and ZIP's methods store them.
class LsbBits {
 public:
  explicit LsbBits(std::span<const std::uint8_t> in) : in_(in) {}
  /// The next `count` (at most 24) bits, or -1 once the input cannot give them.
  std::int32_t Get(int count) {
    while (have_ < count) {
      if (pos_ == in_.size()) return -1;
      buf_ |= static_cast<std::uint32_t>(in_[pos_++]) << have_;
      have_ += 8;
    }
    const auto value = static_cast<std::int32_t>(buf_ & ((1u << count) - 1));
    buf_ >>= count;
    have_ -= count;
    return value;
  }
  std::size_t consumed() const { return pos_; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint32_t buf_ = 0;
  int have_ = 0;
};

/// Bits most significant first, as -lh5- stores them. Past the end it reads zero bits; Overrun
/// tells that bits were taken beyond the input.
class MsbBits {
 public:
  explicit MsbBits(std::span<const std::uint8_t> in) : in_(in) {}
  /// The next `count` (1 to 16) bits without taking them.
  std::uint32_t Peek(int count) {
    Fill();
    return buf_ >> (32 - count);
  }
  void Skip(int count) {
    Fill();
    buf_ <<= count;
    have_ -= count;
    used_ += static_cast<std::uint64_t>(count);
  }
  std::uint32_t Get(int count) {
    const std::uint32_t v = Peek(count);
    Skip(count);
    return v;
  }
  bool Overrun() const { return used_ > std::uint64_t{in_.size()} * 8; }

 private:
  void Fill() {
    while (have_ <= 24) {
      const std::uint32_t b = pos_ < in_.size() ? in_[pos_++] : 0;
      buf_ |= b << (24 - have_);
      have_ += 8;
    }
  }
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint32_t buf_ = 0;  // have_ bits, from bit 31 down
  int have_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace zarf::archives::internal

#endif  // ZARF_ARCHIVES_SINKS_H_
