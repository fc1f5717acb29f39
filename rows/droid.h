// The scanner's rows as DROID's CSV export, written in order by the consumer: it numbers the
// rows, gives the folders of a walk rows of their own and points each row to its folder or
// container. Every field is quoted; UTF-8, LF line ends.
#ifndef ZARF_ROWS_DROID_H_
#define ZARF_ROWS_DROID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rows/row.h"

namespace zarf::scan {

/// One export's state. One belongs to one thread.
class DroidWriter {
 public:
  /// `walked`: the directories the scan walks, as given; `cwd`: the directory relative paths
  /// are taken from; `hashes`: a HASH column each (MD5_HASH, ...); `language`: of the format
  /// names that PRONOM has not.
  DroidWriter(std::vector<std::string> walked, std::string cwd, std::vector<HashAlgorithm> hashes,
              Language language);

  /// The header line.
  std::string Header() const;
  /// Appends the lines that `row` makes: the rows of the folders it is the first to sit in,
  /// and the row before it, held until it is known whether members follow it (a container).
  void Append(std::string& out, Row row);
  /// Appends the row held.
  void Finish(std::string& out);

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
    std::string uri;
    std::string filePath;
    std::uint64_t id = 0;
    std::string_view scheme;  // of its members' URIs
  };
  void Write(std::string& out, const Placed& placed, bool container) const;
  std::string Absolute(const std::string& path) const;
  // The parent ID of a file at `absolute`, after the rows of the folders it is the first in.
  std::string ParentOf(std::string& out, const std::string& absolute, bool given);

  std::vector<std::string> walked_;
  std::string cwd_;
  std::vector<HashAlgorithm> hashes_;
  std::uint64_t nextId_ = 1;
  std::vector<std::pair<std::string, std::uint64_t>> folders_;  // the folder chain now walked
  std::vector<Level> depth_;
  Language language_;
  std::optional<Placed> held_;
};

}  // namespace zarf::scan

#endif  // ZARF_ROWS_DROID_H_
