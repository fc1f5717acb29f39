// The container walk: each container's members read through the reader that the order below
// chooses for its type, classified in memory, nested containers entered in turn, within the
// walk's own bounds whatever the reader.
#include "walk/inside.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "platform/locale_posix.h"
#include "scan/forward_pass.h"
#include "walk/dos_readers.h"
#include "walk/libarchive_reader.h"
#include "walk/member_reader.h"

namespace zarf::scan {

namespace {

constexpr std::size_t kChunk = 64 * 1024;  // one read of member data
// The start of a member entered as a stream on which its stacked compressions are counted.
constexpr std::size_t kProbeBytes = 4 * kChunk;
constexpr int kMaxRetries = 8;  // a header retried so often is broken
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

std::span<const std::byte> AsBytes(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

using Opener = std::unique_ptr<MemberReader> (*)(const ContainerInput& input, bool& refused);

// Who reads a container of the type zarf gives it (nullopt: of any type). Tried in this order;
// the first that opens the container reads it.
struct ReaderChoice {
  std::optional<Archive> type;
  Opener open;
};
constexpr ReaderChoice kReaders[] = {
    // LZH by libarchive first: it converts names of every charset (Shift JIS, UTF-16) to
    // UTF-8, where liblhasa gives the stored bytes; the members of the methods it lacks
    // (-lh1-, -lh4-, PMarc's) it leaves to liblhasa. liblhasa reads the archives libarchive
    // does not take at all (LArc's -lz5- and -lzs-).
    {Archive::kLzh, OpenLibarchive},
    {Archive::kLzh, OpenLzhReader},
    // Formats libarchive does not read, by the system's own decoders.
    {Archive::kArj, OpenArjReader},
    {Archive::kArc, OpenArcReader},
    {Archive::kPak, OpenArcReader},
    {Archive::kZoo, OpenZooReader},
    // libarchive: every format it has (ISO 9660, ZIP, 7z, CAB, LHA, RAR, tar, cpio, ar) and
    // files compressed alone, which zarf may call unknown; last, as the one for any type (also
    // an LZH that liblhasa does not take).
    {std::nullopt, OpenLibarchive},
};

// Where the archive of a self-extractor begins: where zarf found it. Not for ZIP, whose offsets
// count from the file's start: libarchive finds its directory behind the stub itself.
std::uint64_t ArchiveStart(const Result& result) {
  return result.sfx && result.archive != Archive::kZip ? result.offset : 0;
}

// A reader that opened a container, with how it was opened (a hard link's target is read
// again through a second reader of the same input).
struct Opened {
  std::unique_ptr<MemberReader> reader;
  Opener open;
  ContainerInput input;
};

// The container in `input`, of the type `result` gives it, at its archive's start and then,
// where none takes it there, at the input's own start. `refused` says that a decoder could not
// allocate its memory.
std::optional<Opened> OpenContainer(const ContainerInput& input, const Result& result,
                                    bool& refused) {
  const std::uint64_t start = ArchiveStart(result);
  for (std::uint64_t from : {start, std::uint64_t{0}}) {
    ContainerInput at = input;
    at.start = from;
    std::vector<Opener> tried;  // a reader named for the type is not asked again as the last
    for (const ReaderChoice& choice : kReaders) {
      if (choice.type && *choice.type != result.archive) continue;
      if (std::find(tried.begin(), tried.end(), choice.open) != tried.end()) continue;
      tried.push_back(choice.open);
      if (std::unique_ptr<MemberReader> reader = choice.open(at, refused)) {
        return Opened{std::move(reader), choice.open, at};
      }
      if (refused) return std::nullopt;
    }
    if (start == 0) break;
  }
  return std::nullopt;
}

// The headers of one container in turn, within the walk's own bounds on its reader, whatever
// the reader: a header retried up to kMaxRetries times, a broken header that the reader answers
// again from where it answered the one before (it would answer so forever), at most
// `maxMembers` headers.
class Headers {
 public:
  enum class Step {
    kEntry,    // a header read
    kFailed,   // a broken header; the next may be fine
    kEnd,      // the container's end
    kBroken,   // nothing more can be read (or retried too often)
    kStalled,  // the broken header again, nothing read since: no progress
    kTooMany,  // past maxMembers headers
  };

  Headers(MemberReader& reader, std::uint64_t maxMembers)
      : reader_(reader), maxMembers_(maxMembers) {}

  // The first call steps to the reader's first header.
  Step Next() {
    for (int retries = 1;; ++retries) {
      const HeaderStep status = reader_.Next(header_);
      if (status == HeaderStep::kEnd) return Step::kEnd;
      if (status == HeaderStep::kRetry && retries < kMaxRetries) continue;
      if (status == HeaderStep::kBroken || status == HeaderStep::kRetry) return Step::kBroken;
      if (++seen_ > maxMembers_) return Step::kTooMany;
      if (status != HeaderStep::kFailed) {
        failedAt_.reset();
        return Step::kEntry;
      }
      // Where the reader stands: the header's offset, the input it has read, the name.
      Place place{reader_.Place(), header_.name};
      if (failedAt_ == place) return Step::kStalled;
      failedAt_ = std::move(place);
      return Step::kFailed;
    }
  }

  const MemberHeader& header() const { return header_; }

 private:
  struct Place {
    ReaderPlace at;
    std::string name;
    bool operator==(const Place&) const = default;
  };
  MemberReader& reader_;
  const std::uint64_t maxMembers_;
  MemberHeader header_;
  std::uint64_t seen_ = 0;
  std::optional<Place> failedAt_;  // of the header before, when it was broken
};

std::uint64_t ExpansionLimit(const InsideOptions& options, std::uint64_t fileSize) {
  std::uint64_t ratio = std::max<std::uint64_t>(options.expansionRatio, 1);
  std::uint64_t byRatio = fileSize > UINT64_MAX / ratio ? UINT64_MAX : fileSize * ratio;
  return std::min(options.expansionCap, byRatio);
}

std::optional<std::int64_t> RowSize(std::optional<std::uint64_t> declared) {
  if (!declared) return std::nullopt;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*declared, INT64_MAX));
}

class Walk {
 public:
  Walk(const InsideOptions& options, MemoryBudget& budget, std::uint64_t fileSize,
       const RowSink& sink)
      : options_(options),
        budget_(budget),
        sink_(sink),
        expansionLeft_(ExpansionLimit(options, fileSize)) {}

  /// Walks the container in `input`, the last of `chain`, which zarf answers `result` for and
  /// whose members sit at `level` (1: the file's own members).
  void Container(const ContainerInput& input, const Result& result, std::vector<std::string>& chain,
                 unsigned level);
  /// Walks the members that `reader` reads, which sit at `level`; `opened` says how it was
  /// opened (null for a container read once, as a stream).
  void Members(MemberReader& reader, const Opened* opened, std::vector<std::string>& chain,
               unsigned level);

 private:
  enum class Outcome { kNext, kContainerEnds };

  Outcome Member(MemberReader& reader, std::vector<std::string>& chain, const std::string& member,
                 std::optional<std::uint64_t> declared, unsigned level);
  Outcome Linked(const Opened* opened, std::vector<std::string>& chain, const std::string& member,
                 const std::string& target, unsigned level);
  std::size_t Piece(MemberReader& reader, const std::vector<std::string>& chain,
                    const std::string& member, std::optional<std::uint64_t> declared,
                    std::optional<Outcome>& ended);
  struct Tee;
  static std::ptrdiff_t TeeRead(void* tee, const void** buffer);
  Outcome StreamEntering(std::vector<std::string>& chain, const std::string& member,
                         std::optional<std::uint64_t> declared, ForwardPass& pass, Tee& tee,
                         unsigned level);
  // The failure's row goes in at `at`: the end, or the place kept for a member entered as a
  // stream, whose own row comes before its members'. A member whose method is not read has
  // its declared size.
  Outcome DataFailed(const DataPiece& piece, const std::vector<std::string>& chain,
                     const std::string& member, std::optional<std::uint64_t> declared,
                     std::size_t at);
  Outcome Limit(const std::vector<std::string>& chain, const std::string& member, std::size_t at);
  void Nested(const std::string& bytes, const Result& result, std::vector<std::string>& chain,
              const std::string& member, unsigned level);
  // The row of a container whose members are not walked (past the depth, or its reader could
  // not allocate its memory): its path and "//", no member, kLimit; the walk goes on.
  void NotEntered(const std::vector<std::string>& chain, std::size_t at) {
    Insert(at, chain, "", {}, RowError::kLimit);
  }

  void Add(const std::vector<std::string>& chain, const std::string& member, Result result,
           RowError error = RowError::kNone, int errnum = 0,
           std::optional<std::int64_t> size = std::nullopt) {
    Insert(held_.size(), chain, member, std::move(result), error, errnum, size);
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
    // A member's failure is the walk's; a reader's own codes (libarchive's
    // ARCHIVE_ERRNO_MISC) are negative: no errno behind them.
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
  MemberReader& outer;
  ForwardPass& pass;
  std::string held;        // the member's bytes read before it was found too large
  BudgetGrant& heldGrant;  // the budget's bytes for them
  std::string piece;       // the piece that was found too much
  int served = 0;          // of held and piece
  std::string buffer = std::string(kChunk, '\0');
  bool heldGone = false;
  std::optional<DataPiece> failed{};  // why the container failed
  bool overLimit = false;             // the expansion limit, or the budget refused the pass
  bool end = false;

  bool Going() const { return !failed && !overLimit && !end; }

  // The next piece of the member: its size, 0 at its end, -1 when it cannot be read.
  std::ptrdiff_t Next(const void** out) {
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
        return static_cast<std::ptrdiff_t>(bytes.size());
      }
    }
    if (!Going()) return end ? 0 : -1;
    DataPiece got = outer.Read(buffer);
    if (got.kind == DataPiece::Kind::kEnd) {
      end = true;
      return 0;
    }
    if (got.kind != DataPiece::Kind::kBytes) {
      failed = got;
      return -1;
    }
    if (got.size > walk.expansionLeft_ || !pass.Feed(AsBytes(buffer).first(got.size))) {
      overLimit = true;
      return -1;
    }
    walk.expansionLeft_ -= got.size;
    *out = buffer.data();
    return static_cast<std::ptrdiff_t>(got.size);
  }
};

std::ptrdiff_t Walk::TeeRead(void* tee, const void** buffer) {
  // No exception may cross the reader's frames: a piece that cannot be kept is a limit.
  auto& t = *static_cast<Tee*>(tee);
  try {
    return t.Next(buffer);
  } catch (const std::bad_alloc&) {
    t.overLimit = true;
    return -1;
  }
}

void Walk::Members(MemberReader& reader, const Opened* opened, std::vector<std::string>& chain,
                   unsigned level) {
  if (reader.shape() == MemberReader::Shape::kCompressedEmpty) {
    // Compressed alone, and empty inside: its one member has no bytes, and still a row.
    std::string member = WithoutSuffix(chain.back());
    AddRead(held_.size(), chain, member, Identify(std::span<const std::byte>(), member), 0,
            std::span<const std::byte>());
    return;
  }
  const bool alone = reader.shape() == MemberReader::Shape::kCompressed;
  Headers headers(reader, options_.maxMembers);
  while (!ended_) {
    const Headers::Step step = headers.Next();
    // The end and a reader that broke leave no entry.
    const MemberHeader& header = headers.header();
    const bool named = step != Headers::Step::kEnd && step != Headers::Step::kBroken;
    const std::string member = !named ? "" : alone ? WithoutSuffix(chain.back()) : header.name;
    // The member's time as the archive keeps it, for the rows made of this entry.
    entryTime_ = named ? header.time : std::nullopt;
    switch (step) {
      case Headers::Step::kEntry:
        break;
      case Headers::Step::kEnd:
        return;
      case Headers::Step::kFailed:  // this entry is broken, the next may not be
        Add(chain, member, {}, RowError::kReadFailed, reader.HeaderErrno());
        continue;
      case Headers::Step::kStalled:
        // The broken entry before comes back forever: the container ends as a broken one does,
        // with the row below; the entry had that very row when it had no name.
        if (member.empty()) return;
        [[fallthrough]];
      case Headers::Step::kBroken:
        // Nothing more can be read of this container: a truncated image, a broken directory.
        Add(chain, "", {}, RowError::kReadFailed, reader.HeaderErrno());
        return;
      case Headers::Step::kTooMany:
        Limit(chain, "", held_.size());
        return;
    }
    // A hard link is a file too (tar gives it no type); directories, symbolic links and
    // devices are not.
    if (!header.link && !header.data) continue;
    if (header.encrypted) {
      Add(chain, member, {}, RowError::kUnsupported, 0, RowSize(header.size));
      continue;
    }
    // A link without data of its own (tar, an image's second name for the same extent) has
    // its target's bytes, under its own name.
    Outcome outcome = header.link && header.size.value_or(0) == 0 && *header.link != member
                          ? Linked(opened, chain, member, *header.link, level)
                          : Member(reader, chain, member, header.size, level);
    if (outcome == Outcome::kContainerEnds) return;
  }
}

Walk::Outcome Walk::Member(MemberReader& reader, std::vector<std::string>& chain,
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
    std::size_t got = Piece(reader, chain, member, declared, ended);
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
      Tee tee{*this, reader, pass, std::move(bytes), grant, std::string(chunk_.data(), got)};
      return StreamEntering(chain, member, declared, pass, tee, level + 1);
    }
    bytes.reserve(grown);
    bytes.append(chunk_.data(), got);
  }
  Result result = Identify(AsBytes(bytes), member);
  AddRead(held_.size(), chain, member, result, bytes.size(), AsBytes(bytes));
  Nested(bytes, result, chain, member, level + 1);
  return Outcome::kNext;
}

std::size_t Walk::Piece(MemberReader& reader, const std::vector<std::string>& chain,
                        const std::string& member, std::optional<std::uint64_t> declared,
                        std::optional<Outcome>& ended) {
  DataPiece got = reader.Read(chunk_);
  if (got.kind == DataPiece::Kind::kEnd) return 0;
  if (got.kind != DataPiece::Kind::kBytes) {
    ended = DataFailed(got, chain, member, declared, held_.size());
    return 0;
  }
  const std::size_t size = got.size;
  if (size > expansionLeft_) {
    ended = Limit(chain, member, held_.size());
    return 0;
  }
  expansionLeft_ -= size;
  return size;
}

Walk::Outcome Walk::StreamEntering(std::vector<std::string>& chain, const std::string& member,
                                   std::optional<std::uint64_t> declared, ForwardPass& pass,
                                   Tee& tee, unsigned level) {
  // The member's own row comes first, but it needs all of the member: it goes in front of
  // its members' rows once the member is read to its end; they wait for it meanwhile.
  const std::size_t rowAt = held_.size();
  const std::optional<std::int64_t> time = entryTime_;  // its members' entries have their own
  Hold();
  {
    // Only libarchive reads a container as a stream; the others read theirs from memory.
    std::string start = tee.held.substr(0, kProbeBytes);
    if (start.size() < kProbeBytes) start.append(tee.piece, 0, kProbeBytes - start.size());
    bool refused = false;
    std::unique_ptr<MemberReader> inner =
        OpenLibarchiveStream(start, &Walk::TeeRead, &tee, refused);
    std::string().swap(start);
    chain.push_back(member);
    if (refused || (inner && level > options_.depth)) {
      NotEntered(chain, held_.size());
    } else if (inner) {
      Members(*inner, nullptr, chain, level);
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
  } else if (tee.failed) {
    outcome = DataFailed(*tee.failed, chain, member, declared, rowAt);
  } else {
    AddRead(rowAt, chain, member, Identify(pass.MakeReader(), member), pass.size());
  }
  Unhold();
  return outcome;
}

Walk::Outcome Walk::DataFailed(const DataPiece& piece, const std::vector<std::string>& chain,
                               const std::string& member, std::optional<std::uint64_t> declared,
                               std::size_t at) {
  // A decoder that could not allocate its memory (under the helper's address-space limit) met
  // a limit; a damaged member may be followed by a readable one, unless the reader says that
  // nothing more can be read.
  switch (piece.kind) {
    case DataPiece::Kind::kNoMemory:
      Insert(at, chain, member, {}, RowError::kLimit, piece.errnum);
      break;
    case DataPiece::Kind::kUnsupported:
      Insert(at, chain, member, {}, RowError::kUnsupported, piece.errnum, RowSize(declared));
      break;
    default:
      Insert(at, chain, member, {}, RowError::kReadFailed, piece.errnum);
  }
  return piece.ends ? Outcome::kContainerEnds : Outcome::kNext;
}

Walk::Outcome Walk::Limit(const std::vector<std::string>& chain, const std::string& member,
                          std::size_t at) {
  Insert(at, chain, member, {}, RowError::kLimit);
  ended_ = true;
  return Outcome::kContainerEnds;
}

void Walk::Nested(const std::string& bytes, const Result& result, std::vector<std::string>& chain,
                  const std::string& member, unsigned level) {
  chain.push_back(member);
  Container(ContainerInput{AsBytes(bytes)}, result, chain, level);
  chain.pop_back();
}

void Walk::Container(const ContainerInput& input, const Result& result,
                     std::vector<std::string>& chain, unsigned level) {
  bool refused = false;
  std::optional<Opened> opened = OpenContainer(input, result, refused);
  if (refused || (opened && level > options_.depth)) return NotEntered(chain, held_.size());
  if (opened) Members(*opened->reader, &*opened, chain, level);
}

Walk::Outcome Walk::Linked(const Opened* opened, std::vector<std::string>& chain,
                           const std::string& member, const std::string& target, unsigned level) {
  std::unique_ptr<MemberReader> again;
  bool refused = false;  // the second reader could not allocate its memory
  if (opened && linksRead_ < kMaxLinksRead) {
    ++linksRead_;
    again = opened->open(opened->input, refused);
  }
  if (again) {
    Headers headers(*again, options_.maxMembers);
    Headers::Step step;
    while ((step = headers.Next()) == Headers::Step::kEntry || step == Headers::Step::kFailed) {
      const MemberHeader& header = headers.header();
      if (step == Headers::Step::kEntry && header.name == target && !header.link) {
        // Where the container read again ends early, the walk of the first one goes on.
        Member(*again, chain, member, header.size, level);
        return ended_ ? Outcome::kContainerEnds : Outcome::kNext;
      }
    }
    refused = step == Headers::Step::kBroken && again->HeaderErrno() == ENOMEM;
  }
  // The target is not there (or too many links were read): the link cannot be read. Where the
  // memory to read it again was refused, that limit is the cause.
  Add(chain, member, {}, refused ? RowError::kLimit : RowError::kReadFailed);
  return Outcome::kNext;
}

// Hands `sink` the rows of the file in `input`, `size` bytes, that zarf answers `result` for
// (none when it is no container).
void WalkFile(const ContainerInput& input, const Result& result, const std::string& path,
              std::uint64_t size, const InsideOptions& options, MemoryBudget& budget,
              const RowSink& sink) {
  // libarchive converts names by the thread's locale: UTF-8, whatever the process has.
  internal::ThreadUtf8Locale utf8;
  Walk walk(options, budget, size, sink);
  std::vector<std::string> chain{path};
  walk.Container(input, result, chain, 1);
}

}  // namespace

void WalkInside(const Reader& reader, const std::string& path, const InsideOptions& options,
                MemoryBudget& budget, const RowSink& sink) {
  // The type chooses the reader, and an SFX's offset where its archive starts.
  WalkFile(ContainerInput{{}, &reader}, Identify(reader, path), path, reader.size, options, budget,
           sink);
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
  WalkFile(ContainerInput{bytes}, Identify(bytes, path), path, bytes.size(), options, budget, sink);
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
