// The DOS archives' member readers behind the walk's reader interface: each member decoded whole
// into a buffer of its declared size, then served in pieces.
#include "walk/dos_readers.h"

#include <algorithm>
#include <vector>

#include "archives/arj.h"
#include "archives/decoders.h"
#include "archives/dos_crc.h"
#ifdef ZARF_HAVE_LHASA
#include "archives/lzh.h"
#endif
#include "archives/members.h"

namespace zarf::scan {

namespace {

// How a decoder ended, in the terms of both families of readers.
enum class Decoded { kOk, kDamaged, kUnsupported, kLimit };

// Both families' statuses have these four names.
template <typename Status>
Decoded Of(Status status) {
  switch (status) {
    case Status::kOk:
      return Decoded::kOk;
    case Status::kUnsupported:
      return Decoded::kUnsupported;
    case Status::kLimit:
      return Decoded::kLimit;
    default:
      return Decoded::kDamaged;
  }
}

// One member as a reader lists it.
struct Listed {
  MemberHeader header;
  std::uint64_t size = 0;
  bool supported = false;
};

// What the four readers share: the container's bytes (read whole from a Reader), the headers in
// turn (each reader moves forward on every header, so no header stalls), a member decoded on its
// first read and served from memory.
class DosReader : public MemberReader {
 public:
  // The container's bytes from input.start; false where they cannot all be held or read.
  bool Load(const ContainerInput& input) {
    std::optional<std::span<const std::byte>> from = ContainerBytes(input, owned_);
    if (!from) return false;
    bytes_ = {reinterpret_cast<const std::uint8_t*>(from->data()), from->size()};
    return true;
  }

  HeaderStep Next(MemberHeader& header) override {
    std::vector<std::uint8_t>().swap(held_);
    served_ = 0;
    decoded_ = false;
    ++headers_;
    std::optional<Listed> listed = List();
    if (!listed) return broken_ ? HeaderStep::kBroken : HeaderStep::kEnd;
    header = std::move(listed->header);
    size_ = listed->size;
    supported_ = listed->supported;
    return HeaderStep::kEntry;
  }

  ReaderPlace Place() const override { return {headers_, headers_}; }
  int HeaderErrno() const override { return 0; }

  DataPiece Read(std::span<char> out) override {
    if (!decoded_) {
      decoded_ = true;
      if (!supported_) return {DataPiece::Kind::kUnsupported};
      if (size_ > kMaxDosMember) return {DataPiece::Kind::kNoMemory};
      held_.resize(static_cast<std::size_t>(size_));
      switch (Decode(held_)) {
        case Decoded::kOk:
          break;
        case Decoded::kUnsupported:
          return {DataPiece::Kind::kUnsupported};
        default:  // a member larger than it says is damaged too
          return {DataPiece::Kind::kDamaged};
      }
    }
    const std::size_t n = std::min(out.size(), held_.size() - served_);
    std::copy_n(held_.begin() + static_cast<std::ptrdiff_t>(served_), n, out.begin());
    served_ += n;
    return n == 0 ? DataPiece{} : DataPiece{DataPiece::Kind::kBytes, n};
  }

 protected:
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // The next member, or nullopt at the end (broken_ set where the listing broke off).
  virtual std::optional<Listed> List() = 0;
  // The member List gave last, into `out` of its declared size.
  virtual Decoded Decode(std::span<std::uint8_t> out) = 0;
  bool broken_ = false;

 private:
  std::string owned_;
  std::span<const std::uint8_t> bytes_;
  std::int64_t headers_ = 0;
  std::uint64_t size_ = 0;
  bool supported_ = false;
  bool decoded_ = false;
  std::vector<std::uint8_t> held_;
  std::size_t served_ = 0;
};

// ARC and PAK, ZOO: archives::MemberReader.
class ArcZooReader final : public DosReader {
 public:
  using Open = std::unique_ptr<archives::MemberReader> (*)(std::span<const std::uint8_t>);
  bool Start(Open open) {
    reader_ = open(bytes());
    return reader_ != nullptr;
  }

 private:
  std::optional<Listed> List() override {
    std::optional<archives::MemberHeader> h = reader_->Next();
    if (!h) {
      broken_ = reader_->end() != archives::ListEnd::kEnd;
      return std::nullopt;
    }
    Listed listed;
    listed.header.name = std::move(h->name);
    listed.header.size = h->size;
    listed.header.time = h->time;
    listed.header.encrypted = h->encrypted;
    listed.size = h->size;
    listed.supported = h->supported;
    return listed;
  }
  Decoded Decode(std::span<std::uint8_t> out) override { return Of(reader_->Read(out).status); }

  std::unique_ptr<archives::MemberReader> reader_;
};

Listed ListedOf(dos::MemberHeader&& h) {
  Listed listed;
  listed.header.name = std::move(h.name);
  listed.header.size = h.size;
  listed.header.time = h.time;
  listed.header.data = !h.directory;
  listed.header.encrypted = h.encrypted;
  listed.size = h.size;
  listed.supported = h.supported;
  return listed;
}

class ArjMembers final : public DosReader {
 public:
  bool Start() {
    std::optional<std::size_t> at = dos::FindArj(bytes());
    if (!at) return false;
    reader_.emplace(bytes().subspan(*at));
    return reader_->valid();
  }

 private:
  std::optional<Listed> List() override {
    std::optional<dos::MemberHeader> h = reader_->Next();
    if (!h) {
      broken_ = reader_->damaged();
      return std::nullopt;
    }
    return ListedOf(std::move(*h));
  }
  Decoded Decode(std::span<std::uint8_t> out) override { return Of(reader_->Read(out).status); }

  std::optional<dos::ArjReader> reader_;
};

#ifdef ZARF_HAVE_LHASA
class LzhMembers final : public DosReader {
 public:
  // An LZH archive where liblhasa reads a first header.
  bool Start() {
    reader_ = std::make_unique<dos::LzhReader>(bytes());
    first_ = reader_->Next();
    return first_.has_value();
  }

 private:
  std::optional<Listed> List() override {
    std::optional<dos::MemberHeader> h = first_ ? std::move(first_) : reader_->Next();
    first_.reset();
    // liblhasa tells no damaged header from the end.
    if (!h) return std::nullopt;
    return ListedOf(std::move(*h));
  }
  Decoded Decode(std::span<std::uint8_t> out) override { return Of(reader_->Read(out).status); }

  std::unique_ptr<dos::LzhReader> reader_;
  std::optional<dos::MemberHeader> first_;
};
#endif

template <typename R, typename... Args>
std::unique_ptr<MemberReader> Started(std::unique_ptr<R> reader, const ContainerInput& input,
                                      Args... args) {
  if (!reader->Load(input) || !reader->Start(args...)) return nullptr;
  return reader;
}

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

std::unique_ptr<MemberReader> OpenArcReader(const ContainerInput& input, bool&) {
  return Started(std::make_unique<ArcZooReader>(), input, &archives::OpenArc);
}

std::unique_ptr<MemberReader> OpenZooReader(const ContainerInput& input, bool&) {
  return Started(std::make_unique<ArcZooReader>(), input, &archives::OpenZoo);
}

std::unique_ptr<MemberReader> OpenArjReader(const ContainerInput& input, bool&) {
  return Started(std::make_unique<ArjMembers>(), input);
}

std::unique_ptr<MemberReader> OpenLzhReader(const ContainerInput& input, bool&) {
#ifdef ZARF_HAVE_LHASA
  return Started(std::make_unique<LzhMembers>(), input);
#else
  (void)input;
  return nullptr;
#endif
}

std::optional<std::span<const std::byte>> ContainerBytes(const ContainerInput& input,
                                                         std::string& owned) {
  if (input.reader == nullptr) return input.Held();
  const Reader& reader = *input.reader;
  const std::uint64_t start = std::min(input.start, reader.size);
  if (reader.size - start > kMaxDosMember || !reader.readAt) return std::nullopt;
  owned.resize(static_cast<std::size_t>(reader.size - start));
  for (std::size_t done = 0; done < owned.size();) {
    int error = 0;
    std::int64_t got = reader.readAt(start + done, owned.data() + done, owned.size() - done, error);
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return std::as_bytes(std::span(owned.data(), owned.size()));
}

#ifdef ZARF_HAVE_LHASA
struct LzhByPlace::Listing {
  std::span<const std::byte> bytes;
  std::unique_ptr<dos::LzhReader> reader;
  std::uint64_t next = 0;  // the place of the header the reader gives next
};
#else
struct LzhByPlace::Listing {};
#endif

LzhByPlace::LzhByPlace(std::span<const std::byte> lzh) : listing_(std::make_unique<Listing>()) {
#ifdef ZARF_HAVE_LHASA
  listing_->bytes = lzh;
#else
  (void)lzh;
#endif
}

LzhByPlace::~LzhByPlace() = default;

DataPiece LzhByPlace::Decode(std::uint64_t index, std::uint64_t declared, std::string& out) {
#ifdef ZARF_HAVE_LHASA
  Listing& l = *listing_;
  if (!l.reader || index < l.next) {
    l.reader = std::make_unique<dos::LzhReader>(
        std::span(reinterpret_cast<const std::uint8_t*>(l.bytes.data()), l.bytes.size()));
    l.next = 0;
  }
  std::optional<dos::MemberHeader> header;
  for (; l.next <= index; ++l.next) {
    if (!(header = l.reader->Next())) {
      l.reader.reset();  // its end: a later ask reads it again from the start
      return {DataPiece::Kind::kUnsupported};
    }
  }
  // Not listed as libarchive lists it, or a method liblhasa lacks too: not read.
  if (header->size != declared || !header->supported) return {DataPiece::Kind::kUnsupported};
  if (declared > kMaxDosMember) return {DataPiece::Kind::kNoMemory};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(declared));
  if (l.reader->Read(bytes).status != dos::ReadStatus::kOk) return {DataPiece::Kind::kDamaged};
  out.assign(bytes.begin(), bytes.end());
  return {DataPiece::Kind::kBytes, out.size()};
#else
  (void)index, (void)declared, (void)out;
  return {DataPiece::Kind::kUnsupported};
#endif
}

namespace {

constexpr std::size_t kLocal = 30;  // a ZIP local header's fixed part

// A local header at `at` of `b`, its fields; nullopt where none is there whole.
struct Local {
  std::uint32_t flags, method, crc, packed;
  std::string_view name;
  std::size_t data;  // where its data starts
};

std::optional<Local> LocalAt(std::span<const std::uint8_t> b, std::size_t at) {
  if (at > b.size() || b.size() - at < kLocal || Le(b, at, 4) != 0x04034B50) return std::nullopt;
  Local l{Le(b, at + 6, 2), Le(b, at + 8, 2), Le(b, at + 14, 4), Le(b, at + 18, 4), {}, 0};
  const std::size_t nameLength = Le(b, at + 26, 2);
  l.data = at + kLocal + nameLength + Le(b, at + 28, 2);
  if (l.data > b.size() || b.size() - l.data < l.packed) return std::nullopt;
  l.name = {reinterpret_cast<const char*>(b.data()) + at + kLocal, nameLength};
  return l;
}

// Along the chain of local headers from `at` (each step past the one before, so it ends): the
// one named `name`. The chain stops at a header whose sizes follow its data.
std::optional<Local> Find(std::span<const std::uint8_t> b, std::size_t at, std::string_view name) {
  for (std::optional<Local> l; (l = LocalAt(b, at));) {
    if (l->name == name) return l;
    if ((l->flags & 8) != 0) break;
    at = l->data + l->packed;
  }
  return std::nullopt;
}

}  // namespace

DataPiece DecodeOldZipMember(std::span<const std::byte> zip, std::string_view name,
                             std::uint64_t declared, std::size_t& from, std::string& out) {
  const std::span<const std::uint8_t> b{reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size()};
  // From where the last one ended, then from the first header (behind a self-extractor's stub).
  std::optional<Local> l = Find(b, from, name);
  if (!l) {
    const std::size_t first =
        std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()).find("PK\x03\x04");
    if (first != std::string_view::npos) l = Find(b, first, name);
  }
  // Encrypted, its sizes behind its data, or a method not decoded here.
  if (!l || (l->flags & 1) != 0 || (l->flags & 8) != 0 || l->method < 1 || l->method > 6) {
    return {DataPiece::Kind::kUnsupported};
  }
  if (declared > kMaxDosMember) return {DataPiece::Kind::kNoMemory};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(declared));
  const std::span<const std::uint8_t> in = b.subspan(l->data, l->packed);
  archives::DecodeResult r =
      l->method == 1   ? archives::Unshrink(in, bytes)
      : l->method == 6 ? archives::Explode(in, bytes, static_cast<std::uint16_t>(l->flags))
                       : archives::Unreduce(in, bytes, static_cast<int>(l->method) - 1);
  from = l->data + l->packed;
  if (r.status == archives::ReadStatus::kUnsupported) return {DataPiece::Kind::kUnsupported};
  if (r.status != archives::ReadStatus::kOk || dos::Crc32(0, bytes) != l->crc) {
    return {DataPiece::Kind::kDamaged};
  }
  out.assign(bytes.begin(), bytes.end());
  return {DataPiece::Kind::kBytes, out.size()};
}

}  // namespace zarf::scan
