// The type table as zarf-scan lists it. JSON is written by nlohmann-json.
#include "rows/type_list.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace zarf::scan {

namespace {

constexpr std::string_view kTsvHeader =
    "code\texe\tid\tname\ttype\tunpacker\tpuid\tmime\textensions\n";
constexpr std::string_view kCsvHeader = "code,exe,id,name,type,unpacker,puid,mime,extensions\r\n";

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
  for (const std::string& text :
       {std::string(row.id), std::string(row.name), Text(row.typeName, language),
        Text(row.unpacker, language), Joined(row.puids), std::string(row.mime),
        Joined(row.extensions)}) {
    out += separator;
    out += field(text);
  }
  out += csv ? "\r\n" : "\n";
}

void AppendJson(std::string& out, const TypeInfo& row, Language language) {
  nlohmann::ordered_json j;
  j["code"] = static_cast<int>(row.archive);
  j["exe"] = row.plainExe;
  if (row.id.empty()) {
    j["id"] = nullptr;
  } else {
    j["id"] = row.id;
  }
  j["name"] = row.name;
  j["type"] = Text(row.typeName, language);
  j["unpacker"] = Text(row.unpacker, language);
  j["puid"] = nlohmann::ordered_json::array();
  for (std::string_view puid : row.puids) j["puid"].push_back(puid);
  if (row.mime.empty()) {
    j["mime"] = nullptr;
  } else {
    j["mime"] = row.mime;
  }
  j["extensions"] = nlohmann::ordered_json::array();
  for (std::string_view extension : row.extensions) j["extensions"].push_back(extension);
  out += j.dump();
  out += '\n';
}

}  // namespace

std::string TypeList(Format format, Language language) {
  std::string out;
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
