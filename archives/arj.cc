// The ARJ member reader: headers (main and local, each with its CRC-32), stored data, the
// static-Huffman LZ of methods 1 to 3 and the unary-coded LZ of method 4, over one 26,624-byte
// window, decoded straight into the caller's buffer.
#include "archives/arj.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "archives/dos_crc.h"

namespace zarf::dos {
namespace {

constexpr std::uint8_t kId0 = 0x60, kId1 = 0xEA;
constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kMinFirstHeader = 30;  // the fixed fields of a basic header
constexpr std::uint8_t kGarbled = 0x01, kVolume = 0x04, kExtFile = 0x08;
constexpr std::uint8_t kTypeDirectory = 3;
constexpr std::uint8_t kHostUnix = 2;
constexpr std::size_t kWindow = 26624;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One header as it stands in the bytes.
struct Header {
  std::size_t basic_at = 0;    // the first_hdr_size byte
  std::size_t basic_size = 0;  // 0: the end-of-archive marker
  std::size_t end = 0;         // past the extended headers: the packed data or the next header
};

// The basic header at `at` (id, size, CRC-32) and its extended headers.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4 || b[at] != kId0 || b[at + 1] != kId1) return std::nullopt;
  Header h;
  h.basic_size = Le16(&b[at + 2]);
  h.basic_at = at + 4;
  if (h.basic_size == 0) {
    h.end = h.basic_at;
    return h;
  }
  if (h.basic_size < kMinFirstHeader || h.basic_size > kMaxBasicHeader ||
      b.size() - h.basic_at < h.basic_size + 4)
    return std::nullopt;
  const auto basic = b.subspan(h.basic_at, h.basic_size);
  if (Crc32(0, basic) != Le32(&b[h.basic_at + h.basic_size])) return std::nullopt;
  if (basic[0] < kMinFirstHeader || basic[0] > h.basic_size) return std::nullopt;
  // Extended headers: a size, its bytes and their CRC-32, until a size of 0. Each one read
  // consumes bytes, so the loop ends with the input.
  std::size_t p = h.basic_at + h.basic_size + 4;
  for (;;) {
    if (b.size() - p < 2) return std::nullopt;
    const std::size_t size = Le16(&b[p]);
    p += 2;
    if (size == 0) break;
    if (b.size() - p < size + 4) return std::nullopt;
    if (Crc32(0, b.subspan(p, size)) != Le32(&b[p + size])) return std::nullopt;
    p += size + 4;
  }
  h.end = p;
  return h;
}

bool IsHeaderAt(std::span<const std::uint8_t> b, std::size_t at) {
  if (b.size() - at < 4 || b[at] != kId0 || b[at + 1] != kId1) return false;
  const std::size_t size = Le16(&b[at + 2]);
  if (size < kMinFirstHeader || size > kMaxBasicHeader || b.size() - at - 4 < size + 4)
    return false;
  return Crc32(0, b.subspan(at + 4, size)) == Le32(&b[at + 4 + size]);
}

// MSB-first bits of the packed data; past its end it gives zero bits, and counts them, so that
// a decoder that ran past the data reports it damaged.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) { Fill(); }
  // The next 16 bits, without consuming them.
  unsigned Peek16() const { return static_cast<unsigned>(acc_ >> 48); }
  void Skip(unsigned n) {
    acc_ <<= n;
    have_ -= static_cast<int>(n);
    consumed_ += n;
    Fill();
  }
  unsigned Get(unsigned n) {
    if (n == 0) return 0;
    const auto v = static_cast<unsigned>(acc_ >> (64 - n));
    Skip(n);
    return v;
  }
  bool overrun() const { return consumed_ > 8 * static_cast<std::uint64_t>(data_.size()); }

 private:
  void Fill() {
    while (have_ <= 56) {
      const std::uint64_t byte = pos_ < data_.size() ? data_[pos_] : 0;
      ++pos_;
      acc_ |= byte << (56 - have_);
      have_ += 8;
    }
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  int have_ = 0;
  std::uint64_t consumed_ = 0;
};

// A Huffman decoding table: direct lookup on the first table_bits bits, a tree beyond them.
// Lengths come from the packed data, so the code must be complete (Kraft sum exactly 1).
template <std::size_t kSymbols, unsigned kTableBits>
struct Huffman {
  std::array<std::uint8_t, kSymbols> len{};
  std::array<std::uint16_t, 1u << kTableBits> table{};
  std::array<std::uint16_t, 2 * kSymbols - 1> left{}, right{};

  // Every length in len[0, n) set; the rest zero.
  bool Make() {
    std::array<std::uint32_t, 18> count{}, start{}, weight{};
    for (const std::uint8_t l : len) {
      if (l > 16) return false;
      ++count[l];
    }
    start[1] = 0;
    for (unsigned i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != 1u << 16) return false;
    constexpr unsigned kJut = 16 - kTableBits;
    for (unsigned i = 1; i <= kTableBits; ++i) {
      start[i] >>= kJut;
      weight[i] = 1u << (kTableBits - i);
    }
    for (unsigned i = kTableBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);
    for (std::uint32_t i = start[kTableBits + 1] >> kJut; i < (1u << kTableBits); ++i) table[i] = 0;
    auto avail = static_cast<std::uint16_t>(kSymbols);
    constexpr std::uint32_t kMask = 1u << (15 - kTableBits);
    for (std::size_t ch = 0; ch < kSymbols; ++ch) {
      const unsigned l = len[ch];
      if (l == 0) continue;
      const std::uint32_t next = start[l] + weight[l];
      if (l <= kTableBits) {
        for (std::uint32_t i = start[l]; i < next; ++i) table[i] = static_cast<std::uint16_t>(ch);
      } else {
        std::uint32_t k = start[l];
        std::uint16_t* p = &table[k >> kJut];
        for (unsigned i = l - kTableBits; i != 0; --i) {
          if (*p == 0) {
            if (avail >= left.size()) return false;
            left[avail] = right[avail] = 0;
            *p = avail++;
          }
          p = (k & kMask) ? &right[*p] : &left[*p];
          k <<= 1;
        }
        *p = static_cast<std::uint16_t>(ch);
      }
      start[l] = next;
    }
    return true;
  }

  // All codes one symbol, of no bits (a block with a single symbol).
  void Single(std::uint16_t symbol) {
    len.fill(0);
    table.fill(symbol);
  }

  // Decodes one symbol: the tree's node indices grow from parent to child, so the walk ends.
  unsigned Decode(BitReader& in) const {
    const unsigned bits = in.Peek16();
    unsigned j = table[bits >> (16 - kTableBits)];
    for (unsigned mask = 1u << (15 - kTableBits); j >= kSymbols; mask >>= 1)
      j = (bits & mask) ? right[j] : left[j];
    in.Skip(len[j]);
    return j;
  }
};

// Methods 1 to 3: blocks of static Huffman codes for literals and lengths (NC), positions (NP)
// and the code lengths themselves (NT).
constexpr int kThreshold = 3;
constexpr int kNC = 255 + 256 + 2 - kThreshold;  // literals, then match lengths 3..256
constexpr int kNP = 17;                          // position bit counts 0..16
constexpr int kNT = 19;                          // code length codes
constexpr unsigned kCBit = 9, kPBit = 5, kTBit = 5;

class Lzh {
 public:
  explicit Lzh(std::span<const std::uint8_t> data) : in_(data) {}

  bool Decode(std::span<std::uint8_t> out) {
    std::size_t pos = 0;
    while (pos < out.size()) {
      if (in_.overrun()) return false;
      if (block_ == 0) {
        block_ = static_cast<std::uint16_t>(in_.Get(16));
        if (!ReadPt(kNT, kTBit, 3) || !ReadC() || !ReadPt(kNP, kPBit, -1)) return false;
      }
      --block_;
      const unsigned c = c_.Decode(in_);
      if (c <= 255) {
        out[pos++] = static_cast<std::uint8_t>(c);
        continue;
      }
      std::size_t length = c - (256 - kThreshold);
      unsigned p = pt_.Decode(in_);
      if (p != 0) p = (1u << (p - 1)) + in_.Get(p - 1);
      const std::size_t distance = std::size_t{p} + 1;
      if (distance > pos || distance > kWindow) return false;
      length = std::min(length, out.size() - pos);
      for (; length != 0; --length, ++pos) out[pos] = out[pos - distance];
    }
    return !in_.overrun();
  }

 private:
  // The lengths of the code-length code (n = kNT) or of the position code (kNP).
  bool ReadPt(int nn, unsigned nbit, int special) {
    const auto n = static_cast<int>(in_.Get(nbit));
    if (n == 0) {
      const auto c = static_cast<std::uint16_t>(in_.Get(nbit));
      if (c >= nn) return false;
      pt_.Single(c);
      return true;
    }
    if (n > nn) return false;
    pt_.len.fill(0);
    int i = 0;
    while (i < n) {
      const unsigned bits = in_.Peek16();
      unsigned c = bits >> 13;
      if (c == 7) {
        for (unsigned mask = 1u << 12; mask & bits; mask >>= 1) ++c;
        if (c > 16) return false;
      }
      in_.Skip(c < 7 ? 3 : c - 3);
      pt_.len[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(c);
      if (i == special) {
        for (unsigned zeros = in_.Get(2); zeros != 0 && i < nn; --zeros)
          pt_.len[static_cast<std::size_t>(i++)] = 0;
      }
    }
    return pt_.Make();
  }

  // The lengths of the literal/length code, coded with the code-length code.
  bool ReadC() {
    const auto n = static_cast<int>(in_.Get(kCBit));
    if (n == 0) {
      const auto c = static_cast<std::uint16_t>(in_.Get(kCBit));
      if (c >= kNC) return false;
      c_.Single(c);
      return true;
    }
    if (n > kNC) return false;
    c_.len.fill(0);
    int i = 0;
    while (i < n) {
      const unsigned c = pt_.Decode(in_);
      if (c <= 2) {
        unsigned zeros = c == 0 ? 1 : c == 1 ? in_.Get(4) + 3 : in_.Get(kCBit) + 20;
        if (zeros > static_cast<unsigned>(n - i)) return false;
        for (; zeros != 0; --zeros) c_.len[static_cast<std::size_t>(i++)] = 0;
      } else {
        c_.len[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(c - 2);
      }
    }
    return c_.Make();
  }

  BitReader in_;
  std::uint16_t block_ = 0;  // symbols left in the block (a size of 0 counts 65,536)
  Huffman<kNC, 12> c_;
  Huffman<kNT, 8> pt_;  // the code-length code, then (same table) the position code
};

// Method 4: lengths and positions as a unary prefix of widths, then that many bits.
unsigned UnaryWidth(BitReader& in, unsigned first, unsigned stop) {
  unsigned plus = 0, power = 1u << first, width = first;
  for (; width < stop; ++width) {
    if (in.Get(1) == 0) break;
    plus += power;
    power <<= 1;
  }
  return plus + in.Get(width);
}

bool DecodeFastest(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  BitReader in(data);
  std::size_t pos = 0;
  while (pos < out.size()) {
    if (in.overrun()) return false;
    const unsigned c = UnaryWidth(in, 0, 7);
    if (c == 0) {
      out[pos++] = static_cast<std::uint8_t>(in.Get(8));
      continue;
    }
    std::size_t length = c - 1 + kThreshold;
    const std::size_t distance = std::size_t{UnaryWidth(in, 9, 13)} + 1;
    if (distance > pos) return false;
    length = std::min(length, out.size() - pos);
    for (; length != 0; --length, ++pos) out[pos] = out[pos - distance];
  }
  return !in.overrun();
}

}  // namespace

std::optional<std::size_t> FindArj(std::span<const std::uint8_t> bytes) {
  const std::size_t end = std::min(bytes.size(), kArjSearchLimit);
  for (std::size_t at = 0; at + 1 < end; ++at)
    if (bytes[at] == kId0 && bytes[at + 1] == kId1 && IsHeaderAt(bytes, at)) return at;
  return std::nullopt;
}

ArjReader::ArjReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
  const auto main = ReadHeader(bytes, 0);
  if (!main || main->basic_size == 0) return;
  multi_volume_ = (bytes[main->basic_at + 4] & kVolume) != 0;
  next_ = main->end;
}

std::optional<MemberHeader> ArjReader::Next() {
  current_.reset();
  if (next_ == kNone) return std::nullopt;
  const auto h = ReadHeader(bytes_, next_);
  next_ = kNone;
  if (!h) {
    damaged_ = true;
    return std::nullopt;
  }
  if (h->basic_size == 0) return std::nullopt;
  const auto basic = bytes_.subspan(h->basic_at, h->basic_size);
  const std::uint8_t flags = basic[4];
  MemberHeader m;
  m.method = std::to_string(basic[5]);
  m.directory = basic[6] == kTypeDirectory;
  // ARJ for Unix stores Unix seconds; every other host a DOS time.
  m.time = basic[3] == kHostUnix ? Le32(&basic[8]) : DosTimeToUnix(Le32(&basic[8]));
  m.packed = Le32(&basic[12]);
  m.size = Le32(&basic[16]);
  m.encrypted = (flags & kGarbled) != 0;
  m.continues_in = (flags & kVolume) != 0;
  m.continued_from = (flags & kExtFile) != 0;
  m.supported = !m.encrypted && basic[5] <= 4;
  // The name: NUL-terminated after the first header's fixed and extra fields.
  const auto rest = basic.subspan(basic[0]);
  const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  m.name.assign(rest.begin(), nul);
  m.offset = h->end;
  crc_ = Le32(&basic[20]);
  method_ = basic[5];
  if (bytes_.size() - h->end >= m.packed)
    next_ = h->end + m.packed;
  else
    damaged_ = true;  // the member's data is cut short, and nothing follows it
  current_ = m;
  return m;
}

ReadResult ArjReader::Read(std::span<std::uint8_t> out) const {
  if (!current_) return {ReadStatus::kDamaged, 0};
  const MemberHeader& m = *current_;
  if (!m.supported) return {ReadStatus::kUnsupported, 0};
  const std::size_t available = bytes_.size() - m.offset;
  const auto data = bytes_.subspan(m.offset, std::min<std::uint64_t>(m.packed, available));
  const bool whole = m.size <= out.size();
  const auto target =
      out.first(static_cast<std::size_t>(std::min<std::uint64_t>(m.size, out.size())));
  bool decoded;
  if (method_ == 0) {
    const std::size_t n = std::min(target.size(), data.size());
    if (n != 0) std::memcpy(target.data(), data.data(), n);
    if (n < target.size()) return {ReadStatus::kDamaged, n};
    decoded = true;
  } else if (method_ == 4) {
    decoded = DecodeFastest(data, target);
  } else {
    decoded = Lzh(data).Decode(target);
  }
  if (!decoded) return {ReadStatus::kDamaged, 0};
  if (!whole) return {ReadStatus::kLimit, target.size()};
  if (Crc32(0, target) != crc_) return {ReadStatus::kDamaged, target.size()};
  return {ReadStatus::kOk, target.size()};
}

}  // namespace zarf::dos
