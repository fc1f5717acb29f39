// The brief view, the filters and the columns chosen of a command's output (see output.h).
#include "run/output.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>

#include "common/terminal_name.h"
#include "zarf/zarf.h"

namespace zarf::scan {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The type table's stable name of a row's type: "ZIP", "unknown", "not-found", "dos-exe".
std::string_view TypeName(const Row& row) {
  if (row.result.archive == Archive::kUnknown && row.result.exe) return DescribePlainExe().name;
  return Describe(row.result.archive).name;
}

// The names of the columns of `format`'s rows, as its header and keys name them.
std::vector<std::string> ColumnNames(const Command& command, Format format) {
  std::vector<std::string> names;
  std::string_view header = Header(Format::kTsv);
  header.remove_suffix(1);
  for (std::string_view name : SplitLine(header, Format::kTsv)) names.emplace_back(name);
  if (format == Format::kJsonl) {
    names.emplace_back("container");
    names.emplace_back("member");
  }
  for (HashAlgorithm a : command.hashes) names.emplace_back(HashName(a));
  return names;
}

// `path: type` lines, the type in the style's language; the path shown as a terminal shows it.
class BriefWriter final : public RowWriter {
 public:
  explicit BriefWriter(Style style) : style_(std::move(style)) {}
  void Start(std::string&) override {}
  void Format(const Row& row, std::string& out) const override {
    out += style_.terminal ? internal::TerminalName(row.path, style_.utf8Locale) : row.path;
    out += ": ";
    out += RowTypeText(row, style_.language);
    out += '\n';
  }
  void Rows(std::span<const Row>, std::string_view text, std::string& out) override { out += text; }
  void End(std::string&) override {}

 private:
  Style style_;
};

// The columns asked for of each line (and of the header) that `inner` writes, in their order.
class FieldWriter final : public RowWriter {
 public:
  FieldWriter(std::unique_ptr<RowWriter> inner, scan::Format format,
              std::vector<std::size_t> columns, std::vector<std::string> names)
      : inner_(std::move(inner)),
        format_(format),
        columns_(std::move(columns)),
        names_(std::move(names)) {}

  void Start(std::string& out) override {
    std::string header;
    inner_->Start(header);
    if (!header.empty()) Pick(header, out);
  }
  void Format(const Row& row, std::string& out) const override {
    std::string line;
    inner_->Format(row, line);
    Pick(line, out);
  }
  void Rows(std::span<const Row>, std::string_view text, std::string& out) override { out += text; }
  void End(std::string& out) override { inner_->End(out); }

 private:
  void Pick(std::string_view line, std::string& out) const {
    const std::string_view end = format_ == scan::Format::kCsv ? "\r\n" : "\n";
    line.remove_suffix(end.size());
    const std::vector<std::string_view> fields = SplitLine(line, format_);
    if (format_ == scan::Format::kJsonl) {
      // The members named so, present in this row, in the order asked for.
      out += '{';
      bool first = true;
      for (const std::string& name : names_) {
        const std::string key = "\"" + name + "\":";
        for (std::string_view field : fields) {
          if (field.substr(0, key.size()) != key) continue;
          if (!first) out += ',';
          out += field;
          first = false;
        }
      }
      out += '}';
    } else {
      const char separator = format_ == scan::Format::kCsv ? ',' : '\t';
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) out += separator;
        if (columns_[i] < fields.size()) out += fields[columns_[i]];
      }
    }
    out += end;
  }

  std::unique_ptr<RowWriter> inner_;
  scan::Format format_;
  std::vector<std::size_t> columns_;  // TSV, CSV: the index of each column asked for
  std::vector<std::string> names_;    // JSON: the keys asked for
};

// The rows the filters keep, handed to `inner`. A writer that places rows in a tree (DROID's
// export) gets the containers of a row it writes too: a row not kept is held while rows below
// it may follow.
class FilterWriter final : public RowWriter {
 public:
  FilterWriter(std::unique_ptr<RowWriter> inner, const Command& command)
      : inner_(std::move(inner)), command_(command) {}

  void Start(std::string& out) override { inner_->Start(out); }
  bool Parallel() const override { return inner_->Parallel(); }
  void Format(const Row& row, std::string& out) const override {
    if (Kept(command_, row)) inner_->Format(row, out);
  }
  void Rows(std::span<const Row> rows, std::string_view text, std::string& out) override {
    std::vector<Row> kept;
    for (const Row& row : rows) {
      const bool keep = Kept(command_, row);
      if (!inner_->Parallel()) {
        // The rows held are the containers above this one, one a level.
        const std::size_t depth = row.container.size();
        while (!held_.empty() && held_.back().container.size() >= depth) held_.pop_back();
        if (!keep) {
          held_.push_back(row);
          continue;
        }
        for (Row& container : held_) kept.push_back(std::move(container));
        held_.clear();
      }
      if (keep) kept.push_back(row);
    }
    inner_->Rows(kept, text, out);
  }
  void End(std::string& out) override { inner_->End(out); }

 private:
  std::unique_ptr<RowWriter> inner_;
  const Command& command_;
  std::vector<Row> held_;
};

bool Filtered(const Command& command) {
  return !command.types.empty() || command.known || command.failed;
}

}  // namespace

std::vector<std::string_view> SplitLine(std::string_view line, Format format) {
  std::vector<std::string_view> fields;
  if (format == Format::kJsonl) {
    if (line.size() < 2) return fields;
    line = line.substr(1, line.size() - 2);  // the object's braces
  }
  const char separator = format == Format::kTsv ? '\t' : ',';
  std::size_t start = 0;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (format == Format::kTsv) {
      // A TSV field holds no tab.
    } else if (quoted) {
      if (format == Format::kJsonl && c == '\\') {
        ++i;  // the escaped character
      } else if (c == '"') {
        quoted = false;  // CSV's "" inside a field ends and starts again: the same field
      }
      continue;
    } else if (c == '"') {
      quoted = true;
      continue;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    if (c == separator && depth == 0) {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<std::string> OutputProblem(const Command& command) {
  const Format format = FormatNamed(command.formatName);
  const bool lines = format == Format::kTsv || format == Format::kCsv || format == Format::kJsonl;
  if (!command.fields.empty() && (command.brief || !lines)) {
    return "--fields: only with --format tsv, csv or jsonl";
  }
  const std::vector<std::string> names = ColumnNames(command, format);
  for (const std::string& field : command.fields) {
    if (std::find(names.begin(), names.end(), field) == names.end()) {
      return "--fields: no column " + field + " in --format " + command.formatName;
    }
  }
  const std::span<const TypeInfo> table = TypeTable();
  for (const std::string& type : command.types) {
    if (std::none_of(table.begin(), table.end(),
                     [&type](const TypeInfo& info) { return SameName(info.name, type); })) {
      return "--type: no type " + type + " (see --list-types)";
    }
  }
  return std::nullopt;
}

bool Kept(const Command& command, const Row& row) {
  if (command.known && row.result.archive == Archive::kUnknown) return false;
  if (command.failed && row.failure == RowError::kNone) return false;
  if (command.types.empty()) return true;
  const std::string_view name = TypeName(row);
  return std::any_of(command.types.begin(), command.types.end(),
                     [name](const std::string& type) { return SameName(type, name); });
}

std::unique_ptr<RowWriter> OutputWriter(const Command& command, const Style& style) {
  std::unique_ptr<RowWriter> writer;
  if (command.brief) {
    writer = std::make_unique<BriefWriter>(style);
  } else {
    writer = WriterFor(style, command.paths);
  }
  if (!command.fields.empty()) {
    const std::vector<std::string> names = ColumnNames(command, style.format);
    std::vector<std::size_t> columns;
    for (const std::string& field : command.fields) {
      columns.push_back(
          static_cast<std::size_t>(std::find(names.begin(), names.end(), field) - names.begin()));
    }
    writer = std::make_unique<FieldWriter>(std::move(writer), style.format, std::move(columns),
                                           command.fields);
  }
  if (Filtered(command)) writer = std::make_unique<FilterWriter>(std::move(writer), command);
  return writer;
}

}  // namespace zarf::scan
