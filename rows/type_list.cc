// The type table as zarf-scan lists it.
#include "rows/type_list.h"

#include <span>
#include <string>
#include <string_view>

#include "rows/json_writer.h"

namespace zarf::scan {

namespace {

// The columns stand in the order in which AppendSeparated writes its fields; a change to one needs
// the same change in the other and in kCsvHeader.
constexpr std::string_view kTsvHeader =
    "code\texe\tid\tname\ttype\tunpacker\tpuid\tmime\textensions\n";
constexpr std::string_view kCsvHeader = "code,exe,id,name,type,unpacker,puid,mime,extensions\r\n";

// An empty list gives an empty text, and a single item stands without a separator; "gz" and "z"
// give "gz;z".
std::string Joined(std::span<const std::string_view> items) {
  std::string out;
  for (std::string_view item : items) {
    if (!out.empty()) out += ';';
    out += item;
  }
  return out;
}

void AppendSeparated(std::string& out, const TypeInfo& row, Format format, Language language) {
  const bool csv = format == Format::kCsv;
  const char separator = csv ? ',' : '\t';
  auto field = [csv](std::string_view text) { return csv ? CsvField(text) : TsvField(text); };
  out += std::to_string(static_cast<int>(row.archive));
  out += separator;
  out += row.plainExe ? "true" : "false";
  // The order is that of the header after code and exe. Lists are joined before they are quoted,
  // so each stays one field whatever its items hold.
  for (const std::string& text : {std::string(row.id), std::string(row.name),
                                  Text(row.typeName, language), Text(row.unpacker, language),
                                  Joined(row.puids), Joined(row.mimes), Joined(row.extensions)}) {
    out += separator;
    out += field(text);
  }
  // CSV lines end in CR LF and TSV lines in LF, as their headers do.
  out += csv ? "\r\n" : "\n";
}

void AppendJson(std::string& out, const TypeInfo& row, Language language) {
  JsonWriter w(out);
  // For texts that may be missing, such as the id of an unknown type: an empty one becomes null,
  // not "".
  auto text = [&w](std::string_view key, std::string_view value) {
    w.Name(key);
    w.TextOrNull(value);
  };
  // A list without items is still written, as [], so a reader finds an array under these keys in
  // every row.
  auto list = [&w](std::string_view key, std::span<const std::string_view> items) {
    w.Name(key);
    w.BeginArray();
    for (std::string_view item : items) w.String(item);
    w.EndArray();
  };
  w.BeginObject();
  w.Name("code");
  w.Int(static_cast<int>(row.archive));
  w.Name("exe");
  w.Bool(row.plainExe);
  text("id", row.id);
  w.Name("name");
  w.String(row.name);
  w.Name("type");
  w.String(Text(row.typeName, language));
  w.Name("unpacker");
  w.String(Text(row.unpacker, language));
  list("puid", row.puids);
  list("mime", row.mimes);
  list("extensions", row.extensions);
  w.EndObject();
  // Ends the line: JSON Lines holds one object per line.
  out += '\n';
}

}  // namespace

std::string TypeList(Format format, Language language) {
  std::string out;
  // JSON Lines gets no header, as each object names its own keys. The first type is therefore at
  // line index 0 there, but at index 1 in TSV and CSV.
  if (format == Format::kTsv) out = kTsvHeader;
  if (format == Format::kCsv) out = kCsvHeader;
  for (const TypeInfo& row : TypeTable()) {
    if (format == Format::kJsonl) {
      AppendJson(out, row, language);
    } else {
      AppendSeparated(out, row, format, language);
    }
  }
  return out;
}

}  // namespace zarf::scan
