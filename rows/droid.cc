// DROID's CSV export: the tree of IDs, the URI and path forms, the format columns.
#include "rows/droid.h"

#include <cerrno>
#include <filesystem>

#include "common/terminal_name.h"
#include "platform/time_posix.h"
#include "rows/writer.h"

namespace zarf::scan {

namespace {

// A path's bytes in a URI: unreserved characters and the separators DROID leaves as they are,
// every other byte (a space, UTF-8, a byte that is not UTF-8) as %XX.
std::string Encoded(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  std::string lower(text.substr(text.size() - end.size()));
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == end;
}

// The scheme of a container's members' URIs: by the type found, else by the name.
std::string_view SchemeOf(const Row& row, std::string_view name) {
  switch (row.result.archive) {
    case Archive::kZip:
      return "zip";
    case Archive::kGzip:
    case Archive::kX1Tgz:
      return "gzip";
    case Archive::kRar:
      return "rar";
    default:
      break;
  }
  for (auto [end, scheme] : {std::pair{".tar", "tar"}, {".iso", "iso"}, {".7z", "sevenz"},
                             {".bz2", "bzip2"}, {".rar", "rar"}, {".gz", "gzip"}}) {
    if (EndsWith(name, end)) return scheme;
  }
  return "zip";
}

}  // namespace

DroidWriter::DroidWriter(std::vector<std::string> walked, std::string cwd, const Style& style)
    : cwd_(std::move(cwd)),
      hashes_(style.hashes),
      language_(style.language),
      terminal_(style.terminal),
      utf8Locale_(style.utf8Locale) {
  for (const std::string& path : walked) walked_.push_back(Absolute(path));
}

std::string DroidWriter::Absolute(const std::string& path) const {
  // "./" and "//" as the walk joins them are gone, so that the folders' paths compare.
  std::string absolute =
      std::filesystem::path((!path.empty() && path[0] == '/') || cwd_.empty() ? path
                                                                              : cwd_ + "/" + path)
          .lexically_normal()
          .native();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

std::string DroidWriter::Field(std::string_view text) const {
  std::string field = QuotedCsvField(text);
  if (terminal_) return internal::TerminalName(field, utf8Locale_);
  return field;
}

void DroidWriter::Start(std::string& out) {
  bool first = true;
  auto field = [&out, &first](std::string_view name) {
    if (!first) out += ',';
    first = false;
    out += QuotedCsvField(name);
  };
  for (const char* name : {"ID", "PARENT_ID", "URI", "FILE_PATH", "NAME", "METHOD", "STATUS", "SIZE",
                           "TYPE", "EXT", "LAST_MODIFIED", "EXTENSION_MISMATCH"}) {
    field(name);
  }
  if (hashes_.empty()) field("HASH");
  for (HashAlgorithm hash : hashes_) {
    std::string name(HashName(hash));
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    field(name + "_HASH");
  }
  for (const char* name : {"FORMAT_COUNT", "PUID", "MIME_TYPE", "FORMAT_NAME", "FORMAT_VERSION"}) {
    field(name);
  }
  out += '\n';
}

void DroidWriter::Rows(std::span<const Row> rows, std::string_view, std::string& out) {
  for (const Row& row : rows) Append(out, row);
}

std::string DroidWriter::ParentOf(std::string& out, const std::string& absolute, bool given) {
  const std::string dir = absolute.substr(0, absolute.rfind('/'));
  // The folder chain from the walk's root down to `dir`, each folder a row the first time.
  std::string root;
  if (!given) {
    for (const std::string& r : walked_) {
      if (absolute.compare(0, r.size() + 1, r + "/") == 0 && r.size() > root.size()) root = r;
    }
  }
  if (root.empty()) {
    // Given by name: in a folder only when that folder is the one being walked.
    return !folders_.empty() && folders_.back().first == dir ? std::to_string(folders_.back().second)
                                                             : "";
  }
  while (!folders_.empty() && (dir.compare(0, folders_.back().first.size(), folders_.back().first) != 0 ||
                               (dir.size() > folders_.back().first.size() &&
                                dir[folders_.back().first.size()] != '/') ||
                               folders_.back().first.size() < root.size())) {
    folders_.pop_back();
  }
  std::size_t at = folders_.empty() ? root.size() : folders_.back().first.size();
  if (folders_.empty()) at = std::string::npos;
  while (folders_.empty() || folders_.back().first != dir) {
    std::string folder;
    if (at == std::string::npos) {
      folder = root;
      at = root.size();
    } else {
      const std::size_t next = dir.find('/', at + 1);
      folder = dir.substr(0, next);
      at = next == std::string::npos ? dir.size() : next;
    }
    const std::string parent = folders_.empty() ? "" : std::to_string(folders_.back().second);
    const std::uint64_t id = nextId_++;
    const std::string shown = ReplaceInvalidUtf8(folder);
    std::string line = Field(std::to_string(id)) + "," + Field(parent) + "," +
                       Field("file:" + Encoded(folder) + "/") + "," + Field(shown + "/") + "," +
                       Field(ReplaceInvalidUtf8(BaseName(folder))) + ",\"\",\"Done\",\"\",\"Folder\","
                       "\"\",\"\",\"false\"";
    for (std::size_t i = 0; i < std::max<std::size_t>(hashes_.size(), 1); ++i) line += ",\"\"";
    line += ",\"\",\"\",\"\",\"\",\"\"\n";
    out += line;
    folders_.emplace_back(folder, id);
  }
  return std::to_string(folders_.back().second);
}

void DroidWriter::Append(std::string& out, Row row) {
  const std::size_t depth = row.container.size();
  if (held_) {
    // The row held is a container when this one is its member.
    Write(out, *held_, depth == held_->depth + 1 && held_->row.failure == RowError::kNone);
    held_.reset();
  }
  Placed placed;
  placed.depth = depth;
  if (depth == 0) {
    const std::string absolute = Absolute(row.path);
    placed.parent = ParentOf(out, absolute, row.given);
    placed.uri = "file:" + Encoded(absolute);
    placed.filePath = ReplaceInvalidUtf8(absolute);
    placed.name = ReplaceInvalidUtf8(BaseName(row.path));
  } else if (depth <= depth_.size()) {
    const Level& container = depth_[depth - 1];
    placed.parent = std::to_string(container.id);
    placed.uri = std::string(container.scheme) + ":" + container.uri + "!/" + Encoded(row.member);
    placed.filePath = std::string(container.scheme) + ":" + container.filePath + "!/" +
                      ReplaceInvalidUtf8(row.member);
    placed.name = ReplaceInvalidUtf8(BaseName(row.member));
  }
  placed.id = nextId_++;
  depth_.resize(depth + 1);
  depth_[depth] = {placed.uri, placed.filePath, placed.id,
                   SchemeOf(row, depth == 0 ? row.path : row.member)};
  placed.row = std::move(row);
  held_ = std::move(placed);
}

void DroidWriter::End(std::string& out) {
  if (held_) Write(out, *held_, false);
  held_.reset();
}

void DroidWriter::Write(std::string& out, const Placed& placed, bool container) const {
  const Row& row = placed.row;
  const Vocabulary v = VocabularyOf(row);
  const std::string_view puid = !v.puid.empty() ? v.puid : v.id;
  const PronomFormat* pronom = v.puid.empty() ? nullptr : DescribePuid(v.puid);
  std::string_view status = "Done";
  if (row.failure == RowError::kNotFound || row.failure == RowError::kTooLong) {
    status = "Not found";
  } else if (row.errnum == EACCES || row.errnum == EPERM) {
    status = "Access denied";
  } else if (row.failure != RowError::kNone && row.failure != RowError::kNotRegular) {
    status = "Error";
  }
  std::string line;
  auto field = [this, &line](std::string_view text) {
    if (!line.empty()) line += ',';
    line += Field(text);
  };
  field(std::to_string(placed.id));
  field(placed.parent);
  field(placed.uri);
  field(placed.filePath);
  field(placed.name);
  field(puid.empty() ? "" : "Signature");
  field(status);
  field(v.size ? std::to_string(*v.size) : "");
  field(container ? "Container" : "File");
  field(Extension(placed.name));
  field(row.modified ? internal::LocalDateTime(*row.modified) : "");
  field(v.warning.empty() ? "false" : "true");
  if (hashes_.empty()) field("");
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    field(i < row.hashes.size() ? std::string_view(row.hashes[i]) : std::string_view());
  }
  field(puid.empty() ? "0" : "1");
  field(puid);
  field(v.mime);
  field(pronom != nullptr ? std::string(pronom->name)
                          : (puid.empty() ? std::string() : RowTypeText(row, language_)));
  field(pronom != nullptr ? pronom->version : "");
  out += line + "\n";
}

}  // namespace zarf::scan
