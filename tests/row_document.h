// A row's JSON Lines line built as a document by nlohmann-json: the general writer that the
// scanner's own JSON writer must equal, for the tests and the fuzz target.
#ifndef ZARF_TESTS_ROW_DOCUMENT_H_
#define ZARF_TESTS_ROW_DOCUMENT_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/terminal_name.h"
#include "rows/json_writer.h"
#include "rows/writer.h"

namespace zarf::testing {

// `json` (valid UTF-8) with each character that may act as a control on a terminal written as a
// JSON escape. nlohmann-json escapes those below U+0020 itself; the others (DEL, the 8-bit and
// the bidirectional controls) have no bytes but in strings.
inline std::string EscapingControls(std::string_view json) {
  std::string out;
  while (!json.empty()) {
    std::uint32_t cp = static_cast<unsigned char>(json[0]);
    std::size_t length = cp < 0x80 ? 1 : internal::Utf8Sequence(json, cp);
    if (length == 0) length = 1;  // not UTF-8: cannot be, the dump replaced such bytes
    if (internal::ActsAsControl(cp)) {
      scan::AppendJsonEscape(out, cp);
    } else {
      out.append(json.substr(0, length));
    }
    json.remove_prefix(length);
  }
  return out;
}

/// The JSON Lines line of `row` in `style`, with its line end.
inline std::string RowDocument(const scan::Row& row, const scan::Style& style) {
  using scan::RowError;
  using Json = nlohmann::ordered_json;
  const Result& r = row.result;
  // A member that could not be read, decoded or held was never classified.
  const bool classified = row.container.empty() || (row.failure != RowError::kReadFailed &&
                                                    row.failure != RowError::kUnsupported &&
                                                    row.failure != RowError::kLimit);
  auto text = [](std::string_view value) { return value.empty() ? Json() : Json(value); };
  Json j;
  j["path"] = scan::ReplaceInvalidUtf8(row.path);
  j["errorlevel"] = r.errorlevel;
  j["type"] = TypeText(classified ? r : Result{}, style.language);  // else unknown
  j["unpacker"] = UnpackerText(classified ? r : Result{}, style.language);
  j["exe"] = r.exe;
  j["packer"] = classified ? Json(PackerTexts(r, style.language)) : Json::array();
  j["error"] = text(row.failure == RowError::kNone ? "" : scan::RowErrorCode(row.failure));
  j["errno"] = row.errnum == 0 ? Json() : Json(row.errnum);
  if (!scan::IsUtf8(row.path)) j["path_b64"] = scan::Base64(row.path);
  if (!row.container.empty()) {
    Json chain = Json::array();
    for (const std::string& c : row.container) chain.push_back(scan::ReplaceInvalidUtf8(c));
    j["container"] = std::move(chain);
    j["member"] = scan::ReplaceInvalidUtf8(row.member);
  }
  const scan::Vocabulary v = scan::VocabularyOf(row);
  j["size"] = v.size ? Json(*v.size) : Json();
  j["modified"] = text(v.modified);
  j["id"] = text(v.id);
  j["puid"] = text(v.puid);
  j["mime"] = text(v.mime);
  j["offset"] = v.offset ? Json(*v.offset) : Json();
  j["basis"] = text(v.basis);
  j["warning"] = v.warning;
  for (std::size_t i = 0; i < style.hashes.size(); ++i) {
    j[std::string(scan::HashName(style.hashes[i]))] =
        text(i < row.hashes.size() ? row.hashes[i] : std::string_view());
  }
  // On a terminal whose locale is not UTF-8 every character beyond ASCII is an escape.
  const bool ascii = style.terminal && !style.utf8Locale;
  return EscapingControls(j.dump(-1, ' ', ascii, Json::error_handler_t::replace)) + "\n";
}

}  // namespace zarf::testing

#endif  // ZARF_TESTS_ROW_DOCUMENT_H_
