// The container walk over libarchive: a reader with a chosen set of formats and only the
// decompression filters built into the library, one member at a time, in archive order.
#include "walk/inside.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "platform/locale_posix.h"
#include "scan/forward_pass.h"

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

constexpr std::size_t kChunk = 64 * 1024;  // one read of member data, and of the file
// The start of a member entered as a stream on which its stacked compressions are counted.
constexpr std::size_t kProbeBytes = 4 * kChunk;
constexpr int kMaxRetries = 8;             // ARCHIVE_RETRY on one header; then it is broken
// Hard links whose data is read again from their target, per top-level file. Each reads the
// container from its start, so a file of many links would take time by their square.
constexpr int kMaxLinksRead = 256;

// A file compressed alone is its one member, named as the container without its last suffix
// ("FOO.ARJ.gz" holds "FOO.ARJ"); a name without a suffix stays as it is.
std::string WithoutSuffix(std::string_view container) {
  std::string_view name = container.substr(container.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// The member's path: libarchive's UTF-8 form where it has one, else the bytes as stored.
std::string MemberName(struct archive_entry* entry) {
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

// The size the entry's header states; nullopt where it states none.
std::optional<std::uint64_t> DeclaredSize(struct archive_entry* entry) {
  if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) return std::nullopt;
  return static_cast<std::uint64_t>(archive_entry_size(entry));
}

std::span<const std::byte> AsBytes(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

// A reader that opened, and its first header. A file that no format takes, or that only the
// raw or empty format takes without a compression filter, is no container.
struct Opened {
  ArchivePtr a;
  struct archive_entry* entry = nullptr;
  int status = ARCHIVE_FATAL;
};

// Opens a fresh reader on a container's bytes (a file, or a member held in memory): the walk
// opens it once, and again to read the target of a hard link. Empty for a container read as a
// stream, once: a hard link's target cannot be read again.
using Source = std::function<int(struct archive*)>;

std::optional<Opened> AsContainer(ArchivePtr a, int openStatus) {
  if (openStatus != ARCHIVE_OK) return std::nullopt;
  Opened opened{std::move(a)};
  opened.status = archive_read_next_header(opened.a.get(), &opened.entry);
  const int format = archive_format(opened.a.get());
  if ((format == ARCHIVE_FORMAT_RAW || format == ARCHIVE_FORMAT_EMPTY) &&
      archive_filter_code(opened.a.get(), 0) == ARCHIVE_FILTER_NONE) {
    return std::nullopt;
  }
  return opened;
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

std::optional<Opened> Open(const Source& source, bool& refused) {
  ArchivePtr a;
  int status = ARCHIVE_FATAL;
  std::optional<int> stacked = StackedFilter(source, a, status, refused);
  if (stacked) {
    a = NewReader(stacked);
    status = source(a.get());
  }
  if (!a) return std::nullopt;
  if (status != ARCHIVE_OK && archive_errno(a.get()) == ENOMEM) refused = true;
  return AsContainer(std::move(a), status);
}

// The headers of one container in turn, within the walk's own bounds on its reader, whatever
// the format: a header retried up to kMaxRetries times, a broken header that the reader answers
// again from where it answered the one before (it would answer so forever), at most
// `maxMembers` headers.
class Headers {
 public:
  enum class Step {
    kEntry,    // a header read (ARCHIVE_OK or ARCHIVE_WARN)
    kFailed,   // a broken header; the next may be fine
    kEnd,      // the container's end
    kBroken,   // nothing more can be read (ARCHIVE_FATAL, or retried too often)
    kStalled,  // the broken header again, nothing read since: no progress
    kTooMany,  // past maxMembers headers
  };

  Headers(Opened& opened, std::uint64_t maxMembers)
      : opened_(opened), maxMembers_(maxMembers) {}

  // The first call steps to the header that the open read.
  Step Next() {
    struct archive* a = opened_.a.get();
    for (int retries = 1;; ++retries) {
      const int status = first_ ? opened_.status : archive_read_next_header(a, &opened_.entry);
      first_ = false;
      if (status == ARCHIVE_EOF) return Step::kEnd;
      if (status == ARCHIVE_RETRY && retries < kMaxRetries) continue;
      if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) return Step::kBroken;
      if (++seen_ > maxMembers_) return Step::kTooMany;
      if (status != ARCHIVE_FAILED) {
        failedAt_.reset();
        return Step::kEntry;
      }
      // Where the reader stands: the header's offset, the input it has read, the name.
      Place place{archive_read_header_position(a), archive_filter_bytes(a, -1),
                  MemberName(opened_.entry)};
      if (failedAt_ == place) return Step::kStalled;
      failedAt_ = std::move(place);
      return Step::kFailed;
    }
  }

  struct archive_entry* entry() const { return opened_.entry; }

 private:
  struct Place {
    la_int64_t header;
    la_int64_t consumed;
    std::string name;
    bool operator==(const Place&) const = default;
  };
  Opened& opened_;
  const std::uint64_t maxMembers_;
  bool first_ = true;
  std::uint64_t seen_ = 0;
  std::optional<Place> failedAt_;  // of the header before, when it was broken
};

std::uint64_t ExpansionLimit(const InsideOptions& options, std::uint64_t fileSize) {
  std::uint64_t ratio = std::max<std::uint64_t>(options.expansionRatio, 1);
  std::uint64_t byRatio = fileSize > UINT64_MAX / ratio ? UINT64_MAX : fileSize * ratio;
  return std::min(options.expansionCap, byRatio);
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

class Walk {
 public:
  Walk(const InsideOptions& options, MemoryBudget& budget, std::uint64_t fileSize,
       const RowSink& sink)
      : options_(options),
        budget_(budget),
        sink_(sink),
        expansionLeft_(ExpansionLimit(options, fileSize)) {}

  /// Walks the container that `source` opens, the last of `chain`, whose members sit at
  /// `level` (1: the file's own members).
  void Container(const Source& source, std::vector<std::string>& chain, unsigned level);
  /// Walks the members of `opened`, opened from `source`, which sit at `level`.
  void Members(Opened& opened, const Source& source, std::vector<std::string>& chain,
               unsigned level);

 private:
  enum class Outcome { kNext, kContainerEnds };

  Outcome Member(struct archive* a, std::vector<std::string>& chain, const std::string& member,
                 std::optional<std::uint64_t> declared, unsigned level);
  Outcome Linked(const Source& source, std::vector<std::string>& chain,
                 const std::string& member, const std::string& target, unsigned level);
  std::size_t Piece(struct archive* a, const std::vector<std::string>& chain,
                    const std::string& member, std::optional<Outcome>& ended);
  struct Tee;
  static la_ssize_t TeeRead(struct archive*, void* tee, const void** buffer);
  Outcome StreamEntering(struct archive* a, std::vector<std::string>& chain,
                         const std::string& member, ForwardPass& pass, Tee& tee,
                         unsigned level);
  // The failure's row goes in at `at`: the end, or the place kept for a member entered as a
  // stream, whose own row comes before its members'.
  Outcome DataFailed(struct archive* a, const std::vector<std::string>& chain,
                     const std::string& member, la_ssize_t status, std::size_t at);
  Outcome Limit(const std::vector<std::string>& chain, const std::string& member,
                std::size_t at);
  void Nested(const std::string& bytes, std::vector<std::string>& chain,
              const std::string& member, unsigned level);
  // The row of a container whose members are not walked (past the depth, or its reader could
  // not allocate its memory): its path and "//", no member, kLimit; the walk goes on.
  void NotEntered(const std::vector<std::string>& chain, std::size_t at) {
    Insert(at, chain, "", {}, RowError::kLimit);
  }

  void Add(const std::vector<std::string>& chain, const std::string& member, Result result,
           RowError error = RowError::kNone, int errnum = 0) {
    Insert(held_.size(), chain, member, std::move(result), error, errnum);
  }
  // The row of a member read whole, `size` bytes; with its digests when `bytes` holds it.
  void AddRead(std::size_t at, const std::vector<std::string>& chain, const std::string& member,
               Result result, std::uint64_t size,
               std::optional<std::span<const std::byte>> bytes = std::nullopt) {
    std::vector<std::string> digests;
    if (bytes && options_.digest) digests = options_.digest(*bytes);
    Insert(at, chain, member, std::move(result), RowError::kNone, 0,
           static_cast<std::int64_t>(size), std::move(digests));
  }
  // Rows go to the sink as they are made, except while a member entered as a stream waits for
  // its own row: then they are held behind the place kept for it, and `at` may be that place.
  // The row past maxRows is the limit row, in its place, and the last made; only the rows of
  // places kept (one per level at most), whose members' rows are there already, still come.
  void Insert(std::size_t at, const std::vector<std::string>& chain, const std::string& member,
              Result result, RowError error = RowError::kNone, int errnum = 0,
              std::optional<std::int64_t> size = std::nullopt,
              std::vector<std::string> hashes = {}) {
    if (stopped_) return;
    const bool kept = at < held_.size();
    if (!kept && rows_ >= options_.maxRows) {
      if (rowsCapped_) return;
      ended_ = rowsCapped_ = true;
      return Place(at, chain, "", {}, RowError::kLimit, 0, std::nullopt, {});
    }
    ++rows_;
    Place(at, chain, member, std::move(result), error, errnum, size, std::move(hashes));
  }
  void Place(std::size_t at, const std::vector<std::string>& chain, const std::string& member,
             Result result, RowError error, int errnum, std::optional<std::int64_t> size,
             std::vector<std::string> hashes) {
    Row& row = *held_.emplace(held_.begin() + static_cast<std::ptrdiff_t>(at),
                              RowOf(MemberPath(chain, member), std::move(result)));
    // A member's failure is the walk's; libarchive's own codes (ARCHIVE_ERRNO_MISC) are
    // negative: no errno behind them.
    row.failure = error;
    row.errnum = std::max(errnum, 0);
    row.container = chain;
    row.member = member;
    row.size = size;
    if (!member.empty()) row.modified = entryTime_;
    row.hashes = std::move(hashes);
    if (waiting_ == 0) return Flush();
    heldBytes_ += RowBytes(row);
    // The member entered as a stream that holds them gets the limit row at its place.
    if (heldBytes_ > options_.maxHeldRows) ended_ = true;
  }
  // A member entered as a stream keeps a place for its row; Unhold once the row is in.
  void Hold() { ++waiting_; }
  void Unhold() {
    if (--waiting_ == 0) Flush();
  }
  void Flush() {
    for (Row& row : held_) {
      if (!stopped_ && !sink_(std::move(row))) stopped_ = ended_ = true;
    }
    held_.clear();
    heldBytes_ = 0;
  }

  const InsideOptions& options_;
  MemoryBudget& budget_;
  const RowSink& sink_;
  std::uint64_t expansionLeft_;
  bool ended_ = false;    // a limit (or the sink) ended the walk of the whole file
  bool stopped_ = false;  // the sink takes no more rows
  int linksRead_ = 0;
  std::uint64_t rows_ = 0;   // made for the file
  bool rowsCapped_ = false;  // its limit row is made
  std::string chunk_ = std::string(kChunk, '\0');
  std::vector<Row> held_;  // rows behind a place kept for a member entered as a stream
  int waiting_ = 0;        // places kept
  std::uint64_t heldBytes_ = 0;
  std::optional<std::int64_t> entryTime_;  // of the entry whose rows are being made
};

// The reader of a member entered as a stream takes the member's bytes from here: first those
// read before, then the rest from the container, each piece also fed to the one pass.
struct Walk::Tee {
  Walk& walk;
  struct archive* outer;
  ForwardPass& pass;
  std::string held;   // the member's bytes read before it was found too large
  BudgetGrant& heldGrant;  // the budget's bytes for them
  std::string piece;  // the piece that was found too much
  int served = 0;     // of held and piece
  std::string buffer = std::string(kChunk, '\0');
  bool heldGone = false;
  la_ssize_t failed = 0;  // the container's failing status, 0 while none
  bool overLimit = false;  // the expansion limit, or the budget refused the pass
  bool end = false;

  bool Going() const { return failed == 0 && !overLimit && !end; }

  // The next piece of the member: its size, 0 at its end, -1 when it cannot be read.
  la_ssize_t Next(const void** out) {
    // libarchive reads a piece only until it asks for the next: those held go back then.
    if (served > 0 && !heldGone) {
      std::string().swap(held);
      heldGrant.Release();
      heldGone = true;
    }
    for (; served < 2; ++served) {
      const std::string& bytes = served == 0 ? held : piece;
      if (!bytes.empty()) {
        *out = bytes.data();
        ++served;
        return static_cast<la_ssize_t>(bytes.size());
      }
    }
    if (!Going()) return end ? 0 : -1;
    la_ssize_t got = archive_read_data(outer, buffer.data(), buffer.size());
    if (got == 0) end = true;
    if (got <= 0) {
      failed = got;
      return got == 0 ? 0 : -1;
    }
    auto size = static_cast<std::size_t>(got);
    if (size > walk.expansionLeft_ || !pass.Feed(AsBytes(buffer).first(size))) {
      overLimit = true;
      return -1;
    }
    walk.expansionLeft_ -= size;
    *out = buffer.data();
    return got;
  }
};

la_ssize_t Walk::TeeRead(struct archive*, void* tee, const void** buffer) {
  // No exception may cross libarchive's frames: a piece that cannot be kept is a limit.
  auto& t = *static_cast<Tee*>(tee);
  try {
    return t.Next(buffer);
  } catch (const std::bad_alloc&) {
    t.overLimit = true;
    return -1;
  }
}

void Walk::Members(Opened& opened, const Source& source, std::vector<std::string>& chain,
                   unsigned level) {
  struct archive* a = opened.a.get();
  if (archive_format(a) == ARCHIVE_FORMAT_EMPTY) {
    // Compressed alone, and empty inside: its one member has no bytes, and still a row.
    std::string member = WithoutSuffix(chain.back());
    AddRead(held_.size(), chain, member, Identify(std::span<const std::byte>(), member), 0,
            std::span<const std::byte>());
    return;
  }
  const bool alone = archive_format(a) == ARCHIVE_FORMAT_RAW;
  Headers headers(opened, options_.maxMembers);
  while (!ended_) {
    const Headers::Step step = headers.Next();
    // ARCHIVE_WARN says a name could not be converted: the name is taken as it is stored.
    // The end and a reader that broke leave no entry.
    struct archive_entry* entry = headers.entry();
    const bool named = step != Headers::Step::kEnd && step != Headers::Step::kBroken;
    const std::string member = !named  ? ""
                               : alone ? WithoutSuffix(chain.back())
                                       : MemberName(entry);
    // The member's time as the archive keeps it, for the rows made of this entry.
    entryTime_ = named && archive_entry_mtime_is_set(entry)
                     ? std::optional<std::int64_t>(archive_entry_mtime(entry))
                     : std::nullopt;
    switch (step) {
      case Headers::Step::kEntry:
        break;
      case Headers::Step::kEnd:
        return;
      case Headers::Step::kFailed:  // this entry is broken, the next may not be
        Add(chain, member, {}, RowError::kReadFailed, archive_errno(a));
        continue;
      case Headers::Step::kStalled:
        // The broken entry before comes back forever: the container ends as a broken one does,
        // with the row below; the entry had that very row when it had no name.
        if (member.empty()) return;
        [[fallthrough]];
      case Headers::Step::kBroken:
        // Nothing more can be read of this container: a truncated image, a broken directory.
        Add(chain, "", {}, RowError::kReadFailed, archive_errno(a));
        return;
      case Headers::Step::kTooMany:
        Limit(chain, "", held_.size());
        return;
    }
    // A hard link is a file too (tar gives it no type); directories, symbolic links and
    // devices are not.
    std::optional<std::string> target = LinkTarget(entry);
    if (!target && archive_entry_filetype(entry) != AE_IFREG) continue;
    if (archive_entry_is_encrypted(entry)) {
      Add(chain, member, {}, RowError::kUnsupported);
      continue;
    }
    std::optional<std::uint64_t> declared = DeclaredSize(entry);
    // A link without data of its own (tar, an image's second name for the same extent) has
    // its target's bytes, under its own name.
    Outcome outcome = target && declared.value_or(0) == 0 && *target != member
                          ? Linked(source, chain, member, *target, level)
                          : Member(a, chain, member, declared, level);
    if (outcome == Outcome::kContainerEnds) return;
  }
}

Walk::Outcome Walk::Member(struct archive* a, std::vector<std::string>& chain,
                           const std::string& member, std::optional<std::uint64_t> declared,
                           unsigned level) {
  std::string bytes;
  BudgetGrant grant(budget_);
  // A size that the header states is taken at its word only for the first allocation.
  if (declared && *declared <= options_.maxMember && grant.Reach(*declared)) {
    bytes.reserve(*declared);
  }
  const bool fits = !declared || *declared <= options_.maxMember;
  for (;;) {
    std::optional<Outcome> ended;
    std::size_t got = Piece(a, chain, member, ended);
    if (ended) return *ended;
    if (got == 0) break;
    std::size_t size = bytes.size() + got;
    std::size_t grown = GrownCapacity(bytes.capacity(), size);
    const bool tooLarge = !fits || size > options_.maxMember;
    if (tooLarge || !grant.Reach(grown)) {
      // Too large to hold, or more than the budget lets it hold: the rest goes through one
      // pass that keeps what the classification reads, and is entered as a stream (what it
      // holds so far stays held until the stream has read it again).
      ForwardPass pass(budget_);
      if (!pass.Feed(AsBytes(bytes)) || !pass.Feed(AsBytes(chunk_).first(got))) {
        std::string().swap(bytes);
        grant.Release();
        return Limit(chain, member, held_.size());
      }
      Tee tee{*this, a, pass, std::move(bytes), grant, std::string(chunk_.data(), got)};
      return StreamEntering(a, chain, member, pass, tee, level + 1);
    }
    bytes.reserve(grown);
    bytes.append(chunk_.data(), got);
  }
  AddRead(held_.size(), chain, member, Identify(AsBytes(bytes), member), bytes.size(),
          AsBytes(bytes));
  Nested(bytes, chain, member, level + 1);
  return Outcome::kNext;
}

std::size_t Walk::Piece(struct archive* a, const std::vector<std::string>& chain,
                        const std::string& member, std::optional<Outcome>& ended) {
  la_ssize_t got = archive_read_data(a, chunk_.data(), chunk_.size());
  if (got < 0) {
    ended = DataFailed(a, chain, member, got, held_.size());
    return 0;
  }
  auto size = static_cast<std::size_t>(got);
  if (size > expansionLeft_) {
    ended = Limit(chain, member, held_.size());
    return 0;
  }
  expansionLeft_ -= size;
  return size;
}

Walk::Outcome Walk::StreamEntering(struct archive* a, std::vector<std::string>& chain,
                                   const std::string& member, ForwardPass& pass, Tee& tee,
                                   unsigned level) {
  // The member's own row comes first, but it needs all of the member: it goes in front of
  // its members' rows once the member is read to its end; they wait for it meanwhile.
  const std::size_t rowAt = held_.size();
  const std::optional<std::int64_t> time = entryTime_;  // its members' entries have their own
  Hold();
  {
    // The stream cannot be read twice: how many compressions it stacks is seen on its start.
    std::string start = tee.held.substr(0, kProbeBytes);
    if (start.size() < kProbeBytes) start.append(tee.piece, 0, kProbeBytes - start.size());
    ArchivePtr first;
    int firstStatus = ARCHIVE_FATAL;
    bool refused = false;
    std::optional<int> stacked = StackedFilter(
        [&start](struct archive* probe) {
          return archive_read_open_memory(probe, start.data(), start.size());
        },
        first, firstStatus, refused);
    first.reset();
    std::string().swap(start);
    ArchivePtr inner = NewReader(stacked);
    int status = archive_read_open(inner.get(), &tee, nullptr, &Walk::TeeRead, nullptr);
    refused = status != ARCHIVE_OK && archive_errno(inner.get()) == ENOMEM;
    chain.push_back(member);
    std::optional<Opened> opened = AsContainer(std::move(inner), status);
    if (refused || (opened && level > options_.depth)) {
      NotEntered(chain, held_.size());
    } else if (opened) {
      Members(*opened, Source(), chain, level);
    }
    chain.pop_back();
  }
  std::string().swap(tee.held);
  const void* ignored;
  while (tee.Going() && !ended_) tee.Next(&ignored);
  entryTime_ = time;
  Outcome outcome = Outcome::kNext;
  if (tee.overLimit || ended_) {
    outcome = Limit(chain, member, rowAt);
  } else if (tee.failed < 0) {
    outcome = DataFailed(a, chain, member, tee.failed, rowAt);
  } else {
    AddRead(rowAt, chain, member, Identify(pass.MakeReader(), member), pass.size());
  }
  Unhold();
  return outcome;
}

Walk::Outcome Walk::DataFailed(struct archive* a, const std::vector<std::string>& chain,
                               const std::string& member, la_ssize_t status, std::size_t at) {
  // Other warnings say the data is damaged (a bad CRC), and the next member may be fine;
  // ARCHIVE_FATAL ends the container. A decoder that could not allocate its memory (under the
  // helper's address-space limit) met a limit.
  RowError error = archive_errno(a) == ENOMEM     ? RowError::kLimit
                   : MethodUnsupported(a, status) ? RowError::kUnsupported
                                                  : RowError::kReadFailed;
  Insert(at, chain, member, {}, error, archive_errno(a));
  return status == ARCHIVE_FATAL ? Outcome::kContainerEnds : Outcome::kNext;
}

Walk::Outcome Walk::Limit(const std::vector<std::string>& chain, const std::string& member,
                          std::size_t at) {
  Insert(at, chain, member, {}, RowError::kLimit);
  ended_ = true;
  return Outcome::kContainerEnds;
}

void Walk::Nested(const std::string& bytes, std::vector<std::string>& chain,
                  const std::string& member, unsigned level) {
  const Source source = [&bytes](struct archive* a) {
    return archive_read_open_memory(a, bytes.data(), bytes.size());
  };
  chain.push_back(member);
  Container(source, chain, level);
  chain.pop_back();
}

void Walk::Container(const Source& source, std::vector<std::string>& chain, unsigned level) {
  bool refused = false;
  std::optional<Opened> opened = Open(source, refused);
  if (refused || (opened && level > options_.depth)) return NotEntered(chain, held_.size());
  if (opened) Members(*opened, source, chain, level);
}

Walk::Outcome Walk::Linked(const Source& source, std::vector<std::string>& chain,
                           const std::string& member, const std::string& target,
                           unsigned level) {
  std::optional<Opened> again;
  bool refused = false;  // the read again could not allocate its memory
  if (source && linksRead_ < kMaxLinksRead) {
    ++linksRead_;
    again = Open(source, refused);
  }
  if (again) {
    struct archive* a = again->a.get();
    Headers headers(*again, options_.maxMembers);
    Headers::Step step;
    for (; (step = headers.Next()) == Headers::Step::kEntry || step == Headers::Step::kFailed;) {
      struct archive_entry* entry = headers.entry();
      if (step == Headers::Step::kEntry && MemberName(entry) == target && !LinkTarget(entry)) {
        // Where the container read again ends early, the walk of the first one goes on.
        Member(a, chain, member, DeclaredSize(entry), level);
        return ended_ ? Outcome::kContainerEnds : Outcome::kNext;
      }
    }
    refused = step == Headers::Step::kBroken && archive_errno(a) == ENOMEM;
  }
  // The read again ran out of memory (under the helper's address-space limit): a limit, as for
  // a decoder's, and the walk goes on.
  if (refused) {
    Insert(held_.size(), chain, member, {}, RowError::kLimit);
    return Outcome::kNext;
  }
  // The target is not there (or too many links were read): the link cannot be read.
  Add(chain, member, {}, RowError::kReadFailed);
  return Outcome::kNext;
}

// Hands `sink` the rows of the file that `source` opens (none when it is no container).
void WalkFile(const Source& source, const std::string& path, std::uint64_t size,
              const InsideOptions& options, MemoryBudget& budget, const RowSink& sink) {
  // libarchive converts names by the thread's locale: UTF-8, whatever the process has.
  internal::ThreadUtf8Locale utf8;
  Walk walk(options, budget, size, sink);
  std::vector<std::string> chain{path};
  walk.Container(source, chain, 1);
}

// A reader's bytes as libarchive's input, seekable. One per archive reader opened on it (the
// first, and one for each hard link's target read again): each keeps its own position.
struct ReaderInput {
  explicit ReaderInput(const Reader& r) : reader(r) {}
  const Reader& reader;
  std::uint64_t offset = 0;
  std::string buffer = std::string(kChunk, '\0');

  static la_ssize_t Read(struct archive* a, void* input, const void** out) {
    auto& in = *static_cast<ReaderInput*>(input);
    int error = 0;
    std::int64_t got =
        in.reader.readAt ? in.reader.readAt(in.offset, in.buffer.data(), in.buffer.size(), error)
                         : -1;
    if (got < 0) {
      archive_set_error(a, error, "read failed");
      return ARCHIVE_FATAL;
    }
    in.offset += static_cast<std::uint64_t>(got);
    *out = in.buffer.data();
    return static_cast<la_ssize_t>(got);
  }
  static la_int64_t Seek(struct archive*, void* input, la_int64_t offset, int whence) {
    auto& in = *static_cast<ReaderInput*>(input);
    const auto size = static_cast<la_int64_t>(in.reader.size);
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
                 in.reader.size - std::min(in.offset, in.reader.size)));
    in.offset += static_cast<std::uint64_t>(skipped);
    return skipped;
  }
};

}  // namespace

void WalkInside(const Reader& reader, const std::string& path, const InsideOptions& options,
                MemoryBudget& budget, const RowSink& sink) {
  // The inputs live as long as the walk: libarchive holds them until its reader is freed.
  std::deque<ReaderInput> inputs;
  const Source source = [&reader, &inputs](struct archive* a) {
    ReaderInput& input = inputs.emplace_back(reader);
    archive_read_set_seek_callback(a, &ReaderInput::Seek);
    return archive_read_open2(a, &input, nullptr, &ReaderInput::Read, &ReaderInput::Skip,
                              nullptr);
  };
  WalkFile(source, path, reader.size, options, budget, sink);
}

void WalkInside(const internal::OpenedFile& file, const std::string& path,
                const InsideOptions& options, MemoryBudget& budget, const RowSink& sink) {
  if (file.fd < 0) return;
  // The descriptor the scanner opened and checked, read at offsets; a read that would block
  // (EAGAIN) fails, never waits. The size, from the open's fstat, sets the expansion limit.
  Reader reader;
  reader.size = static_cast<std::uint64_t>(file.size);
  reader.readAt = [fd = file.fd](std::uint64_t offset, void* buffer, std::size_t count,
                                 int& error) {
    return internal::ReadAtOffset(fd, static_cast<std::int64_t>(offset), buffer, count, error);
  };
  WalkInside(reader, path, options, budget, sink);
}

void WalkInside(std::span<const std::byte> bytes, const std::string& path,
                const InsideOptions& options, MemoryBudget& budget, const RowSink& sink) {
  const Source source = [bytes](struct archive* a) {
    return archive_read_open_memory(a, bytes.data(), bytes.size());
  };
  WalkFile(source, path, bytes.size(), options, budget, sink);
}

std::vector<Row> WalkInside(const std::string& path, const InsideOptions& options,
                            MemoryBudget& budget) {
  std::vector<Row> rows;
  WalkInside(internal::OpenRegularFile(path), path, options, budget, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  return rows;
}

std::vector<Row> WalkInside(std::span<const std::byte> bytes, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget) {
  std::vector<Row> rows;
  WalkInside(bytes, path, options, budget, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  return rows;
}

std::vector<Row> WalkInside(const Reader& reader, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget) {
  std::vector<Row> rows;
  WalkInside(reader, path, options, budget, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  return rows;
}

}  // namespace zarf::scan
