// The encoding of a walk's rows: fixed-width little-endian numbers, strings and lists as a
// 32-bit count followed by their bytes or elements.
#include "rows/row_wire.h"

#include <cstring>
#include <vector>

namespace zarf::scan {

namespace {

// Appends to the caller's string through a reference: the string must outlive the Writer, and what
// it already holds, such as earlier frames, stays.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Shifts the low byte out first, so the bytes are the same on every host: Number(0x1234, 2)
  // appends 34 and then 12. Bits above the given width are dropped.
  void Number(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void Text(std::string_view text) {
    Number(text.size(), 4);
    out_.append(text);
  }
  void Texts(const std::vector<std::string>& texts) {
    Number(texts.size(), 4);
    for (const std::string& text : texts) Text(text);
  }

 private:
  std::string& out_;
};

// Consumes its view from the front. A failure sticks: Fail empties the view, so later numbers give
// 0 and later texts are empty. A caller can therefore read a whole run of fields and ask ok() once
// at the end. AtEnd() is also true after a failure, so it does not prove success by itself.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return in_.empty(); }
  std::uint64_t Number(int bytes) {
    if (in_.size() < static_cast<std::size_t>(bytes)) return Fail();
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      // Taken as unsigned first: a byte from 80 to FF held in a signed char would otherwise spread
      // its sign into the higher bits.
      value |= std::uint64_t{static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])}
               << (8 * i);
    }
    in_.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }
  std::string Text() {
    std::uint64_t size = Number(4);
    // Checked before the cut, as remove_prefix past the end of a view is undefined.
    if (size > in_.size()) return Fail(), std::string();
    std::string text(in_.substr(0, size));
    in_.remove_prefix(size);
    return text;
  }
  std::vector<std::string> Texts() {
    std::uint64_t count = Number(4);
    std::vector<std::string> texts;
    // Each element takes at least its count's bytes: a count beyond that is no list.
    if (count > in_.size() / 4) return Fail(), texts;
    // The check above bounds this: a false count cannot reserve more elements than a quarter of
    // the bytes left.
    texts.reserve(count);
    for (std::uint64_t i = 0; i < count && ok_; ++i) texts.push_back(Text());
    return texts;
  }

 private:
  std::uint64_t Fail() {
    ok_ = false;
    in_ = {};
    return 0;
  }
  std::string_view in_;
  bool ok_ = true;
};

}  // namespace

void AppendRowFrame(const Row& row, std::string& out) {
  // `out` may hold earlier frames, so the header's place is kept: four zero bytes go in now and
  // are overwritten once the length is known.
  const std::size_t start = out.size();
  out.append(kFrameHeader, '\0');
  Writer w(out);
  w.Number(static_cast<std::uint8_t>(FrameKind::kRow), 1);
  w.Texts(row.container);
  // One slot serves both kinds of row. The reader tells them apart by the chain before it: an
  // empty chain means a path, any other a member.
  w.Text(row.container.empty() ? row.path : row.member);
  w.Number(static_cast<std::uint8_t>(row.failure), 1);
  w.Number(static_cast<std::uint32_t>(row.errnum), 4);
  const Result& r = row.result;
  w.Number(static_cast<std::uint8_t>(r.archive), 1);
  // Bit 8 says whether there is a basis at all. Its offset and length are written either way, as
  // zeros without one, so the fields behind them keep their places.
  w.Number((r.untyped ? 1u : 0u) | (r.exe ? 2u : 0u) | (r.sfx ? 4u : 0u) | (r.basis ? 8u : 0u), 1);
  w.Number(r.offset, 8);
  w.Number(r.basis ? r.basis->offset : 0, 8);
  w.Number(r.basis ? r.basis->length : 0, 8);
  w.Number(static_cast<std::uint8_t>(r.signature), 1);
  w.Number(static_cast<std::uint8_t>(r.exeKind), 1);
  w.Number(r.packer.size(), 4);
  for (const PackerFinding& f : r.packer) {
    w.Number(static_cast<std::uint8_t>(f.packer), 1);
    // Bit 1 keeps an absent version apart from an empty one, since both are written as an empty
    // text.
    w.Number((f.version ? 1u : 0u) | (f.markRemoved ? 2u : 0u), 1);
    w.Text(f.version.value_or(""));
  }
  w.Number(static_cast<std::uint8_t>(r.state), 1);
  w.Number(static_cast<std::uint32_t>(r.error), 4);
  w.Number((row.size ? 1u : 0u) | (row.modified ? 2u : 0u) | (row.given ? 4u : 0u), 1);
  // Signed values travel as their two's complement bits: a time of -86400 comes back as -86400
  // through the reverse cast in ReadFrame.
  w.Number(static_cast<std::uint64_t>(row.size.value_or(0)), 8);
  w.Number(static_cast<std::uint64_t>(row.modified.value_or(0)), 8);
  w.Texts(row.hashes);
  // The length counts the header too, so a reader can step from frame to frame by it alone.
  std::uint64_t length = out.size() - start;
  for (std::size_t i = 0; i < kFrameHeader; ++i) {
    out[start + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
}

void AppendEndFrame(std::string& out) {
  Writer w(out);
  // The whole frame is five bytes: 05 00 00 00 for the length, then the kind, 02.
  w.Number(kFrameHeader + 1, 4);
  w.Number(static_cast<std::uint8_t>(FrameKind::kEnd), 1);
}

std::size_t FrameLength(std::string_view bytes) {
  if (bytes.size() < kFrameHeader) return 0;
  return static_cast<std::size_t>(Reader(bytes).Number(kFrameHeader));
}

bool ReadFrame(std::string_view frame, FrameKind& kind, Row& row) {
  // The stated length must be exactly the bytes given, and there must be a kind byte: four zero
  // bytes alone are refused.
  if (frame.size() < kFrameHeader + 1 || FrameLength(frame) != frame.size()) return false;
  Reader r(frame.substr(kFrameHeader));
  kind = static_cast<FrameKind>(r.Number(1));
  if (kind == FrameKind::kEnd) return r.AtEnd();
  if (kind != FrameKind::kRow) return false;
  // Clears whatever the caller's row held. From here on the row is filled as the fields are read,
  // so after a false return its contents mean nothing.
  row = Row();
  row.container = r.Texts();
  std::string name = r.Text();
  row.failure = static_cast<RowError>(r.Number(1));
  row.errnum = static_cast<int>(r.Number(4));
  Result& result = row.result;
  result.archive = static_cast<Archive>(r.Number(1));
  // Not in the frame: it is made again from the archive type.
  result.errorlevel = static_cast<int>(result.archive);
  const std::uint64_t flags = r.Number(1);
  result.untyped = (flags & 1) != 0;
  result.exe = (flags & 2) != 0;
  result.sfx = (flags & 4) != 0;
  result.offset = r.Number(8);
  Basis basis;
  // Read even when the flag says there is no basis, to stay in step with the writer.
  basis.offset = r.Number(8);
  basis.length = r.Number(8);
  if ((flags & 8) != 0) result.basis = basis;
  result.signature = static_cast<Signature>(r.Number(1));
  result.exeKind = static_cast<ExeKind>(r.Number(1));
  std::uint64_t findings = r.Number(4);
  // The count is not checked beforehand; ok() ends the loop once the bytes run out, however large
  // the count claims to be.
  for (std::uint64_t i = 0; i < findings && r.ok(); ++i) {
    PackerFinding f;
    f.packer = static_cast<Packer>(r.Number(1));
    const std::uint64_t finding = r.Number(1);
    std::string version = r.Text();
    if ((finding & 1) != 0) f.version = std::move(version);
    f.markRemoved = (finding & 2) != 0;
    result.packer.push_back(std::move(f));
  }
  result.state = static_cast<FileState>(r.Number(1));
  result.error = static_cast<int>(r.Number(4));
  const std::uint64_t facts = r.Number(1);
  const auto size = static_cast<std::int64_t>(r.Number(8));
  const auto modified = static_cast<std::int64_t>(r.Number(8));
  if ((facts & 1) != 0) row.size = size;
  if ((facts & 2) != 0) row.modified = modified;
  row.given = (facts & 4) != 0;
  row.hashes = r.Texts();
  // The one check for all the reads above. Bytes left over are refused as well as missing ones,
  // and so are values beyond the last known row error, signature or executable kind.
  if (!r.ok() || !r.AtEnd() || row.failure > RowError::kPermissionDenied ||
      result.signature > Signature::kRar50 || result.exeKind > ExeKind::kPe64) {
    return false;
  }
  if (row.container.empty()) {
    row.path = std::move(name);
  } else {
    row.member = std::move(name);
    row.path = MemberPath(row.container, row.member);
  }
  return true;
}

}  // namespace zarf::scan
