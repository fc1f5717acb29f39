// DROID's CSV export: the tree of IDs, the URI and path forms, the format columns.
#include "rows/droid.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/terminal_name.h"
#include "platform/time_posix.h"
#include "rows/writer.h"

namespace zarf::scan {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

// A top-level path in a URI as DROID writes it (DroidUrlFormat): each component as Java's
// URLEncoder encodes it, keeping only letters, digits and ".-*_", a space as %20.
std::string FileUriPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("/.-*_").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      AppendEscaped(out, b);
    }
  }
  return out;
}

// Text in a member's URI as Java's URI(scheme, ssp, fragment) quotes it: the characters a URI
// takes stay, as do those beyond ASCII; a space, a control and "\"#%<>\\^`{|}" become %XX.
std::string UriQuoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("_-!.~'()*;/?:@&=+$,[]").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      AppendEscaped(out, b);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A member's FILE_PATH as DROID makes it from the URI (ArchiveFileUtils.toFilePath): decoded as
// URLDecoder decodes, a "+" a space; every "file://" taken out; a leading "sevenz:" as "7z:".
std::string MemberFilePath(std::string_view uri) {
  std::string decoded;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      decoded.push_back(' ');
    } else if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
               HexValue(uri[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2])));
      i += 2;
    } else {
      decoded.push_back(uri[i]);
    }
  }
  std::string path;
  for (std::size_t at = 0;;) {
    const std::size_t next = decoded.find("file://", at);
    path.append(decoded, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    at = next + std::string_view("file://").size();
  }
  constexpr std::string_view kSevenZ = "sevenz:";
  if (path.compare(0, kSevenZ.size(), kSevenZ) == 0) path.replace(0, kSevenZ.size(), "7z:");
  return ReplaceInvalidUtf8(path);
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// EXT as DROID sets it: what follows the name's last dot (also in ".profile"), lower case.
std::string Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  for (char& c : extension) c = Lower(c);
  return extension;
}

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  std::string lower(text.substr(text.size() - end.size()));
  for (char& c : lower) c = Lower(c);
  return lower == end;
}

// The name DROID gives a gzip file's stream (GzipUtils.getUncompressedFilename): "a.tgz" is
// "a.tar", "a.txt.gz" "a.txt"; a name with no such suffix stays as it is.
std::string GzipStreamName(std::string_view name) {
  for (auto [suffix, replacement] : {std::pair{".tgz", ".tar"},
                                     {".taz", ".tar"},
                                     {".svgz", ".svg"},
                                     {".cpgz", ".cpio"},
                                     {".wmz", ".wmf"},
                                     {".emz", ".emf"},
                                     {".gz", ""},
                                     {".z", ""},
                                     {"-gz", ""},
                                     {"-z", ""},
                                     {"_z", ""}}) {
    if (name.size() > std::string_view(suffix).size() && EndsWith(name, suffix)) {
      return std::string(name.substr(0, name.size() - std::string_view(suffix).size())) +
             replacement;
    }
  }
  return std::string(name);
}

// The scheme of a container's members' URIs: DROID's own for the containers DROID opens (by the
// type found, else by the name); for one it cannot open (CAB, LHA, xz, an SFX, ...) a scheme of
// ZARF's, so that no reader takes it for a ZIP file's.
std::string SchemeOf(const Row& row, std::string_view name) {
  if (row.result.exe) return "sfx";
  switch (row.result.archive) {
    case Archive::kZip:
      return "zip";
    case Archive::kGzip:
    case Archive::kX1Tgz:
      return "gzip";
    case Archive::kRar:
      return "rar";
    case Archive::kLzh:
      return "lha";
    default:
      break;
  }
  for (auto [end, scheme] : {std::pair{".tar", "tar"},
                             {".iso", "iso"},
                             {".7z", "sevenz"},
                             {".bz2", "bzip2"},
                             {".rar", "rar"},
                             {".gz", "gzip"},
                             {".jar", "zip"}}) {
    if (EndsWith(name, end)) return scheme;
  }
  // Else the name's extension, where it can be a scheme ("cab", "xz"), or a word of ZARF's.
  std::string extension = Extension(BaseName(name));
  const bool usable =
      !extension.empty() && extension[0] >= 'a' && extension[0] <= 'z' &&
      extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  return usable ? extension : "archive";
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
  for (const char* name : {"ID", "PARENT_ID", "URI", "FILE_PATH", "NAME", "METHOD", "STATUS",
                           "SIZE", "TYPE", "EXT", "LAST_MODIFIED", "EXTENSION_MISMATCH"}) {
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
    return !folders_.empty() && folders_.back().first == dir
               ? std::to_string(folders_.back().second)
               : "";
  }
  while (!folders_.empty() &&
         (dir.compare(0, folders_.back().first.size(), folders_.back().first) != 0 ||
          (dir.size() > folders_.back().first.size() && dir[folders_.back().first.size()] != '/') ||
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
    // A folder's URI ends in "/", its FILE_PATH does not; its time is its own.
    struct stat info {};
    const std::string modified =
        ::stat(folder.c_str(), &info) == 0 ? internal::LocalDateTime(info.st_mtime) : "";
    out += PlainRow(id, parent, "file:" + FileUriPath(folder) + "/", ReplaceInvalidUtf8(folder),
                    ReplaceInvalidUtf8(BaseName(folder)), "Folder", "", modified);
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
  std::string base;  // what its members' URIs start with
  if (depth == 0) {
    const std::string absolute = Absolute(row.path);
    placed.parent = ParentOf(out, absolute, row.given);
    placed.uri = "file:" + FileUriPath(absolute);
    placed.filePath = ReplaceInvalidUtf8(absolute);
    placed.name = ReplaceInvalidUtf8(BaseName(row.path));
    // Its members' URIs are made from Java's form of the file's URI, "file:///PATH".
    base = "file://" + UriQuoted(ReplaceInvalidUtf8(absolute));
  } else if (depth <= depth_.size()) {
    Level& container = depth_[depth - 1];
    // DROID opens a gzip file's one stream as a member of its own, named as GzipUtils names
    // it, and that member again where it is a tar archive: the walk reads the tar's members
    // straight out of the gzip file, so they get the tar's row and URIs in between.
    if (container.tarId != 0 ||
        (container.scheme == "gzip" && row.member != container.streamName)) {
      if (container.tarId == 0) {
        container.tarId = nextId_++;
        const std::string uri = "gzip:" + container.base + "!/" + UriQuoted(container.streamName);
        out += PlainRow(container.tarId, std::to_string(container.id), uri, MemberFilePath(uri),
                        container.streamName, "Container", Extension(container.streamName), "");
        container.base = uri;
        container.scheme = "tar";
      }
      placed.parent = std::to_string(container.tarId);
    } else {
      placed.parent = std::to_string(container.id);
    }
    placed.uri =
        container.scheme + ":" + container.base + "!/" + UriQuoted(ReplaceInvalidUtf8(row.member));
    placed.filePath = MemberFilePath(placed.uri);
    placed.name = ReplaceInvalidUtf8(BaseName(row.member));
    base = placed.uri;
  }
  placed.id = nextId_++;
  depth_.resize(depth + 1);
  const std::string_view name = depth == 0 ? std::string_view(row.path) : row.member;
  depth_[depth] = {std::move(base), placed.id, SchemeOf(row, name),
                   GzipStreamName(ReplaceInvalidUtf8(BaseName(name)))};
  placed.row = std::move(row);
  held_ = std::move(placed);
}

std::string DroidWriter::PlainRow(std::uint64_t id, const std::string& parent,
                                  const std::string& uri, const std::string& filePath,
                                  const std::string& name, std::string_view type,
                                  std::string_view ext, const std::string& modified) const {
  std::string line = Field(std::to_string(id)) + "," + Field(parent) + "," + Field(uri) + "," +
                     Field(filePath) + "," + Field(name) + ",\"\",\"Done\",\"\"," + Field(type) +
                     "," + Field(ext) + "," + Field(modified) + ",\"false\"";
  for (std::size_t i = 0; i < std::max<std::size_t>(hashes_.size(), 1); ++i) line += ",\"\"";
  return line + ",\"\",\"\",\"\",\"\",\"\"\n";
}

void DroidWriter::End(std::string& out) {
  if (held_) Write(out, *held_, false);
  held_.reset();
}

void DroidWriter::Write(std::string& out, const Placed& placed, bool container) const {
  const Row& row = placed.row;
  const Vocabulary v = VocabularyOf(row);
  // PUID holds PRONOM's only; ZARF's own types are named in FORMAT_NAME.
  const std::string_view puid = v.puid;
  const PronomFormat* pronom = puid.empty() ? nullptr : DescribePuid(puid);
  const bool identified = !puid.empty() || !v.id.empty();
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
  field(identified ? "Signature" : "");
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
  field(identified ? "1" : "0");
  field(puid);
  // PRONOM's MIME type beside PRONOM's format; ZARF's beside ZARF's type name.
  field(pronom != nullptr ? pronom->mime : v.mime);
  field(pronom != nullptr ? std::string(pronom->name)
                          : (identified ? RowTypeText(row, language_) : std::string()));
  field(pronom != nullptr ? pronom->version : "");
  out += line + "\n";
}

}  // namespace zarf::scan
