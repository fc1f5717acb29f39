// The shape of a run's standard output for one file, for tests that cannot know the exact
// bytes in advance (fault injection, files that change under the program): the report's two
// lines, then whole packer lines.
#ifndef ZARF_TESTS_REPORT_LINES_H_
#define ZARF_TESTS_REPORT_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace zarf::testing {

inline constexpr std::string_view kExeMarkText = " -EXEDATEI";

/// The report's two lines for `name`, as the program writes them.
inline std::string ReportLine(std::string_view name, std::string_view type, std::string_view mark,
                              std::string_view hint) {
  std::string line = " Archiv \"";
  line.append(name).append("\" ist vom Type: ").append(type).append("  ").append(mark);
  line.append("\r\n\n Ben\xF6tigter Entpacker z.B.: ").append(hint).append(" \r\n");
  return line;
}

struct ReportParts {
  std::string type;
  std::string mark;  // " -EXEDATEI" or empty
  std::string hint;
  std::vector<std::string> packer_lines;  // without their CR LF
};

/// Splits `out` into the report for `name` and the lines that follow it. False when `out` is
/// anything else: empty, a cut line, bytes after the last CR LF.
inline bool ParseReport(std::string_view out, std::string_view name, ReportParts* parts) {
  std::string head = " Archiv \"";
  head.append(name).append("\" ist vom Type: ");
  constexpr std::string_view kMiddle = "\r\n\n Ben\xF6tigter Entpacker z.B.: ";
  constexpr std::string_view kEnd = " \r\n";
  if (!out.starts_with(head)) return false;
  out.remove_prefix(head.size());
  std::size_t middle = out.find(kMiddle);
  if (middle == std::string_view::npos) return false;
  std::string_view type_and_mark = out.substr(0, middle);
  out.remove_prefix(middle + kMiddle.size());
  // The type name and the mark stand two spaces apart.
  if (type_and_mark.ends_with(kExeMarkText)) {
    parts->mark = kExeMarkText;
    type_and_mark.remove_suffix(kExeMarkText.size());
  } else {
    parts->mark.clear();
  }
  if (!type_and_mark.ends_with("  ")) return false;
  type_and_mark.remove_suffix(2);
  parts->type = type_and_mark;
  std::size_t end = out.find(kEnd);
  if (end == std::string_view::npos) return false;
  parts->hint = out.substr(0, end);
  out.remove_prefix(end + kEnd.size());
  parts->packer_lines.clear();
  while (!out.empty()) {
    std::size_t line_end = out.find("\r\n");
    if (line_end == std::string_view::npos) return false;
    parts->packer_lines.emplace_back(out.substr(0, line_end));
    out.remove_prefix(line_end + 2);
  }
  return true;
}

}  // namespace zarf::testing

#endif  // ZARF_TESTS_REPORT_LINES_H_
