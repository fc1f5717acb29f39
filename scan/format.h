// The scanner's output formats: tab-separated values, CSV and JSON Lines, one line a row, texts
// as UTF-8. Pure functions, safe to call from several threads at once.
#ifndef ZARF_SCAN_FORMAT_H_
#define ZARF_SCAN_FORMAT_H_

#include <string>
#include <string_view>

#include "scan/scan.h"
#include "zarf/zarf.h"

namespace zarf::scan {

enum class Format : unsigned char { kTsv, kCsv, kJsonl };

struct Style {
  Format format = Format::kTsv;
  Language language = Language::kEnglish;
  /// The lines go to a terminal, in the form for a UTF-8 locale when `utf8Locale`. TSV and CSV
  /// show the control bytes of a field escaped (TerminalName), and a path so shown carries its
  /// bytes in path_b64; JSON, whose controls are escapes wherever it goes, escapes every
  /// character beyond ASCII where the locale is not UTF-8.
  bool terminal = false;
  bool utf8Locale = true;
};

/// The header line with its line end; empty for JSON Lines.
std::string_view Header(Format format);

/// Appends `row` as one line with its line end (LF; CR LF for CSV).
void AppendRow(std::string& out, const Row& row, const Style& style);

/// The same bytes as AppendRow, the JSON built as a document by nlohmann-json: the general
/// writer that the direct one must equal, for the tests and the fuzz target.
void AppendRowDocument(std::string& out, const Row& row, const Style& style);

/// The type name `row` shows in `language`; empty for a member that was never classified (one
/// that could not be read, decoded or held), as its row shows none.
std::string RowTypeText(const Row& row, Language language);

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

}  // namespace zarf::scan

#endif  // ZARF_SCAN_FORMAT_H_
