// The member reader over libarchive: a reader with a chosen set of formats and only the
// decompression filters built into the library, one member at a time, in archive order.
#include "walk/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "walk/dos_readers.h"

namespace zarf::scan {

namespace {

// The formats that hold DOS-era files. Not mtree (it names files on the local disk). libarchive
// asks the raw format last, whatever the order here; it stands for a file compressed alone,
// and the "empty" format for one compressed alone whose content is empty (an empty file
// itself is no container).
using Support = int (*)(struct archive*);
constexpr Support kFormats[] = {
    archive_read_support_format_iso9660, archive_read_support_format_zip,
    archive_read_support_format_7zip,    archive_read_support_format_cab,
    archive_read_support_format_lha,     archive_read_support_format_rar,
    archive_read_support_format_rar5,    archive_read_support_format_tar,
    archive_read_support_format_cpio,    archive_read_support_format_ar,
    archive_read_support_format_raw,     archive_read_support_format_empty,
};

// The decompression filters that libarchive can have built in, with their codes. Never the "all"
// call: it also enables lrzip, lzop and grzip, which start external programs on hostile input.
struct Filter {
  Support support;
  int code;
  // It may be set alone before the input opens (NewReader's `only`). Not compress: it reads its
  // header as it is set, from an input not there yet (libarchive then reads a null pointer).
  bool alone = true;
};
constexpr Filter kFilters[] = {
    {archive_read_support_filter_gzip, ARCHIVE_FILTER_GZIP},
    {archive_read_support_filter_bzip2, ARCHIVE_FILTER_BZIP2},
    {archive_read_support_filter_xz, ARCHIVE_FILTER_XZ},
    {archive_read_support_filter_lzma, ARCHIVE_FILTER_LZMA},
    {archive_read_support_filter_lzip, ARCHIVE_FILTER_LZIP},
    {archive_read_support_filter_zstd, ARCHIVE_FILTER_ZSTD},
    {archive_read_support_filter_lz4, ARCHIVE_FILTER_LZ4},
    {archive_read_support_filter_compress, ARCHIVE_FILTER_COMPRESS, false},
};

// A filter built without its library answers ARCHIVE_WARN: it would run the external program,
// so it is left out. Asked once, on readers that are thrown away; constant from then on.
const std::vector<Filter>& BuiltInFilters() {
  static const std::vector<Filter> filters = [] {
    std::vector<Filter> found;
    for (Filter filter : kFilters) {
      struct archive* probe = archive_read_new();
      if (filter.support(probe) == ARCHIVE_OK) found.push_back(filter);
      archive_read_free(probe);
    }
    return found;
  }();
  return filters;
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

// A reader of all the formats that finds its filters by their bids, or, given `only` (a built-in
// filter's code that may be set alone), that decodes that one filter and no other.
ArchivePtr NewReader(std::optional<int> only = std::nullopt) {
  ArchivePtr a(archive_read_new());
  for (Support format : kFormats) format(a.get());
  if (only) {
    archive_read_append_filter(a.get(), *only);
  } else {
    for (Filter filter : BuiltInFilters()) filter.support(a.get());
  }
  return a;
}

constexpr std::size_t kChunk = 64 * 1024;  // one read of the file

// The member's path: libarchive's UTF-8 form where it has one, else the bytes as stored.
std::string MemberName(struct archive_entry* entry) {
  if (entry == nullptr) return {};
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return {};
}

// The path a hard link names, in the same form; nullopt for an entry that is no link.
std::optional<std::string> LinkTarget(struct archive_entry* entry) {
  if (archive_entry_hardlink(entry) == nullptr) return std::nullopt;
  if (const char* utf8 = archive_entry_hardlink_utf8(entry)) return utf8;
  return archive_entry_hardlink(entry);
}

MemberHeader HeaderOf(struct archive_entry* entry) {
  MemberHeader header;
  header.name = MemberName(entry);
  if (entry == nullptr) return header;
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
    header.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  }
  if (archive_entry_mtime_is_set(entry)) header.time = archive_entry_mtime(entry);
  header.data = archive_entry_filetype(entry) == AE_IFREG;
  header.link = LinkTarget(entry);
  header.encrypted = archive_entry_is_encrypted(entry) != 0;
  return header;
}

// True when libarchive says it lacks the member's method: ARCHIVE_FAILED (ZIP's shrink, reduce,
// implode), or a warning in its words for that ("Unsupported lzh compression method -lh1-"),
// where it skips the member's data.
bool MethodUnsupported(struct archive* a, la_ssize_t status) {
  if (status == ARCHIVE_FAILED) return true;
  const char* message = archive_error_string(a);
  return status == ARCHIVE_WARN && message != nullptr &&
         std::string_view(message).starts_with("Unsupported");
}

// A reader's bytes from `start` as libarchive's input, seekable. One per archive reader opened
// on it: each keeps its own position.
struct ReaderInput {
  ReaderInput(const Reader& r, std::uint64_t from)
      : reader(r), start(std::min(from, r.size)), size(r.size - start) {}
  const Reader& reader;
  const std::uint64_t start;
  const std::uint64_t size;
  std::uint64_t offset = 0;
  std::string buffer = std::string(kChunk, '\0');

  static la_ssize_t Read(struct archive* a, void* input, const void** out) {
    auto& in = *static_cast<ReaderInput*>(input);
    int error = 0;
    std::int64_t got = in.reader.readAt ? in.reader.readAt(in.start + in.offset, in.buffer.data(),
                                                           in.buffer.size(), error)
                                        : -1;
    if (got < 0) {
      archive_set_error(a, error, "read failed");
      return ARCHIVE_FATAL;
    }
    got = std::min<std::int64_t>(got, static_cast<std::int64_t>(in.size - in.offset));
    in.offset += static_cast<std::uint64_t>(got);
    *out = in.buffer.data();
    return static_cast<la_ssize_t>(got);
  }
  static la_int64_t Seek(struct archive*, void* input, la_int64_t offset, int whence) {
    auto& in = *static_cast<ReaderInput*>(input);
    const auto size = static_cast<la_int64_t>(in.size);
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(in.offset);
    if (whence == SEEK_END) base = size;
    if (offset < -base) return ARCHIVE_FATAL;
    in.offset = static_cast<std::uint64_t>(std::min(base + offset, size));
    return static_cast<la_int64_t>(in.offset);
  }
  static la_int64_t Skip(struct archive*, void* input, la_int64_t request) {
    auto& in = *static_cast<ReaderInput*>(input);
    auto skipped = static_cast<la_int64_t>(
        std::min(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)),
                 in.size - std::min(in.offset, in.size)));
    in.offset += static_cast<std::uint64_t>(skipped);
    return skipped;
  }
};

// Opens a fresh archive reader on the input; the walk may open one input several times (to
// count its compressions first). The inputs of a Reader live as long as the MemberReader.
using Source = std::function<int(struct archive*)>;

Source SourceOf(const ContainerInput& input, std::deque<ReaderInput>& inputs) {
  if (input.reader != nullptr) {
    return [&input, &inputs](struct archive* a) {
      ReaderInput& in = inputs.emplace_back(*input.reader, input.start);
      archive_read_set_seek_callback(a, &ReaderInput::Seek);
      return archive_read_open2(a, &in, nullptr, &ReaderInput::Read, &ReaderInput::Skip, nullptr);
    };
  }
  std::span<const std::byte> bytes = input.Held();
  return [bytes](struct archive* a) {
    return archive_read_open_memory(a, bytes.data(), bytes.size());
  };
}

bool Alone(int code) {
  for (Filter filter : kFilters) {
    if (filter.code == code) return filter.alone;
  }
  return false;
}

// Where libarchive would decode several compressions in one go (a gzip of a gzip), or gives up
// on too many, the walk takes one per level, as zarf sees the file decompressed once: the
// outermost alone, whose output is the one member of a file compressed alone. Returns that
// filter's code, nullopt where the reader `source` opened first decodes one at most (that
// reader is left in `first`, with its open's status) or where no filter decodes the input.
// `refused` says that an allocation failed (a dictionary past the address space).
std::optional<int> StackedFilter(const Source& source, ArchivePtr& first, int& status,
                                 bool& refused) {
  first = NewReader();
  status = source(first.get());
  if (status == ARCHIVE_OK) {
    // The count includes the reader of the input itself, which decodes nothing.
    const int filters = archive_filter_count(first.get());
    if (filters <= 2) return std::nullopt;
    const int outer = archive_filter_code(first.get(), filters - 2);
    // Under a compress layer, the layers stay together as libarchive decodes them.
    if (!Alone(outer)) return std::nullopt;
    first.reset();
    return outer;
  }
  refused = archive_errno(first.get()) == ENOMEM;
  first.reset();
  if (refused) return std::nullopt;
  // No stack was built: the outermost is the filter that, alone, gives bytes to read.
  for (Filter filter : BuiltInFilters()) {
    if (!filter.alone) continue;
    ArchivePtr one = NewReader(filter.code);
    struct archive_entry* entry = nullptr;
    char byte;
    if (source(one.get()) == ARCHIVE_OK &&
        archive_read_next_header(one.get(), &entry) == ARCHIVE_OK &&
        archive_read_data(one.get(), &byte, 1) == 1) {
      return filter.code;
    }
  }
  return std::nullopt;
}

// The stream behind OpenLibarchiveStream, as libarchive's read callback.
struct StreamInput {
  StreamPiece next = nullptr;
  void* context = nullptr;
  static la_ssize_t Read(struct archive*, void* input, const void** buffer) {
    auto& in = *static_cast<StreamInput*>(input);
    return static_cast<la_ssize_t>(in.next(in.context, buffer));
  }
};

class LibarchiveReader final : public MemberReader {
 public:
  // What libarchive reads, held until its reader is freed (declared before it, so freed after):
  // a Reader's inputs, one per open, or the stream's callback.
  std::deque<ReaderInput> inputs;
  StreamInput stream;
  // The container's bytes, where they can be read again (not a stream): a ZIP member of an old
  // method is decoded from them.
  std::optional<ContainerInput> input;

  // Takes `a`, opened with `openStatus`, and reads the first header; false when the input is no
  // container (no format, or the raw or empty one without a compression filter).
  bool Take(ArchivePtr a, int openStatus, bool& refused) {
    if (openStatus != ARCHIVE_OK) {
      if (archive_errno(a.get()) == ENOMEM) refused = true;
      return false;
    }
    a_ = std::move(a);
    firstStatus_ = archive_read_next_header(a_.get(), &entry_);
    const int format = archive_format(a_.get());
    return !((format == ARCHIVE_FORMAT_RAW || format == ARCHIVE_FORMAT_EMPTY) &&
             archive_filter_code(a_.get(), 0) == ARCHIVE_FILTER_NONE);
  }

  Shape shape() const override {
    switch (archive_format(a_.get())) {
      case ARCHIVE_FORMAT_RAW:
        return Shape::kCompressed;
      case ARCHIVE_FORMAT_EMPTY:
        return Shape::kCompressedEmpty;
      default:
        return Shape::kArchive;
    }
  }

  HeaderStep Next(MemberHeader& header) override {
    const int status = first_ ? firstStatus_ : archive_read_next_header(a_.get(), &entry_);
    first_ = false;
    std::string().swap(old_);
    oldServed_ = 0;
    oldTried_ = false;
    if (status == ARCHIVE_OK || status == ARCHIVE_WARN || status == ARCHIVE_FAILED) ++headers_;
    switch (status) {
      case ARCHIVE_EOF:
        return HeaderStep::kEnd;
      case ARCHIVE_RETRY:
        return HeaderStep::kRetry;
      case ARCHIVE_FATAL:
        return HeaderStep::kBroken;
      default:
        // ARCHIVE_WARN says a name could not be converted: the name is taken as it is stored.
        header = HeaderOf(entry_);
        return status == ARCHIVE_FAILED ? HeaderStep::kFailed : HeaderStep::kEntry;
    }
  }

  ReaderPlace Place() const override {
    return {archive_read_header_position(a_.get()), archive_filter_bytes(a_.get(), -1)};
  }

  int HeaderErrno() const override { return archive_errno(a_.get()); }

  DataPiece Read(std::span<char> out) override {
    if (oldTried_) return Serve(out);
    la_ssize_t got = archive_read_data(a_.get(), out.data(), out.size());
    if (got > 0) return {DataPiece::Kind::kBytes, static_cast<std::size_t>(got)};
    if (got == 0) return {};
    // Other warnings say the data is damaged (a bad CRC), and the next member may be fine;
    // ARCHIVE_FATAL ends the container. A decoder that could not allocate its memory (under
    // the helper's address-space limit) met a limit.
    const int errnum = archive_errno(a_.get());
    DataPiece piece{errnum == ENOMEM                   ? DataPiece::Kind::kNoMemory
                    : MethodUnsupported(a_.get(), got) ? DataPiece::Kind::kUnsupported
                                                       : DataPiece::Kind::kDamaged};
    piece.ends = got == ARCHIVE_FATAL;
    piece.errnum = errnum;
    if (piece.kind != DataPiece::Kind::kUnsupported || !input || entry_ == nullptr) return piece;
    // libarchive lists members of methods it does not decode: ZIP's shrunk, reduced and
    // imploded ones (decoded here from the local header at the member's header position), and
    // LZH's -lh1-, -lh4- and others (by liblhasa, the member at the same place in its listing).
    const int format = archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    if (format != ARCHIVE_FORMAT_ZIP && format != ARCHIVE_FORMAT_LHA) return piece;
    oldTried_ = true;
    DataPiece old = format == ARCHIVE_FORMAT_ZIP ? OldZipMember() : LzhMember();
    return old.kind == DataPiece::Kind::kBytes ? Serve(out) : old;
  }

 private:
  std::uint64_t Declared() const {
    return archive_entry_size_is_set(entry_) && archive_entry_size(entry_) >= 0
               ? static_cast<std::uint64_t>(archive_entry_size(entry_))
               : 0;
  }
  // The container's bytes, read once (from a Reader: into `held_`).
  std::optional<std::span<const std::byte>> Bytes() {
    if (!loaded_) {
      loaded_ = true;
      bytes_ = ContainerBytes(*input, held_);
    }
    return bytes_;
  }
  DataPiece LzhMember() {
    std::optional<std::span<const std::byte>> lzh = Bytes();
    if (!lzh) return {DataPiece::Kind::kUnsupported};
    if (!lzh_) lzh_ = std::make_unique<LzhByPlace>(*lzh);
    return lzh_->Decode(headers_ - 1, Declared(), old_);
  }
  DataPiece OldZipMember() {
    std::optional<std::span<const std::byte>> zip = Bytes();
    const char* name = archive_entry_pathname(entry_);
    if (!zip || name == nullptr) return {DataPiece::Kind::kUnsupported};
    return DecodeOldZipMember(*zip, name, Declared(), zipFrom_, old_);
  }
  DataPiece Serve(std::span<char> out) {
    const std::size_t n = std::min(out.size(), old_.size() - oldServed_);
    std::copy_n(old_.begin() + static_cast<std::ptrdiff_t>(oldServed_), n, out.begin());
    oldServed_ += n;
    return n == 0 ? DataPiece{} : DataPiece{DataPiece::Kind::kBytes, n};
  }

  ArchivePtr a_;
  struct archive_entry* entry_ = nullptr;
  std::string old_;  // a ZIP member of an old method, decoded
  std::size_t oldServed_ = 0;
  bool oldTried_ = false;
  std::uint64_t headers_ = 0;  // read so far, broken ones too
  bool loaded_ = false;
  std::string held_;
  std::optional<std::span<const std::byte>> bytes_;
  std::size_t zipFrom_ = 0;  // past the last old ZIP member decoded
  std::unique_ptr<LzhByPlace> lzh_;
  int firstStatus_ = ARCHIVE_FATAL;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<MemberReader> OpenLibarchive(const ContainerInput& input, bool& refused) {
  auto reader = std::make_unique<LibarchiveReader>();
  reader->input = input;
  const Source source = SourceOf(input, reader->inputs);
  ArchivePtr a;
  int status = ARCHIVE_FATAL;
  std::optional<int> stacked = StackedFilter(source, a, status, refused);
  if (stacked) {
    a = NewReader(stacked);
    status = source(a.get());
  }
  if (!a || !reader->Take(std::move(a), status, refused)) return nullptr;
  return reader;
}

std::unique_ptr<MemberReader> OpenLibarchiveStream(std::span<const char> start, StreamPiece next,
                                                   void* context, bool& refused) {
  // The stream cannot be read twice: how many compressions it stacks is seen on its start.
  ArchivePtr first;
  int firstStatus = ARCHIVE_FATAL;
  bool probeRefused = false;
  std::optional<int> stacked = StackedFilter(
      [start](struct archive* probe) {
        return archive_read_open_memory(probe, start.data(), start.size());
      },
      first, firstStatus, probeRefused);
  first.reset();
  auto reader = std::make_unique<LibarchiveReader>();
  reader->stream = {next, context};
  ArchivePtr inner = NewReader(stacked);
  int status =
      archive_read_open(inner.get(), &reader->stream, nullptr, &StreamInput::Read, nullptr);
  if (!reader->Take(std::move(inner), status, refused)) return nullptr;
  return reader;
}

}  // namespace zarf::scan
