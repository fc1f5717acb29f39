// The rows' output formats behind one writer interface (RowWriter): tab-separated values, CSV
// and JSON Lines, one line a row, and the Siegfried document; texts as UTF-8. The functions are
// pure and safe to call from several threads at once; a writer belongs to one thread, but for
// its Format.
#ifndef ZARF_ROWS_WRITER_H_
#define ZARF_ROWS_WRITER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "rows/row.h"
#include "zarf/zarf.h"

namespace zarf::scan {

/// kSiegfried: the JSON document of the preservation tool of that name, a record per row
/// (SiegfriedWriter). kDroid: DROID's CSV export, written in order by a writer of its own
/// (rows/droid.h).
enum class Format : unsigned char { kTsv, kCsv, kJsonl, kSiegfried, kDroid };

struct Style {
  Format format = Format::kTsv;
  Language language = Language::kEnglish;
  /// The lines go to a terminal, in the form for a UTF-8 locale when `utf8Locale`. TSV and CSV
  /// show the control bytes of a field escaped (TerminalName), and a path so shown carries its
  /// bytes in path_b64; JSON, whose controls are escapes wherever it goes, escapes every
  /// character beyond ASCII where the locale is not UTF-8.
  bool terminal = false;
  bool utf8Locale = true;
  /// The digests asked for: a key or column each, after the others, named by HashName.
  std::vector<HashAlgorithm> hashes{};
};

/// What a row says in the vocabulary of preservation tools, as every face shows it: an empty
/// text or an absent number is null (empty in TSV and CSV).
/// A short text held in place: a row's time and basis cost no allocation.
using InlineText = internal::ShortString<64>;

struct Vocabulary {
  std::optional<std::int64_t> size;  // bytes, from the open (a member: its bytes)
  InlineText modified;               // RFC 3339 in UTC, "2026-12-22T12:00:00Z"
  std::string_view id;               // ZARF's own identifier, "zarf-type/CODE" for 1 to 48
  std::string_view puid;             // PRONOM's identifier, "x-fmt/263"
  std::string_view mime;             // "application/zip"
  /// Where the archive starts (behind the EXE image of an SFX); absent when no type was found.
  std::optional<std::uint64_t> offset;
  InlineText basis;          // "byte match at OFFSET, LENGTH": the bytes the deciding test read
  InlineText puidBasis;      // the same for the bytes that decide the PUID (a DOS EXE's MZ mark)
  std::string_view warning;  // "" or "extension mismatch"; never null
};

/// The vocabulary of `row`; only the size for a member that was never classified.
Vocabulary VocabularyOf(const Row& row);

/// `seconds` since 1970 as RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SSZ".
InlineText Rfc3339(std::int64_t seconds);

/// The header line with its line end; empty for JSON Lines.
std::string_view Header(Format format);

/// The header line with a column for each of `hashes` after the others.
std::string Header(Format format, std::span<const HashAlgorithm> hashes);

/// Appends `row` as one line with its line end (LF; CR LF for CSV); for kSiegfried its record.
void AppendRow(std::string& out, const Row& row, const Style& style);

/// One output of a scan's rows: what comes before the first row, the rows in order, what comes
/// after the last. Start, Rows and End are called in that order on one thread; Format, where
/// Parallel says so, on the scan's workers, several at once.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  /// Appends what comes before the first row: a header line, the start of a document.
  virtual void Start(std::string& out) = 0;
  /// True when a row's bytes depend on that row alone, so that the scan's workers make them.
  virtual bool Parallel() const { return true; }
  /// Appends the bytes of `row` alone, for Rows to take. Safe to call from several threads.
  virtual void Format(const Row& row, std::string& out) const = 0;
  /// Appends the rows that come next in order, `text` being what Format made of them (empty
  /// where not Parallel).
  virtual void Rows(std::span<const Row> rows, std::string_view text, std::string& out) = 0;
  /// Appends what ends the output; also after a run cut short, so that what it wrote is whole.
  virtual void End(std::string& out) = 0;
};

/// TSV, CSV and JSON Lines: the header line (none for JSON Lines), then a line per row.
class LineWriter final : public RowWriter {
 public:
  explicit LineWriter(Style style) : style_(std::move(style)) {}
  void Start(std::string& out) override;
  void Format(const Row& row, std::string& out) const override;
  void Rows(std::span<const Row> rows, std::string_view text, std::string& out) override;
  void End(std::string& out) override;

 private:
  Style style_;
};

/// The Siegfried document: its start (ZARF's version, `scandate` in RFC 3339, the type table,
/// the identifiers "pronom" and "zarf"), a record per row, the records separated by commas, its
/// end.
class SiegfriedWriter final : public RowWriter {
 public:
  SiegfriedWriter(Style style, std::string scandate)
      : style_(std::move(style)), scandate_(std::move(scandate)) {}
  void Start(std::string& out) override;
  void Format(const Row& row, std::string& out) const override;
  void Rows(std::span<const Row> rows, std::string_view text, std::string& out) override;
  void End(std::string& out) override;

 private:
  Style style_;
  std::string scandate_;
  bool first_ = true;  // no record written yet
};

/// The texts of `row` in `language`, as every face shows them: its type's name, the unpacker's
/// hint and the packer lines. A member that was never classified (one that could not be read,
/// decoded or held) is unknown, as every other row without an answer is; it has no packer lines.
std::string RowTypeText(const Row& row, Language language);
std::string RowUnpackerText(const Row& row, Language language);
std::vector<std::string> RowPackerTexts(const Row& row, Language language);

/// True when `bytes` are valid UTF-8 (no overlong forms, surrogates or code points beyond
/// U+10FFFF).
bool IsUtf8(std::string_view bytes);

/// `bytes` with U+FFFD in place of each byte that is not part of a valid UTF-8 sequence.
std::string ReplaceInvalidUtf8(std::string_view bytes);

/// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

/// A field for TSV: tab, LF, CR and backslash written as \t, \n, \r and \\.
std::string TsvField(std::string_view text);

/// A field for CSV (RFC 4180): in double quotes, with its quotes doubled, when it holds a comma, a
/// quote, CR or LF; else as it is.
std::string CsvField(std::string_view text);

/// `text` in double quotes with its quotes doubled, whatever it holds (DROID quotes every field).
std::string QuotedCsvField(std::string_view text);

}  // namespace zarf::scan

#endif  // ZARF_ROWS_WRITER_H_
