// The scanner's rows as DROID's CSV export, written in order by the consumer: it numbers the
// rows, gives the folders of a walk rows of their own and points each row to its folder or
// container. Every field is quoted; UTF-8, LF line ends; on a terminal the control bytes of a
// field are shown escaped, as in TSV.
#ifndef ZARF_ROWS_DROID_H_
#define ZARF_ROWS_DROID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rows/row.h"
#include "rows/writer.h"

namespace zarf::scan {

/// One export's state: its rows are numbered in order, so they are made in Rows, not in
/// parallel. One belongs to one thread.
class DroidWriter final : public RowWriter {
 public:
  /// `walked`: the directories the scan walks, as given; `cwd`: the directory relative paths
  /// are taken from (empty when it is gone: they stay relative); of `style`, the hashes (a HASH
  /// column each: MD5_HASH, ...), the language of the format names that PRONOM has not, and the
  /// terminal.
  DroidWriter(std::vector<std::string> walked, std::string cwd, const Style& style);

  /// The header line.
  void Start(std::string& out) override;
  bool Parallel() const override { return false; }
  void Format(const Row&, std::string&) const override {}
  /// Appends the lines of each row in turn (Append).
  void Rows(std::span<const Row> rows, std::string_view text, std::string& out) override;
  /// Appends the row held.
  void End(std::string& out) override;
  /// Appends the lines that `row` makes: the rows of the folders it is the first to sit in,
  /// and the row before it, held until it is known whether members follow it (a container).
  void Append(std::string& out, Row row);

 private:
  struct Placed {
    Row row;
    std::size_t depth = 0;  // of the container chain
    std::uint64_t id = 0;
    std::string parent;  // the parent's ID; empty where its folder was not walked
    std::string uri;
    std::string filePath;
    std::string name;
  };
  // The last row at a depth of the container chain.
  struct Level {
    std::string base;  // its members' URIs begin with SCHEME:BASE!/
    std::uint64_t id = 0;
    std::string scheme;       // of its members' URIs
    std::string streamName;   // DROID's name of its stream, were it a gzip file
    std::uint64_t tarId = 0;  // the row of the tar inside a gzip file, once written
  };
  void Write(std::string& out, const Placed& placed, bool container) const;
  // A row of no file of the scan's own: a folder, or the tar DROID finds inside a gzip file.
  std::string PlainRow(std::uint64_t id, const std::string& parent, const std::string& uri,
                       const std::string& filePath, const std::string& name, std::string_view type,
                       std::string_view ext, const std::string& modified) const;
  std::string Absolute(const std::string& path) const;
  // `text` as a field: quoted, and on a terminal with its control bytes escaped.
  std::string Field(std::string_view text) const;
  // The parent ID of a file at `absolute`, after the rows of the folders it is the first in.
  std::string ParentOf(std::string& out, const std::string& absolute, bool given);

  std::vector<std::string> walked_;
  std::string cwd_;
  std::vector<HashAlgorithm> hashes_;
  std::uint64_t nextId_ = 1;
  std::vector<std::pair<std::string, std::uint64_t>> folders_;  // the folder chain now walked
  std::vector<Level> depth_;
  Language language_;
  bool terminal_;
  bool utf8Locale_;
  std::optional<Placed> held_;
};

}  // namespace zarf::scan

#endif  // ZARF_ROWS_DROID_H_
