// The scanner's rows as TSV, CSV or JSON Lines. JSON takes only valid UTF-8, so a path that is not
// shows U+FFFD and carries its bytes in base64. Every character that could act as a control on a
// terminal is a JSON escape, so that a line is the same valid JSON on a terminal and in a file.
#include "rows/writer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/terminal_name.h"
#include "lib/text.h"
#include "rows/json_writer.h"

namespace zarf::scan {

namespace {

constexpr std::string_view kTsvHeader =
    "path\terrorlevel\ttype\tunpacker\texe\tpacker\terror\tpath_"
    "b64\tsize\tmodified\tid\tpuid\tmime\t"
    "offset\tbasis\twarning\n";
constexpr std::string_view kCsvHeader =
    "path,errorlevel,type,unpacker,exe,packer,error,path_b64,size,modified,id,puid,mime,offset,"
    "basis,"
    "warning\r\n";
constexpr std::string_view kPackerSeparator = " | ";
// When the type table's facts were last taken from PRONOM's records.
constexpr std::string_view kTypeTableCreated = "2026-12-22T12:16:06Z";

// The length of the valid UTF-8 character at the start of `bytes`, or 0.
std::size_t CharLength(std::string_view bytes) {
  if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
  std::uint32_t cp = 0;
  return internal::Utf8Sequence(bytes, cp);
}

// A member that could not be read, decoded or held was never classified; every other row holds
// what Identify said.
bool Classified(const Row& row) {
  const bool unread = row.failure == RowError::kReadFailed ||
                      row.failure == RowError::kUnsupported || row.failure == RowError::kLimit;
  return row.container.empty() || !unread;
}

// `texts` in `language` as UTF-8, as Text makes it: the table's own bytes where they need no
// conversion (English, and German in ASCII, as nearly every text is), else converted into
// `converted`.
std::string_view TextIn(const Texts& texts, Language language, std::string& converted) {
  if (language != Language::kGerman) return texts.english;
  const std::string_view text = texts.german;
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return text;
  converted = internal::Windows1252ToUtf8(text);
  return converted;
}

// The texts of a row, as every format shows them. Made in place: its texts may point into it.
struct Fields {
  Fields(const Row& row, const Style& style) {
    // Nearly every path is valid UTF-8: one check, and the replacing only for the others.
    if (!IsUtf8(row.path)) {
      replacedPath = ReplaceInvalidUtf8(row.path);
      pathBase64 = Base64(row.path);
    }
    vocabulary = VocabularyOf(row);
    // A row that was never classified shows what a result without an answer does.
    const Result unclassified;
    const Result& result = Classified(row) ? row.result : unclassified;
    type = TextIn(internal::TypeNameOf(result), style.language, typeConverted);
    unpacker = TextIn(Describe(result.archive).unpacker, style.language, unpackerConverted);
    packer = RowPackerTexts(row, style.language);
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  std::string_view Path(const Row& row) const {
    return replacedPath.empty() ? std::string_view(row.path) : replacedPath;
  }

  // The path with U+FFFD for its invalid bytes; empty when it is valid UTF-8, as nearly every
  // path is: then the row's own path is shown, with no copy.
  std::string replacedPath;
  std::string_view type;      // RowTypeText's
  std::string_view unpacker;  // RowUnpackerText's
  std::vector<std::string> packer;
  std::string pathBase64;  // empty when the path is valid UTF-8
  Vocabulary vocabulary;

 private:
  std::string typeConverted;
  std::string unpackerConverted;
};

std::string JoinedPacker(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += kPackerSeparator;
    joined += line;
  }
  return joined;
}

// A field of TSV or CSV after the format's own quoting: on a terminal no byte of it may act as
// a control. The names are the user's bytes; the texts come from the report's tables, but a
// version a packer line quotes is the file's own.
std::string Shown(std::string field, const Style& style) {
  if (style.terminal) return internal::TerminalName(field, style.utf8Locale);
  return field;  // moved out, where the conditional operator would copy it
}

void AppendSeparated(std::string& out, const Row& row, Fields& f, const Style& style) {
  const bool csv = style.format == Format::kCsv;
  const char separator = csv ? ',' : '\t';
  auto quoted = [csv](std::string_view text) { return csv ? CsvField(text) : TsvField(text); };
  auto field = [&](std::string_view text) { return Shown(quoted(text), style); };
  std::string path = quoted(f.Path(row));
  std::string shown_path = Shown(path, style);
  // A name shown with escaped bytes on a terminal carries its bytes in base64 too.
  if (shown_path != path && f.pathBase64.empty()) f.pathBase64 = Base64(row.path);
  out += shown_path;
  out += separator;
  out += std::to_string(row.result.errorlevel);
  out += separator;
  out += field(f.type);
  out += separator;
  out += field(f.unpacker);
  out += separator;
  out += row.result.exe ? "true" : "false";
  out += separator;
  out += field(JoinedPacker(f.packer));
  out += separator;
  out += RowErrorCode(row.failure);  // a fixed code, never in need of quotes
  out += separator;
  out += f.pathBase64;  // base64 holds neither separator
  // The vocabulary's texts are ASCII from the tables; only the basis holds a comma.
  const Vocabulary& v = f.vocabulary;
  auto number = [&](auto value) {
    out += separator;
    if (value) out += std::to_string(*value);
  };
  auto text = [&](std::string_view value) {
    out += separator;
    out += quoted(value);
  };
  number(v.size);
  text(v.modified);
  text(v.id);
  text(v.puid);
  text(v.mime);
  number(v.offset);
  text(v.basis);
  text(v.warning);
  for (std::size_t i = 0; i < style.hashes.size(); ++i) {
    text(i < row.hashes.size() ? std::string_view(row.hashes[i]) : std::string_view());
  }
  out += csv ? "\r\n" : "\n";
}

// The mode of the JSON strings: on a terminal whose locale is not UTF-8, a UTF-8 byte from 80 to
// 9F would act as a control, so there every character beyond ASCII is an escape.
JsonText TextMode(const Style& style) {
  return style.terminal && !style.utf8Locale ? JsonText::kAscii : JsonText::kUtf8;
}

// The pieces of a JSON Lines row, for a put that sums their bounds and one that writes them.
// The bound of a row is made room for once, then the row is written into it.
struct JsonBound {
  std::size_t bytes = 0;
  void Raw(std::string_view text) { bytes += text.size(); }
  void Plain(std::string_view text) { bytes += text.size() + 2; }
  void String(std::string_view text) { bytes += JsonStringBound(text.size()); }
  void Int(std::int64_t) { bytes += kJsonIntBound; }
};

struct JsonPut {
  char* to;
  JsonText mode;
  void Raw(std::string_view text) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());  // an empty view may hold null
    to += text.size();
  }
  // A text that needs no escape: printable ASCII without '"' or '\\'.
  void Plain(std::string_view text) {
    *to++ = '"';
    Raw(text);
    *to++ = '"';
  }
  void String(std::string_view text) { to = WriteJsonString(to, text, mode); }
  void Int(std::int64_t value) { to = WriteJsonInt(to, value); }
};

// The row as one JSON object, an empty text or an absent number as null, the line end after it:
// the same bytes JsonWriter makes of these values. Each key is written with the comma before
// it, as the keys come in a fixed order. `container` and `member` are the row's with U+FFFD
// for their invalid bytes. The vocabulary's texts are made here (the time, the basis) or are
// identifiers and MIME types from the type table, which hold printable ASCII without quotes or
// backslashes (the type table's tests check it): they are written as they are.
template <class Put>
void JsonPieces(Put& put, const Row& row, const Fields& f, const Style& style,
                const std::vector<std::string>& container, std::string_view member) {
  auto text = [&put](std::string_view key, std::string_view value) {
    put.Raw(key);
    if (value.empty()) return put.Raw("null");
    put.String(value);
  };
  auto plain = [&put](std::string_view key, std::string_view value) {
    put.Raw(key);
    if (value.empty()) return put.Raw("null");
    put.Plain(value);
  };
  auto number = [&put](std::string_view key, auto value) {
    put.Raw(key);
    if (!value) return put.Raw("null");
    put.Int(static_cast<std::int64_t>(*value));
  };
  put.Raw("{\"path\":");
  put.String(f.Path(row));
  put.Raw(",\"errorlevel\":");
  put.Int(row.result.errorlevel);
  put.Raw(",\"type\":");
  put.String(f.type);
  put.Raw(",\"unpacker\":");
  put.String(f.unpacker);
  put.Raw(row.result.exe ? ",\"exe\":true,\"packer\":[" : ",\"exe\":false,\"packer\":[");
  for (std::size_t i = 0; i < f.packer.size(); ++i) {
    if (i > 0) put.Raw(",");
    put.String(f.packer[i]);
  }
  put.Raw("]");
  text(",\"error\":",
       row.failure == RowError::kNone ? std::string_view() : RowErrorCode(row.failure));
  number(",\"errno\":", row.errnum == 0 ? std::nullopt : std::optional<int>(row.errnum));
  if (!f.pathBase64.empty()) {
    put.Raw(",\"path_b64\":");
    put.String(f.pathBase64);
  }
  if (!row.container.empty()) {
    put.Raw(",\"container\":[");
    for (std::size_t i = 0; i < container.size(); ++i) {
      if (i > 0) put.Raw(",");
      put.String(container[i]);
    }
    put.Raw("],\"member\":");
    put.String(member);
  }
  const Vocabulary& v = f.vocabulary;
  number(",\"size\":", v.size);
  plain(",\"modified\":", v.modified);
  plain(",\"id\":", v.id);
  plain(",\"puid\":", v.puid);
  plain(",\"mime\":", v.mime);
  number(",\"offset\":", v.offset);
  plain(",\"basis\":", v.basis);
  put.Raw(",\"warning\":");
  put.Plain(v.warning);
  for (std::size_t i = 0; i < style.hashes.size(); ++i) {
    put.Raw(",\"");
    put.Raw(HashName(style.hashes[i]));
    text("\":", i < row.hashes.size() ? std::string_view(row.hashes[i]) : std::string_view());
  }
  put.Raw("}\n");
}

void AppendJson(std::string& out, const Row& row, const Fields& f, const Style& style) {
  std::vector<std::string> container;
  std::string member;
  if (!row.container.empty()) {
    for (const std::string& c : row.container) container.push_back(ReplaceInvalidUtf8(c));
    member = ReplaceInvalidUtf8(row.member);
  }
  JsonBound bound;
  JsonPieces(bound, row, f, style, container, member);
  const std::size_t at = out.size();
  out.resize(at + bound.bytes);
  JsonPut put{out.data() + at, TextMode(style)};
  JsonPieces(put, row, f, style, container, member);
  out.resize(static_cast<std::size_t>(put.to - out.data()));
}

// A Siegfried match: namespace, id, format, version, mime, class, basis, warning, in the order
// Siegfried writes them; ZARF's own match adds the unpacker hint last, where readers that take
// the fields by position do not meet it.
void AppendMatch(JsonWriter& w, std::string_view ns, std::string_view id, std::string_view format,
                 std::string_view version, std::string_view mime, std::string_view kind,
                 std::string_view basis, std::string_view warning,
                 std::optional<std::string_view> unpacker = std::nullopt) {
  w.BeginObject();
  for (auto [key, value] : {std::pair{"ns", ns},
                            {"id", id},
                            {"format", format},
                            {"version", version},
                            {"mime", mime},
                            {"class", kind},
                            {"basis", basis},
                            {"warning", warning}}) {
    w.Name(key);
    w.String(value);
  }
  if (unpacker) {
    w.Name("unpacker");
    w.String(*unpacker);
  }
  w.EndObject();
}

// A path as Siegfried names what it walked: Go's joined paths hold no "." component and no
// doubled slash ("./a.zip" is "a.zip", "d//./a" is "d/a").
std::string SiegfriedName(std::string_view path) {
  std::string name(path.starts_with('/') ? "/" : "");
  bool first = true;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (!first) name.push_back('/');
    name.append(part);
    first = false;
  }
  return name.empty() ? std::string(".") : name;
}

// The row as a file record of Siegfried's document: a member named ARCHIVE#MEMBER (A#B#C), two
// matches, PRONOM's first (UNKNOWN with the warning "no match" where there is no PUID; PRONOM's
// own MIME type, and the bytes that decide the PUID), then ZARF's own (its id, the type's name
// as the format, the table's MIME type, the bytes that decided the verdict, the unpacker hint).
void AppendSiegfried(std::string& out, const Row& row, const Fields& f, const Style& style) {
  JsonWriter w(out, TextMode(style));
  const Vocabulary& v = f.vocabulary;
  w.BeginObject();
  w.Name("filename");
  if (row.container.empty()) {
    w.String(SiegfriedName(f.Path(row)));
  } else {
    std::string name;
    for (const std::string& c : row.container) name += SiegfriedName(ReplaceInvalidUtf8(c)) + "#";
    w.String(name + ReplaceInvalidUtf8(row.member));
  }
  if (!f.pathBase64.empty()) {  // the name's bytes, as the JSON Lines carry them
    w.Name("path_b64");
    w.String(f.pathBase64);
  }
  w.Name("filesize");
  w.Int(v.size.value_or(0));
  w.Name("modified");
  w.String(v.modified);
  w.Name("errors");
  w.String(RowErrorCode(row.failure));
  for (std::size_t i = 0; i < style.hashes.size(); ++i) {
    // Siegfried names its CRC-32 key "crc".
    w.Name(style.hashes[i] == HashAlgorithm::kCrc32 ? "crc" : HashName(style.hashes[i]));
    w.String(i < row.hashes.size() ? std::string_view(row.hashes[i]) : std::string_view());
  }
  w.Name("matches");
  w.BeginArray();
  const PronomFormat* pronom = v.puid.empty() ? nullptr : DescribePuid(v.puid);
  if (pronom != nullptr) {
    AppendMatch(w, "pronom", pronom->puid, pronom->name, pronom->version, pronom->mime,
                pronom->kind, v.puidBasis, v.warning);
  } else {
    AppendMatch(w, "pronom", "UNKNOWN", "", "", "", "", "", "no match");
  }
  if (!v.id.empty()) {
    AppendMatch(w, "zarf", v.id, f.type, "", v.mime, "", v.basis, v.warning, f.unpacker);
  } else {
    AppendMatch(w, "zarf", "UNKNOWN", "", "", "", "", "", "no match", "");
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

// Every record of the Siegfried document comes behind this separator, the first one's dropped.
constexpr std::string_view kSiegfriedSeparator = ",";

void SiegfriedWriter::Start(std::string& out) {
  JsonWriter w(out);
  w.BeginObject();
  w.Name("siegfried");
  w.String(Version());
  w.Name("scandate");
  w.String(scandate_);
  w.Name("signature");
  w.String(std::string("zarf type table ") + Version());
  w.Name("created");
  w.String(kTypeTableCreated);
  w.Name("identifiers");
  w.BeginArray();
  for (auto [name, details] :
       {std::pair{"pronom", "PRONOM identifiers of ZARF's type table"},
        {"zarf", "ZARF's own identifiers zarf-type/CODE of the types 1 to 48"}}) {
    w.BeginObject();
    w.Name("name");
    w.String(name);
    w.Name("details");
    w.String(details);
    w.EndObject();
  }
  w.EndArray();
  w.Name("files");
  w.BeginArray();
  // The writer closes nothing: the records and the end follow.
}

void SiegfriedWriter::Format(const Row& row, std::string& out) const {
  out += kSiegfriedSeparator;
  AppendRow(out, row, style_);
}

void SiegfriedWriter::Rows(std::span<const Row>, std::string_view text, std::string& out) {
  if (first_ && !text.empty()) {
    text.remove_prefix(kSiegfriedSeparator.size());
    first_ = false;
  }
  out += text;
}

void SiegfriedWriter::End(std::string& out) { out += "]}\n"; }

void LineWriter::Start(std::string& out) { out += Header(style_.format, style_.hashes); }

void LineWriter::Format(const Row& row, std::string& out) const { AppendRow(out, row, style_); }

void LineWriter::Rows(std::span<const Row>, std::string_view text, std::string& out) {
  out += text;
}

void LineWriter::End(std::string&) {}

std::string_view Header(Format format) {
  switch (format) {
    case Format::kTsv:
      return kTsvHeader;
    case Format::kCsv:
      return kCsvHeader;
    case Format::kJsonl:
    case Format::kSiegfried:
    case Format::kDroid:
      break;
  }
  return "";
}

std::string Header(Format format, std::span<const HashAlgorithm> hashes) {
  const std::string_view line = Header(format);
  if (line.empty()) return {};
  const bool csv = format == Format::kCsv;
  std::string header(line.substr(0, line.size() - (csv ? 2 : 1)));  // the line end comes last
  for (HashAlgorithm hash : hashes) {
    header += csv ? ',' : '\t';
    header += HashName(hash);
  }
  header += csv ? "\r\n" : "\n";
  return header;
}

void AppendRow(std::string& out, const Row& row, const Style& style) {
  Fields f(row, style);
  if (style.format == Format::kSiegfried) {
    AppendSiegfried(out, row, f, style);
  } else if (style.format == Format::kJsonl) {
    AppendJson(out, row, f, style);
  } else {
    AppendSeparated(out, row, f, style);
  }
}

Vocabulary VocabularyOf(const Row& row) {
  Vocabulary v;
  v.size = row.size;
  if (row.modified) v.modified = Rfc3339(*row.modified);
  if (!Classified(row)) return v;
  const Result& r = row.result;
  const FormatId format = FormatOf(r);
  v.id = Describe(r.archive).id;
  v.puid = format.puid;
  v.mime = format.mime;
  if (r.errorlevel >= 1 && r.errorlevel <= 48) v.offset = r.offset;
  if (r.basis) {  // "byte match at OFFSET, LENGTH", written in place
    constexpr std::string_view kLead = "byte match at ";
    // The lead, two numbers of at most 20 digits and the comma between fit the 64 cells.
    static_assert(kLead.size() + 20 + 2 + 20 <= InlineText::capacity());
    char* const text = v.basis.cells();
    char* end = text + kLead.copy(text, kLead.size());
    end = std::to_chars(end, end + 20, r.basis->offset).ptr;
    *end++ = ',';
    *end++ = ' ';
    end = std::to_chars(end, end + 20, r.basis->length).ptr;
    v.basis.SetLength(static_cast<std::size_t>(end - text));
  }
  // PRONOM's MS-DOS Executable is decided by the MZ mark; every other PUID by the bytes of
  // ZARF's own test.
  v.puidBasis = r.exe ? InlineText("byte match at 0, 2") : v.basis;
  // A member's name is its own; a file's path ends in its name.
  if (ExtensionMismatch(r, row.container.empty() ? row.path : row.member)) {
    v.warning = "extension mismatch";
  }
  return v;
}

InlineText Rfc3339(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{duration<std::int64_t>(seconds)};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  const int year = int{date.year()};
  const auto hours = static_cast<unsigned>(clock.hours().count());
  const auto minutes = static_cast<unsigned>(clock.minutes().count());
  const auto secs = static_cast<unsigned>(clock.seconds().count());
  if (year < 0 || year > 9999) {  // rare: the general form, with the sign or the fifth digit
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", year, unsigned{date.month()},
                  unsigned{date.day()}, hours, minutes, secs);
    return InlineText(text);
  }
  // Every row has a time: the digits written directly.
  InlineText text("0000-00-00T00:00:00Z");
  auto put = [&text](std::size_t at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) {
      text.cells()[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
  };
  put(0, static_cast<unsigned>(year), 4);
  put(5, unsigned{date.month()}, 2);
  put(8, unsigned{date.day()}, 2);
  put(11, hours, 2);
  put(14, minutes, 2);
  put(17, secs, 2);
  return text;
}

std::string RowTypeText(const Row& row, Language language) {
  return TypeText(Classified(row) ? row.result : Result{}, language);
}

std::string RowUnpackerText(const Row& row, Language language) {
  return UnpackerText(Classified(row) ? row.result : Result{}, language);
}

std::vector<std::string> RowPackerTexts(const Row& row, Language language) {
  if (!Classified(row)) return {};
  return PackerTexts(row.result, language);
}

bool IsUtf8(std::string_view bytes) {
  // ASCII eight bytes at a time, then character by character.
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  for (std::uint64_t word = 0; bytes.size() >= sizeof word; bytes.remove_prefix(sizeof word)) {
    std::memcpy(&word, bytes.data(), sizeof word);
    if ((word & kHigh) != 0) break;
  }
  while (!bytes.empty()) {
    std::size_t length = CharLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = CharLength(bytes);
    if (length == 0) {
      internal::AppendUtf8(out, 0xFFFD);
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make four six-bit digits; a short last group is padded with '='.
    std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::string TsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  return QuotedCsvField(text);
}

std::string QuotedCsvField(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace zarf::scan
