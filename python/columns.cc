// zarf._zarf._Rows: a partition of a scan's rows in C++. It pickles as one buffer (Dask sends a
// partition as one object, not one per file), gives its fields as columns in the shapes pandas
// takes whole (a table of columns below, one line a field), and renders zarf-scan's lines.
#include "python/columns.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "python/scan_setup.h"
#include "rows/row_wire.h"
#include "rows/writer.h"
#include "run/command.h"

namespace py = pybind11;

namespace zarf::python {
namespace {

ResultBinding binding;  // set once, when the module is imported

// The most workers of a listing's walk: they look at the paths given and, being more than four,
// list the folders ahead of the walking thread; more only add hand-overs (100,000 files in 500
// folders took 55 to 60 ms with 4, where the walking thread lists every folder itself, 28 to 31
// ms with 8 and 29 to 34 ms with 16).
constexpr std::size_t kMaxLookThreads = 8;

struct Rows {
  std::vector<scan::Row> rows;
  Language lang = Language::kEnglish;
  // What the scan's command asked for beyond the files: their members (columns container and
  // member) and digests (a column each, named by HashName).
  bool inside = false;
  std::vector<scan::HashAlgorithm> algorithms;
};

scan::Format FormatNamed(std::string_view name) {
  if (name == "tsv") return scan::Format::kTsv;
  if (name == "csv") return scan::Format::kCsv;
  if (name == "jsonl") return scan::Format::kJsonl;
  throw py::value_error("format must be \"tsv\", \"csv\" or \"jsonl\", not \"" + std::string(name) +
                        "\"");
}

using Vocabularies = std::vector<scan::Vocabulary>;  // a row's each, in order

// The vocabularies of the rows, made when a column first asks for them and then kept for the
// others that show them.
class LazyVocabularies {
 public:
  explicit LazyVocabularies(const std::vector<scan::Row>& rows) : rows_(rows) {}
  const Vocabularies& operator()() {
    if (made_.size() != rows_.size()) {
      made_.reserve(rows_.size());
      for (const scan::Row& row : rows_) made_.push_back(scan::VocabularyOf(row));
    }
    return made_;
  }

 private:
  const std::vector<scan::Row>& rows_;
  Vocabularies made_;
};

// The columns. Each builder gives the data of one column in the shape its dtype names, which
// zarf.dask turns into a pandas array: "object" a list, "category" (int32 codes, -1 for none;
// the categories), "int16" and "bool" the values' bytes, "Int32" and "Int64" (values, mask of the
// missing), "datetime64[ns, UTC]" (seconds since 1970 as int64, mask of the missing).

template <typename Get>
py::list Objects(const Rows& r, Get get) {
  py::list out(r.rows.size());
  for (std::size_t i = 0; i < r.rows.size(); ++i) out[i] = get(r.rows[i], r.lang);
  return out;
}

// `key` gives a number that stands for a row's value (nullopt when none), `text` the value's
// text; each distinct key is rendered once, and keys of the same text share their category.
template <typename Key, typename Text>
py::tuple Category(const Rows& r, Key key, Text text) {
  std::vector<std::int32_t> codes(r.rows.size(), -1);
  std::unordered_map<std::uint32_t, std::int32_t> by_key;
  std::unordered_map<std::string, std::int32_t> by_text;
  py::list categories;
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    std::optional<std::uint32_t> k = key(r.rows[i]);
    if (!k) continue;
    auto [at, added] = by_key.emplace(*k, 0);
    if (added) {
      std::string shown = text(r.rows[i], r.lang);
      auto [same, first] = by_text.emplace(shown, static_cast<std::int32_t>(by_text.size()));
      if (first) categories.append(py::str(shown));
      at->second = same->second;
    }
    codes[i] = at->second;
  }
  return py::make_tuple(py::bytearray(reinterpret_cast<const char*>(codes.data()),
                                      codes.size() * sizeof(std::int32_t)),
                        categories);
}

// The type's key: the archive type, and whether the verdict names none (its own text).
std::uint32_t TypeKey(const scan::Row& row) {
  return static_cast<std::uint32_t>(row.result.archive) * 2 + (row.result.untyped ? 1 : 0);
}

template <typename T, typename Get>
py::bytearray Values(const Rows& r, Get get) {
  std::vector<T> values(r.rows.size());
  for (std::size_t i = 0; i < r.rows.size(); ++i) values[i] = static_cast<T>(get(r.rows[i]));
  return py::bytearray(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// `items`: the rows, or their vocabularies.
template <typename T, typename Items, typename Get>
py::tuple Nullable(const Items& items, Get get) {
  std::vector<T> values(items.size());
  std::vector<std::uint8_t> missing(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::optional<T> value = get(items[i]);
    values[i] = value.value_or(T{});
    missing[i] = !value;
  }
  return py::make_tuple(
      py::bytearray(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)),
      py::bytearray(reinterpret_cast<const char*>(missing.data()), missing.size()));
}

// A column of the vocabulary's texts as categories; an empty text is missing unless `keepEmpty`.
py::tuple VocabularyCategory(const Vocabularies& vocabulary,
                             std::string_view scan::Vocabulary::*field, bool keepEmpty = false) {
  std::vector<std::int32_t> codes(vocabulary.size(), -1);
  std::unordered_map<std::string_view, std::int32_t> seen;
  py::list categories;
  for (std::size_t i = 0; i < vocabulary.size(); ++i) {
    // The texts are the type table's own, so they outlive the loop.
    std::string_view text = vocabulary[i].*field;
    if (text.empty() && !keepEmpty) continue;
    auto [at, added] = seen.emplace(text, static_cast<std::int32_t>(seen.size()));
    if (added) categories.append(py::str(std::string(text)));
    codes[i] = at->second;
  }
  return py::make_tuple(py::bytearray(reinterpret_cast<const char*>(codes.data()),
                                      codes.size() * sizeof(std::int32_t)),
                        categories);
}

struct ColumnSpec {
  const char* name;
  const char* dtype;
  bool onRequest;  // only when asked for (the report's bytes: a third of a frame's memory)
  py::object (*build)(const Rows& rows, LazyVocabularies& vocabulary);
};

// The fields of a row in the order of zarf-scan's JSON Lines; a field joins with one line.
const ColumnSpec kColumns[] = {
    {"path", "object", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Objects(r, [](const scan::Row& row, Language) { return binding.pathText(row.path); });
     }},
    {"errorlevel", "int16", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Values<std::int16_t>(r, [](const scan::Row& row) { return row.result.errorlevel; });
     }},
    {"type", "category", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Category(
           r, [](const scan::Row& row) -> std::optional<std::uint32_t> { return TypeKey(row); },
           [](const scan::Row& row, Language lang) { return scan::RowTypeText(row, lang); });
     }},
    {"unpacker", "category", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Category(
           r,
           [](const scan::Row& row) -> std::optional<std::uint32_t> {
             return static_cast<std::uint32_t>(row.result.archive);
           },
           [](const scan::Row& row, Language lang) { return scan::RowUnpackerText(row, lang); });
     }},
    {"exe", "bool", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Values<std::uint8_t>(r, [](const scan::Row& row) { return row.result.exe; });
     }},
    {"packer", "object", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Objects(r, [](const scan::Row& row, Language lang) {
         py::list lines;
         for (const std::string& line : scan::RowPackerTexts(row, lang))
           lines.append(py::str(line));
         return lines;
       });
     }},
    {"error", "category", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Category(
           r,
           [](const scan::Row& row) -> std::optional<std::uint32_t> {
             if (row.failure == scan::RowError::kNone) return std::nullopt;
             return static_cast<std::uint32_t>(row.failure);
           },
           [](const scan::Row& row, Language) {
             return std::string(scan::RowErrorCode(row.failure));
           });
     }},
    {"errno", "Int32", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Nullable<std::int32_t>(r.rows,
                                     [](const scan::Row& row) -> std::optional<std::int32_t> {
                                       if (row.errnum == 0) return std::nullopt;
                                       return row.errnum;
                                     });
     }},
    {"size", "Int64", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Nullable<std::int64_t>(r.rows, [](const scan::Row& row) { return row.size; });
     }},
    {"modified", "datetime64[ns, UTC]", false,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Nullable<std::int64_t>(r.rows, [](const scan::Row& row) { return row.modified; });
     }},
    {"id", "category", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       return VocabularyCategory(v(), &scan::Vocabulary::id);
     }},
    {"puid", "category", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       return VocabularyCategory(v(), &scan::Vocabulary::puid);
     }},
    {"mime", "category", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       return VocabularyCategory(v(), &scan::Vocabulary::mime);
     }},
    {"offset", "Int64", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       return Nullable<std::int64_t>(
           v(),
           [](const scan::Vocabulary& each) -> std::optional<std::int64_t> { return each.offset; });
     }},
    {"basis", "object", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       const Vocabularies& each = v();
       py::list out(each.size());
       for (std::size_t i = 0; i < each.size(); ++i) {
         const scan::InlineText& basis = each[i].basis;
         out[i] =
             basis.empty() ? py::object(py::none()) : py::str(basis.view().data(), basis.size());
       }
       return out;
     }},
    {"warning", "category", false,
     [](const Rows&, LazyVocabularies& v) -> py::object {
       return VocabularyCategory(v(), &scan::Vocabulary::warning, true);
     }},
    {"report", "object", true,
     [](const Rows& r, LazyVocabularies&) -> py::object {
       return Objects(r, [](const scan::Row& row, Language) {
         return py::bytes(Report(row.result, row.path));
       });
     }},
};

// What a row's frame takes, about: its path and a few dozen bytes more.
constexpr std::size_t kFrameGuess = 128;

// The pickled form: the language, then each row as the walk's helpers send it (rows/row_wire.h).
py::bytes Pickle(const Rows& r) {
  std::string out(1, static_cast<char>(r.lang));
  out.push_back(static_cast<char>(r.inside));
  out.push_back(static_cast<char>(r.algorithms.size()));
  for (scan::HashAlgorithm a : r.algorithms) out.push_back(static_cast<char>(a));
  // A guess at the size that spares most of the copies a growing buffer makes.
  out.reserve(out.size() + r.rows.size() * kFrameGuess);
  for (const scan::Row& row : r.rows) scan::AppendRowFrame(row, out);
  return py::bytes(out);
}

Rows Unpickle(const py::bytes& state) {
  std::string_view in(state);
  if (in.empty() ||
      static_cast<unsigned char>(in[0]) > static_cast<unsigned char>(Language::kEnglish)) {
    throw std::runtime_error("not the state of zarf rows");
  }
  Rows r;
  r.lang = static_cast<Language>(in[0]);
  in.remove_prefix(1);
  if (in.size() < 2 || in.size() - 2 < static_cast<unsigned char>(in[1])) {
    throw std::runtime_error("not the state of zarf rows");
  }
  r.inside = in[0] != 0;
  const std::size_t count = static_cast<unsigned char>(in[1]);
  for (std::size_t i = 0; i < count; ++i) {
    r.algorithms.push_back(static_cast<scan::HashAlgorithm>(in[2 + i]));
  }
  in.remove_prefix(2 + count);
  // The frames counted first, so that the rows are made in place, never moved.
  std::size_t frames = 0;
  for (std::string_view rest = in; !rest.empty(); ++frames) {
    const std::size_t length = scan::FrameLength(rest);
    if (length == 0 || length > rest.size()) throw std::runtime_error("not the state of zarf rows");
    rest.remove_prefix(length);
  }
  r.rows.reserve(frames);
  while (!in.empty()) {
    const std::size_t length = scan::FrameLength(in);
    scan::FrameKind kind{};
    scan::Row& row = r.rows.emplace_back();
    if (length == 0 || length > in.size() || !scan::ReadFrame(in.substr(0, length), kind, row) ||
        kind != scan::FrameKind::kRow) {
      throw std::runtime_error("not the state of zarf rows");
    }
    in.remove_prefix(length);
  }
  return r;
}

// The rows of a scan of `paths` (bytes each), on `jobs` threads with the GIL released; `listed`
// as ListedFlags takes it; with `options`, zarf-scan's options that choose the rows (read by its
// parser), the walk inside containers started as `helper`.
Rows ScanRows(std::vector<std::string> paths, long jobs, bool recursive, std::string_view lang,
              std::string_view listed, std::vector<std::string> options,
              const std::string& helper) {
  Rows r;
  r.lang = binding.language(lang);
  if (jobs < 1) throw py::value_error("jobs must be at least 1");
  auto command = std::make_shared<scan::Command>();
  if (!options.empty()) {
    if (!recursive) options.emplace_back("--no-recurse");
    if (std::optional<scan::Ending> ending = scan::ParseArguments(options, *command)) {
      throw py::value_error(ending->err);
    }
  }
  command->noRecurse = !recursive;
  r.inside = command->inside;
  r.algorithms = command->hashes;
  std::vector<bool> listedFlags = ListedFlags(listed, paths.size());
  if (paths.empty()) return r;
  const ScanSetup setup(command, helper);
  scan::Options scanOptions = setup.Options(static_cast<unsigned>(jobs));
  scanOptions.listedPaths = std::move(listedFlags);
  py::gil_scoped_release unlocked;
  scan::Scan scan(std::move(paths), scanOptions);
  while (std::optional<scan::Row> row = scan.Next()) r.rows.push_back(std::move(*row));
  return r;
}

// A names-only walk for zarf.dask's partitions, taken a chunk at a time while it goes on: the
// names a scan's rows are for, so that a partition holds files, not directories. No file is
// opened. A directory the walk could not enter (unlistable, too long, reached again from inside
// itself, or whose listing broke off) is named whole, for the partition's scan to say why.
// Python threads may call Take at once: one at a time takes names from the walk.
class Listing {
 public:
  Listing(std::vector<std::string> paths, bool recursive) {
    scan::Options options;
    options.recurse = recursive;
    options.namesOnly = true;
    options.jobs = static_cast<unsigned>(
        std::min<std::size_t>(kMaxLookThreads, std::max(1u, std::thread::hardware_concurrency())));
    py::gil_scoped_release unlocked;
    walk_ = std::make_unique<scan::Scan>(std::move(paths), std::move(options));
  }
  // Ending the walk joins its threads, which may be listing a slow folder: not under the GIL.
  ~Listing() {
    py::gil_scoped_release unlocked;
    walk_.reset();
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Up to `count` more names (all that are left when negative), each ended by NUL, and a byte
  // for each, 1 where the walk listed it as a regular file (scan::Options::listedPaths); fewer
  // only at the end of the walk, none after it.
  py::tuple Take(long count) {
    std::string names;
    std::string listed;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(taking_);
      for (long taken = 0; walk_ && taken != count; ++taken) {
        std::optional<scan::Row> row = walk_->Next();
        if (!row) {
          walk_.reset();
          break;
        }
        names.append(row->path).push_back('\0');
        listed.push_back(row->listed ? '\1' : '\0');
      }
    }
    return py::make_tuple(py::bytes(names), py::bytes(listed));
  }

 private:
  std::mutex taking_;
  std::unique_ptr<scan::Scan> walk_;  // none once the walk has ended
};

// The NUL-ended `names` and their bytes `listed` (as Listing::Take gives them) cut into batches
// of `size` names, the last one shorter, so that a face cuts a listing without an object a name.
py::list Cut(std::string_view names, std::string_view listed, long size) {
  if (size < 1) throw py::value_error("size must be at least 1");
  if (!names.empty() && names.back() != '\0') {
    throw py::value_error("the last name is not ended by NUL");
  }
  if (listed.size() != static_cast<std::size_t>(std::count(names.begin(), names.end(), '\0'))) {
    throw py::value_error("listed must hold one byte per name");
  }
  const auto each = static_cast<std::size_t>(size);
  py::list out;
  std::size_t start = 0;
  for (std::size_t first = 0; first < listed.size(); first += each) {
    const std::size_t count = std::min(each, listed.size() - first);
    std::size_t end = start;
    for (std::size_t taken = 0; taken < count; ++taken) end = names.find('\0', end) + 1;
    out.append(py::make_tuple(py::bytes(names.substr(start, end - start)),
                              py::bytes(listed.substr(first, count))));
    start = end;
  }
  return out;
}

Rows FromResults(const py::iterable& results, std::string_view lang) {
  Rows r;
  r.lang = binding.language(lang);
  for (py::handle result : results) r.rows.push_back(*binding.unwrap(result).first);
  return r;
}

py::bytes Lines(const Rows& r, std::string_view format) {
  const scan::Style style{
      .format = FormatNamed(format), .language = r.lang, .hashes = r.algorithms};
  std::string out;
  for (const scan::Row& row : r.rows) scan::AppendRow(out, row, style);
  return py::bytes(out);
}

// A text column, None where a row has no text.
template <typename Get>
py::list Texts(const Rows& r, Get get) {
  return Objects(r, [&get](const scan::Row& row, Language) -> py::object {
    std::optional<std::string> text = get(row);
    if (!text) return py::none();
    return py::str(*text);
  });
}

// The columns by name: with `only`, those of its names these rows have, else all (the report's
// with `report`).
py::dict Columns(const Rows& r, bool report, const std::optional<std::vector<std::string>>& only) {
  const auto wanted = [&only](std::string_view name) {
    return !only || std::find(only->begin(), only->end(), name) != only->end();
  };
  LazyVocabularies vocabulary(r.rows);
  py::dict out;
  for (const ColumnSpec& column : kColumns) {
    if ((only || !column.onRequest || report) && wanted(column.name)) {
      out[column.name] = column.build(r, vocabulary);
    }
  }
  if (r.inside && wanted("container")) {
    // A member's containers, outermost first, and its name in the innermost; None for a file.
    out["container"] = Objects(r, [](const scan::Row& row, Language) -> py::object {
      if (row.container.empty()) return py::none();
      py::list chain;
      for (const std::string& c : row.container) chain.append(binding.pathText(c));
      return chain;
    });
  }
  if (r.inside && wanted("member")) {
    out["member"] = Objects(r, [](const scan::Row& row, Language) -> py::object {
      if (row.container.empty()) return py::none();
      return binding.pathText(row.member);
    });
  }
  for (std::size_t i = 0; i < r.algorithms.size(); ++i) {
    if (!wanted(scan::HashName(r.algorithms[i]))) continue;
    out[py::str(std::string(scan::HashName(r.algorithms[i])))] =
        Texts(r, [i](const scan::Row& row) -> std::optional<std::string> {
          if (i >= row.hashes.size() || row.hashes[i].empty()) return std::nullopt;
          return row.hashes[i];
        });
  }
  return out;
}

// The columns beyond the table's that Columns gives for these rows: (name, dtype).
py::list ExtraColumns(const Rows& r) {
  py::list out;
  if (r.inside) {
    out.append(py::make_tuple("container", "object"));
    out.append(py::make_tuple("member", "object"));
  }
  for (scan::HashAlgorithm a : r.algorithms) {
    out.append(py::make_tuple(std::string(scan::HashName(a)), "string"));
  }
  return out;
}

py::list Schema() {
  py::list out;
  for (const ColumnSpec& column : kColumns) {
    out.append(py::make_tuple(column.name, column.dtype, column.onRequest));
  }
  return out;
}

}  // namespace

std::vector<bool> ListedFlags(std::string_view listed, std::size_t count) {
  if (!listed.empty() && listed.size() != count) {
    throw py::value_error("listed must hold one byte per name");
  }
  std::vector<bool> flags(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) flags[i] = listed[i] != 0;
  return flags;
}

void RegisterRows(py::module_& m, ResultBinding with) {
  binding = with;
  py::class_<Rows>(m, "_Rows",
                   "A partition of a scan's rows: a sequence of Result that pickles as one buffer.")
      .def("__len__", [](const Rows& r) { return r.rows.size(); })
      .def("__iter__",
           [](const Rows& r) {
             py::list results(r.rows.size());
             for (std::size_t i = 0; i < r.rows.size(); ++i) {
               results[i] = binding.wrap(scan::Row(r.rows[i]), r.lang, r.algorithms);
             }
             return py::iter(results);
           })
      .def("lines", &Lines, py::arg("format") = "jsonl",
           "zarf-scan's lines of the rows in `format` (no header), as bytes.")
      .def("columns", &Columns, py::arg("report") = false, py::arg("only") = py::none(),
           "The fields as columns, by name (see _columns for their shapes); with `only`, those "
           "of its names alone.")
      .def("extra_columns", &ExtraColumns,
           "The columns beyond _columns these rows have: (name, dtype), members' and digests'.")
      .def_static("from_results", &FromResults, py::arg("results"), py::kw_only(),
                  py::arg("lang") = "en", "The rows of Results made elsewhere, texts in `lang`.")
      .def(py::pickle(&Pickle, &Unpickle));
  m.def("_scan_rows", &ScanRows, py::arg("paths"), py::arg("jobs") = 1, py::arg("recursive") = true,
        py::kw_only(), py::arg("lang") = "en", py::arg("listed") = std::string_view(),
        py::arg("options") = std::vector<std::string>(), py::arg("helper") = "",
        "The rows of a scan of `paths` (bytes each), in the scan's order; `listed`: a byte per "
        "path as _Listing.take gives them, or empty; `options` zarf-scan's that choose the rows, "
        "`helper` the walk's helper program.");
  py::class_<Listing>(
      m, "_Listing",
      "The names a scan of `paths` (bytes each) gives rows for, unread, taken while "
      "the walk goes on.")
      .def(py::init<std::vector<std::string>, bool>(), py::arg("paths"),
           py::arg("recursive") = true)
      .def("take", &Listing::Take, py::arg("count") = -1,
           "Up to `count` more names (all that are left when negative), each ended by NUL, and "
           "a byte each, 1 where the walk listed a regular file; fewer only at the end.");
  m.def("_cut", &Cut, py::arg("names"), py::arg("listed"), py::arg("size"),
        "The NUL-ended names and their bytes as _Listing.take gives them, in batches of `size` "
        "names (the last one shorter): a list of (names, listed).");
  m.def("_columns", &Schema,
        "The columns of _Rows.columns: (name, dtype, only when asked for), in their order.");
}

}  // namespace zarf::python
