// The browser page's binding (embind): a file's row and the rows of its members, each as the
// lines zarf-scan writes for it, from bytes in the wasm heap or from a reader in the page.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rows/writer.h"
#include "scan/memory_budget.h"
#include "scan/scan.h"
#include "walk/inside.h"
#include "zarf/zarf.h"

namespace zarf::web {

namespace {

using emscripten::val;
using scan::Row;

// zarf-scan's default --memory: what all members held at once may take.
constexpr std::uint64_t kMemory = std::uint64_t{1} << 30;

// The errno numbers the rows may carry (libarchive's and the reader's), as Linux numbers them,
// so that a row reads as zarf-scan's: this C library numbers them as WASI does.
constexpr struct {
  int here;
  int onLinux;
} kLinuxErrno[] = {
    {EPERM, 1},    {ENOENT, 2},     {EIO, 5},     {E2BIG, 7},    {EAGAIN, 11}, {ENOMEM, 12},
    {EACCES, 13},  {EFAULT, 14},    {EINVAL, 22}, {EFBIG, 27},   {ENOSPC, 28}, {ERANGE, 34},
    {EBADMSG, 74}, {EOVERFLOW, 75}, {EILSEQ, 84}, {ENOTSUP, 95},
};

int LinuxErrno(int errnum) {
  for (const auto& pair : kLinuxErrno) {
    if (pair.here == errnum) return pair.onLinux;
  }
  return errnum;
}

std::string Line(const Row& row, scan::Format format, Language language) {
  std::string line;
  scan::AppendRow(line, row, {format, language});
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The rows as the page keeps them: per row its JSON Lines and CSV line, in English and German,
// without line ends.
val Lines(std::vector<Row>& rows) {
  val out = val::array();
  for (Row& row : rows) {
    // The report `zarf NAME` writes for the row (Windows-1252 bytes, which the page decodes).
    const std::string report = Report(row.result, row.member.empty() ? row.path : row.member);
    row.errnum = LinuxErrno(row.errnum);
    val lines = val::object();
    lines.set("jsonEn", Line(row, scan::Format::kJsonl, Language::kEnglish));
    lines.set("jsonDe", Line(row, scan::Format::kJsonl, Language::kGerman));
    lines.set("csvEn", Line(row, scan::Format::kCsv, Language::kEnglish));
    lines.set("csvDe", Line(row, scan::Format::kCsv, Language::kGerman));
    auto bytes = reinterpret_cast<const unsigned char*>(report.data());
    lines.set("report",
              val::global("Uint8Array").new_(emscripten::typed_memory_view(report.size(), bytes)));
    out.call<void>("push", lines);
  }
  return out;
}

// The file's own row, as zarf-scan makes it for a path given, then its members' rows. The size
// and the modification time (seconds since 1970; NaN when the browser gives none) are the
// file's, as the open's fstat gives them natively. `readError` is the errno of a read of the
// browser's that failed, 0 when none did.
template <typename Source>
val Rows(const Source& source, const std::string& path, std::uint64_t size, double modified,
         bool inside, const int& readError) {
  std::vector<Row> rows;
  Result result = Identify(source, path);
  // A file the browser failed to read (deleted or changed after it was chosen) is read-failed,
  // as zarf-scan's row of a file whose read fails.
  if (readError != 0 && result.state == FileState::kRead) {
    result.state = FileState::kReadFailed;
    result.error = readError;
  }
  Row& row = rows.emplace_back(scan::RowOf(path, std::move(result)));
  row.size = static_cast<std::int64_t>(size);
  if (std::isfinite(modified)) row.modified = static_cast<std::int64_t>(std::floor(modified));
  row.given = true;
  if (inside && row.failure == scan::RowError::kNone) {
    scan::MemoryBudget budget(kMemory);
    std::vector<Row> members = scan::WalkInside(source, path, scan::InsideOptions{}, budget);
    rows.insert(rows.end(), std::make_move_iterator(members.begin()),
                std::make_move_iterator(members.end()));
  }
  return Lines(rows);
}

/// The rows of the `length` bytes at `address` in the wasm heap, a file named `path` last
/// modified at `modified` (seconds since 1970).
val IdentifyBytes(std::uintptr_t address, std::size_t length, const std::string& path,
                  double modified, bool inside) {
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(address), length);
  return Rows(bytes, path, length, modified, inside, 0);
}

/// The rows of a file of `size` bytes that `source.read(offset, count, address)` reads: it
/// copies up to `count` bytes at `offset` to `address` in the wasm heap and returns how many
/// (fewer only at the end), or -1 when the read failed.
val IdentifyReader(val source, double size, const std::string& path, double modified, bool inside) {
  Reader reader;
  reader.size = static_cast<std::uint64_t>(size);
  int readError = 0;
  reader.readAt = [&source, &readError](std::uint64_t offset, void* buffer, std::size_t count,
                                        int& error) -> std::int64_t {
    auto got = source.call<double>("read", static_cast<double>(offset), count,
                                   reinterpret_cast<std::uintptr_t>(buffer));
    if (got < 0) {
      error = EIO;  // the browser names no cause
      if (readError == 0) readError = error;
      return -1;
    }
    return static_cast<std::int64_t>(got);
  };
  return Rows(reader, path, reader.size, modified, inside, readError);
}

std::string CsvHeader() {
  std::string header(scan::Header(scan::Format::kCsv));
  while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
  return header;
}

std::string LibraryVersion() { return Version(); }

val Strings(std::span<const std::string_view> items) {
  val out = val::array();
  for (std::string_view item : items) out.call<void>("push", std::string(item));
  return out;
}

// The types 1 to 48, as the page lists them and explains a row's code.
val Types() {
  val out = val::array();
  for (const TypeInfo& info : TypeTable()) {
    const int code = static_cast<int>(info.archive);
    if (info.plainExe || code < 1 || code > 48) continue;
    val type = val::object();
    type.set("errorlevel", code);
    type.set("name", std::string(info.name));
    type.set("id", std::string(info.id));
    type.set("unpackerEn", Text(info.unpacker, Language::kEnglish));
    type.set("unpackerDe", Text(info.unpacker, Language::kGerman));
    type.set("puids", Strings(info.puids));
    type.set("mime", std::string(info.mime));
    type.set("extensions", Strings(info.extensions));
    out.call<void>("push", type);
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(zarf) {
  emscripten::function("identifyBytes", &IdentifyBytes);
  emscripten::function("identifyReader", &IdentifyReader);
  emscripten::function("csvHeader", &CsvHeader);
  emscripten::function("version", &LibraryVersion);
  emscripten::function("types", &Types);
}

}  // namespace zarf::web
