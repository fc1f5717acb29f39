// Checksums through the digest functions (scan/digests.h), linked in or loaded.
#include "scan/hash.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <utility>

#include "scan/digests.h"
#include "scan/forward_pass.h"
#include "scan/memory_budget.h"

namespace zarf::scan {

namespace {

// The size of the hashing reads: large, so that the calls cost little per byte; a file up to it
// is read in one call.
constexpr std::int64_t kReadSize = std::int64_t{1} << 20;

// The errno of a file that ends before the size its open saw (cut short since): not EIO, so
// that a file that changed while it was read is told from a medium that fails.
constexpr int kCutShort = ENODATA;

constexpr HashAlgorithm kAll[] = {HashAlgorithm::kMd5, HashAlgorithm::kSha1, HashAlgorithm::kSha256,
                                  HashAlgorithm::kSha512, HashAlgorithm::kCrc32};

std::string Hex(const unsigned char* bytes, std::size_t count) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

// The row of a file whose hashing read failed with `error`: read-failed, with no digests, and
// the type as the classification gives it.
Row UnreadRow(std::string path, const internal::OpenedFile& file, int error) {
  Row row = FileRow(std::move(path), file);
  if (row.failure == RowError::kNone) {
    row.result.state = FileState::kReadFailed;
    row.result.error = error;
    row.failure = RowError::kReadFailed;
    row.errnum = error;
  }
  return row;
}

}  // namespace

// Marks each name in a flag per kAll entry, then collects the flagged entries, which both sorts
// and removes duplicates: "crc32,md5,sha256,md5" gives MD5, SHA-256, CRC-32. Names match exactly,
// case included. An empty name matches nothing, so "" and "sha256," give nullopt.
std::optional<std::vector<HashAlgorithm>> HashesNamed(std::string_view list) {
  bool asked[std::size(kAll)] = {};
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    bool known = false;
    for (std::size_t i = 0; i < std::size(kAll); ++i) {
      if (name == HashName(kAll[i])) asked[i] = known = true;
    }
    // Tested before the end-of-list check, so that the last name is judged too.
    if (!known) return std::nullopt;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  std::vector<HashAlgorithm> out;
  for (std::size_t i = 0; i < std::size(kAll); ++i) {
    if (asked[i]) out.push_back(kAll[i]);
  }
  return out;
}

struct Hasher::State {
  const DigestFunctions* functions = nullptr;
  std::vector<void*> states;  // one per algorithm, in order

  ~State() {
    for (void* state : states) {
      if (state != nullptr) functions->discard(state);
    }
  }
};

Hasher::Hasher(std::span<const HashAlgorithm> algorithms) : state_(std::make_unique<State>()) {
  std::string why;
  state_->functions = Digests(&why);
  if (state_->functions == nullptr) throw std::runtime_error(why);
  for (HashAlgorithm algorithm : algorithms) {
    void* state = state_->functions->start(static_cast<unsigned>(algorithm));
    if (state == nullptr) throw std::runtime_error("cannot start a digest");
    state_->states.push_back(state);
  }
}

// Defined here because unique_ptr needs the complete State to delete it.
Hasher::~Hasher() = default;

void Hasher::Update(std::span<const unsigned char> bytes) {
  for (void* state : state_->states) state_->functions->update(state, bytes.data(), bytes.size());
}

std::vector<std::string> Hasher::Finish() {
  std::vector<std::string> out;
  for (void*& state : state_->states) {
    unsigned char digest[kMaxDigest];
    const std::size_t length = state_->functions->finish(std::exchange(state, nullptr), digest);
    out.push_back(Hex(digest, length));
  }
  return out;
}

std::vector<std::string> HashBytes(std::span<const HashAlgorithm> algorithms,
                                   std::span<const unsigned char> bytes) {
  Hasher hasher(algorithms);
  hasher.Update(bytes);
  return hasher.Finish();
}

Row HashedFileRow(std::string path, const internal::OpenedFile& file,
                  std::span<const HashAlgorithm> algorithms) {
  if (file.fd < 0 || algorithms.empty()) return FileRow(std::move(path), file);
  // A file that fits the buffer is gathered in it whole; a larger one goes through it piece by
  // piece, and the pass keeps the places the classification reads.
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(file.size, 0));
  const bool fits = file.size <= kReadSize;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(file.size, kReadSize)));
  MemoryBudget unbounded(std::numeric_limits<std::uint64_t>::max());  // what it keeps is small
  ForwardPass pass(unbounded);
  Hasher hasher(algorithms);
  // Exactly the size the row reports: a file grown since its open is read no further.
  for (std::size_t offset = 0; offset < size;) {
    unsigned char* into = fits ? buffer.data() + offset : buffer.data();
    const std::size_t want = fits ? size - offset : std::min(buffer.size(), size - offset);
    int error = 0;
    const std::int64_t got =
        internal::ReadAtOffset(file.fd, static_cast<std::int64_t>(offset), into, want, error);
    if (got <= 0) return UnreadRow(std::move(path), file, got < 0 ? error : kCutShort);
    const std::span<const unsigned char> piece(into, static_cast<std::size_t>(got));
    hasher.Update(piece);
    if (!fits) pass.Feed(std::as_bytes(piece));
    offset += piece.size();
  }
  // Classified from the bytes read, as Identify classifies the same bytes.
  Result result =
      fits ? Identify(std::as_bytes(std::span(buffer)), path) : Identify(pass.MakeReader(), path);
  Row row = FileRow(std::move(path), std::move(result), file);
  row.hashes = hasher.Finish();
  return row;
}

}  // namespace zarf::scan
