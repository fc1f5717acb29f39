// The LZH/LHA member reader: liblhasa's reader over input stream callbacks that serve a byte
// span, and the member's bytes read into the caller's buffer with their CRC-16 checked.
#include "archives/lzh.h"

#include <lhasa.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "archives/dos_crc.h"

namespace zarf::dos {

struct LzhReader::Stream {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  static int Read(void* handle, void* buf, size_t len) {
    auto* s = static_cast<Stream*>(handle);
    // The count goes back as an int.
    const std::size_t n = std::min({len, s->bytes.size() - s->pos, std::size_t{INT_MAX}});
    if (n != 0) std::memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
  }
  static int Skip(void* handle, size_t len) {
    auto* s = static_cast<Stream*>(handle);
    if (len > s->bytes.size() - s->pos) return 0;
    s->pos += len;
    return 1;
  }
};

namespace {
constexpr LHAInputStreamType kSpanStream = {&LzhReader::Stream::Read, &LzhReader::Stream::Skip,
                                            nullptr};

std::size_t Le16(const std::uint8_t* p) { return static_cast<std::size_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The name in its stored case. liblhasa gives the all-capitals name of a header from an
// MS-DOS-like host in lower case; the header's own bytes (the name field of levels 0 and 1, the
// file and directory name extended headers) give the case back. They are taken only where they
// differ from liblhasa's name in the case of letters alone.
std::string StoredCase(const LHAFileHeader& h, std::string name) {
  const std::span<const std::uint8_t> raw(h.raw_data, h.raw_data_len);
  std::string file, dir;
  std::size_t at = 0, field = 2;  // the first extended header's size field, and its width
  if (h.header_level <= 1) {
    if (raw.size() < 22 || raw.size() - 22 < raw[21]) return name;
    file.assign(raw.begin() + 22, raw.begin() + 22 + raw[21]);
    at = h.header_level == 1 ? raw[0] : raw.size();
  } else {
    at = h.header_level == 2 ? 24 : 28;
    field = h.header_level == 2 ? 2 : 4;
  }
  // Each extended header: its size (counting the size field), its type, its data. Each step
  // moves on by at least field + 1 bytes.
  while (at < raw.size() && raw.size() - at >= field) {
    const std::size_t len = field == 4 ? Le32(&raw[at]) : Le16(&raw[at]);
    if (len < field + 1 || len > raw.size() - at) break;
    const auto data = raw.subspan(at + field + 1, len - field - 1);
    if (raw[at + field] == 1) file.assign(data.begin(), data.end());
    if (raw[at + field] == 2) dir.assign(data.begin(), data.end());
    at += len;
  }
  std::string stored = dir;
  if (!stored.empty() && stored.back() != '\\' && stored.back() != '\xFF') stored += '/';
  stored += file;
  for (char& c : stored)
    if (c == '\\' || c == '\xFF') c = '/';
  return SameIgnoringCase(stored, name) ? stored : name;
}

}  // namespace

struct LzhReader::Lhasa {
  LHAInputStream* stream = nullptr;
  LHAReader* reader = nullptr;
  ~Lhasa() {
    if (reader != nullptr) lha_reader_free(reader);
    if (stream != nullptr) lha_input_stream_free(stream);
  }
};

LzhReader::LzhReader(std::span<const std::uint8_t> bytes)
    : stream_(std::make_unique<Stream>(Stream{bytes, 0})), lhasa_(std::make_unique<Lhasa>()) {
  lhasa_->stream = lha_input_stream_new(&kSpanStream, stream_.get());
  if (lhasa_->stream == nullptr) return;
  lhasa_->reader = lha_reader_new(lhasa_->stream);
  // Plain: each header once, as the archive has it (no directories given again at their end).
  if (lhasa_->reader != nullptr) lha_reader_set_dir_policy(lhasa_->reader, LHA_READER_DIR_PLAIN);
}

LzhReader::~LzhReader() = default;

std::optional<MemberHeader> LzhReader::Next() {
  current_.reset();
  read_ = false;
  if (lhasa_->reader == nullptr) return std::nullopt;
  LHAFileHeader* h = lha_reader_next_file(lhasa_->reader);
  if (h == nullptr) return std::nullopt;
  MemberHeader m;
  if (h->path != nullptr) m.name = h->path;
  if (h->filename != nullptr) m.name += h->filename;
  m.name = StoredCase(*h, std::move(m.name));
  m.size = h->length;
  m.packed = h->compressed_length;
  m.method.assign(h->compress_method, strnlen(h->compress_method, sizeof h->compress_method));
  m.directory = m.method == LHA_COMPRESS_TYPE_DIR;
  // Levels 0 and 1 hold a DOS time (liblhasa turns it into Unix seconds in the machine's zone);
  // it is read here as UTC, from its place in every level's header.
  if (h->header_level <= 1 && h->raw_data_len >= 19)
    m.time = DosTimeToUnix(Le32(h->raw_data + 15));
  else
    m.time = h->timestamp;
  m.supported = m.directory || lha_decoder_for_name(h->compress_method) != nullptr;
  crc_ = h->crc;
  current_ = m;
  return m;
}

ReadResult LzhReader::Read(std::span<std::uint8_t> out) {
  if (!current_ || read_) return {ReadStatus::kDamaged, 0};
  read_ = true;
  const MemberHeader& m = *current_;
  if (!m.supported) return {ReadStatus::kUnsupported, 0};
  if (m.directory) return {ReadStatus::kOk, 0};
  const bool whole = m.size <= out.size();
  const auto target =
      out.first(static_cast<std::size_t>(std::min<std::uint64_t>(m.size, out.size())));
  // liblhasa's decoder stops at the member's length; each call gives bytes or ends the loop.
  std::size_t filled = 0;
  while (filled < target.size()) {
    const std::size_t n =
        lha_reader_read(lhasa_->reader, target.data() + filled, target.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  if (filled < target.size()) return {ReadStatus::kDamaged, filled};
  if (!whole) return {ReadStatus::kLimit, filled};
  if (Crc16(0, target) != crc_) return {ReadStatus::kDamaged, filled};
  return {ReadStatus::kOk, filled};
}

}  // namespace zarf::dos
