// Fuzz target: the scanner's three output formats. A row made of the input's bytes is written as
// TSV, CSV and JSON Lines, and each line read back (TSV unescaped, CSV by a strict RFC 4180
// reader, JSON by nlohmann-json) must give the fields again; on a terminal no control byte may
// pass, JSON still reads back, and a path that TSV or CSV show escaped has its bytes in base64.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "rows/writer.h"
#include "tests/row_document.h"

namespace {

using zarf::scan::Format;
using zarf::scan::Row;
using zarf::scan::Style;

void Check(bool ok) {
  if (!ok) std::abort();
}

// One record of RFC 4180 CSV ending in CR LF, the whole of `line`; aborts on anything else.
std::vector<std::string> ReadCsv(std::string_view line) {
  std::vector<std::string> fields(1);
  std::size_t i = 0;
  bool quoted = false;
  bool field_start = true;
  for (;;) {
    Check(i < line.size());
    char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back().push_back('"');
        i += 2;
      } else if (c == '"') {
        quoted = false;
        ++i;
        Check(i < line.size() && (line[i] == ',' || line[i] == '\r'));
      } else {
        fields.back().push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '"') {
      Check(field_start);  // a quote inside an unquoted field is not RFC 4180
      quoted = true;
      field_start = false;
      ++i;
    } else if (c == ',') {
      fields.emplace_back();
      field_start = true;
      ++i;
    } else if (c == '\r') {
      Check(i + 2 == line.size() && line[i + 1] == '\n');
      return fields;
    } else {
      Check(c != '\n');
      fields.back().push_back(c);
      field_start = false;
      ++i;
    }
  }
}

std::string UnescapeTsv(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    Check(field[i] != '\t' && field[i] != '\n' && field[i] != '\r');
    if (field[i] != '\\') {
      out.push_back(field[i]);
      continue;
    }
    Check(++i < field.size());
    switch (field[i]) {
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        Check(false);
    }
  }
  return out;
}

std::vector<std::string> Split(std::string_view line, char separator) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the language, the terminal and the error, the second the type; the
  // rest are the path, a member name and packer versions, NUL-separated.
  const std::uint8_t flags = data[0];
  const std::uint8_t type = size > 1 ? data[1] : 0;
  std::vector<std::string> parts(1);
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 8) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  parts.resize(std::max<std::size_t>(parts.size(), 2));
  Row row;
  row.path = parts[0];
  row.result.archive = static_cast<zarf::Archive>(type);
  row.result.errorlevel = type;
  row.result.untyped = (flags & 64) != 0;
  row.result.exe = (flags & 1) != 0;
  for (std::size_t k = 2; k < parts.size(); ++k) {
    row.result.packer.push_back({static_cast<zarf::Packer>(k % 11), parts[k], (k & 1) != 0});
  }
  row.failure = (flags & 2) != 0 ? zarf::scan::RowError::kReadFailed : zarf::scan::RowError::kNone;
  row.errnum = (flags & 2) != 0 ? 5 : 0;
  if ((flags & 4) != 0) {
    row.container = {parts[0]};
    row.member = parts[1];
  }
  const zarf::Language language =
      (flags & 8) != 0 ? zarf::Language::kGerman : zarf::Language::kEnglish;
  const bool terminal = (flags & 16) != 0;

  const std::string path = zarf::scan::ReplaceInvalidUtf8(row.path);
  const std::string b64 = zarf::scan::IsUtf8(row.path) ? "" : zarf::scan::Base64(row.path);
  // A member that could not be read is unknown, with no packer lines.
  const bool texts = row.container.empty() || row.failure == zarf::scan::RowError::kNone;
  const zarf::Result shown = texts ? row.result : zarf::Result{};
  std::vector<std::string> packer;
  if (texts) packer = zarf::PackerTexts(row.result, language);
  std::vector<std::string> expected = {path,
                                       std::to_string(row.result.errorlevel),
                                       zarf::TypeText(shown, language),
                                       zarf::UnpackerText(shown, language),
                                       row.result.exe ? "true" : "false",
                                       Joined(packer),
                                       std::string(zarf::scan::RowErrorCode(row.failure)),
                                       b64};
  // The vocabulary's columns behind them, each read back whole.
  const zarf::scan::Vocabulary v = zarf::scan::VocabularyOf(row);
  auto number = [](auto value) { return value ? std::to_string(*value) : std::string(); };
  for (std::string field : {number(v.size), std::string(v.modified.view()), std::string(v.id),
                            std::string(v.puid), std::string(v.mime), number(v.offset),
                            std::string(v.basis.view()), std::string(v.warning)}) {
    expected.push_back(std::move(field));
  }

  for (Format format : {Format::kTsv, Format::kCsv, Format::kJsonl}) {
    std::string line;
    const Style style{format, language, terminal, (flags & 32) != 0};
    zarf::scan::AppendRow(line, row, style);
    // The scanner's JSON writer and the general one write the same bytes.
    if (format == Format::kJsonl) Check(line == zarf::testing::RowDocument(row, style));
    if (terminal) {
      // No byte that could act as a control, but the separators and the line end.
      const std::size_t end = line.size() - (format == Format::kCsv ? 2 : 1);
      for (std::size_t i = 0; i < end; ++i) {
        auto b = static_cast<unsigned char>(line[i]);
        Check(b >= 0x20 ? b != 0x7F : b == '\t' && format == Format::kTsv);
      }
      if (format != Format::kJsonl) {
        // The fields are then for reading, but the path's bytes are there to be had.
        std::vector<std::string> fields =
            format == Format::kCsv ? ReadCsv(line) : Split(line.substr(0, line.size() - 1), '\t');
        Check(fields.size() == expected.size());
        // Either the path stands as it is, in the format's quoting, or its bytes are in base64.
        const std::string start =
            (format == Format::kCsv ? zarf::scan::CsvField(path) : zarf::scan::TsvField(path)) +
            (format == Format::kCsv ? ',' : '\t');
        Check(fields[7].empty() ? line.starts_with(start)
                                : fields[7] == zarf::scan::Base64(row.path));
        continue;
      }
    }
    if (format == Format::kTsv) {
      Check(line.back() == '\n');
      std::vector<std::string> fields =
          Split(std::string_view(line).substr(0, line.size() - 1), '\t');
      Check(fields.size() == expected.size());
      for (std::size_t k = 0; k < fields.size(); ++k) Check(UnescapeTsv(fields[k]) == expected[k]);
    } else if (format == Format::kCsv) {
      Check(ReadCsv(line) == expected);
    } else {
      Check(line.back() == '\n' && line.find('\n') == line.size() - 1);
      nlohmann::json j = nlohmann::json::parse(line.substr(0, line.size() - 1));
      Check(j["path"] == path);
      Check(j["errorlevel"] == row.result.errorlevel);
      Check(j["type"] == expected[2] && j["unpacker"] == expected[3]);
      Check(j["exe"] == row.result.exe && j["packer"] == packer);
      Check(row.failure == zarf::scan::RowError::kNone ? j["error"].is_null()
                                                       : j["error"] == expected[6]);
      Check(row.errnum == 0 ? j["errno"].is_null() : j["errno"] == row.errnum);
      Check(b64.empty() ? !j.contains("path_b64") : j["path_b64"] == b64);
      Check(j.contains("container") == !row.container.empty());
      if (!row.container.empty()) {
        Check(j["container"][0] == zarf::scan::ReplaceInvalidUtf8(row.container[0]));
        Check(j["member"] == zarf::scan::ReplaceInvalidUtf8(row.member));
      }
    }
  }
  return 0;
}
