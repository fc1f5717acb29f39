// The extension zarf._zarf: the library's Identify over a path, bytes and a reader, and the
// collection scanner, as Python functions that answer with a frozen, picklable Result.
#include <cxxabi.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pid_posix.h"
#include "python/columns.h"
#include "python/scan_setup.h"
#include "rows/row_wire.h"
#include "rows/writer.h"
#include "run/output.h"
#include "scan/scan.h"
#include "zarf/zarf.h"

namespace py = pybind11;

namespace {

int AnyObject(PyObject*) { return 1; }

// Arguments taken as any Python object and checked by the function that takes them (TypeError,
// ValueError), declared by the types they take so that help() and the signatures name them.
#define ZARF_PARAMETER(Name, Check)                  \
  class Name : public py::object {                   \
   public:                                           \
    PYBIND11_OBJECT_DEFAULT(Name, py::object, Check) \
  };
ZARF_PARAMETER(PathArgument, AnyObject)
ZARF_PARAMETER(NameArgument, AnyObject)
ZARF_PARAMETER(PathsArgument, AnyObject)
ZARF_PARAMETER(BufferArgument, AnyObject)
ZARF_PARAMETER(JobsArgument, AnyObject)
ZARF_PARAMETER(ReadAtArgument, PyCallable_Check)
#undef ZARF_PARAMETER

}  // namespace

namespace pybind11::detail {

#define ZARF_PARAMETER_TYPE(Name, Text)            \
  template <>                                      \
  struct handle_type_name<Name> {                  \
    static constexpr auto name = const_name(Text); \
  };
#define ZARF_PATH_TYPES "str | bytes | os.PathLike[str] | os.PathLike[bytes]"
ZARF_PARAMETER_TYPE(PathArgument, ZARF_PATH_TYPES)
ZARF_PARAMETER_TYPE(NameArgument, "str | bytes")
ZARF_PARAMETER_TYPE(PathsArgument, ZARF_PATH_TYPES " | Iterable[" ZARF_PATH_TYPES "]")
ZARF_PARAMETER_TYPE(BufferArgument, "collections.abc.Buffer")
ZARF_PARAMETER_TYPE(JobsArgument, "int | None")
ZARF_PARAMETER_TYPE(ReadAtArgument, "Callable[[int, int], collections.abc.Buffer]")
#undef ZARF_PATH_TYPES
#undef ZARF_PARAMETER_TYPE

}  // namespace pybind11::detail

namespace {

// One answer as Python sees it: the scanner's row, whose formats it shares, and the language of
// its texts.
struct PyResult {
  zarf::scan::Row row;
  zarf::Language lang = zarf::Language::kEnglish;
  std::vector<zarf::scan::HashAlgorithm> algorithms{};  // those of row.hashes, in their order
};

// What makes two results alike: the path, the library's whole answer, the row's error and the
// language of the texts.
bool operator==(const PyResult& a, const PyResult& b) {
  return a.lang == b.lang && a.row.path == b.row.path && a.row.failure == b.row.failure &&
         a.row.errnum == b.row.errnum && a.row.member == b.row.member &&
         a.row.result == b.row.result;
}

zarf::Language ParseLanguage(std::string_view lang) {
  if (lang == "en") return zarf::Language::kEnglish;
  if (lang == "de") return zarf::Language::kGerman;
  throw py::value_error("lang must be \"en\" or \"de\", not \"" + std::string(lang) + "\"");
}

std::string_view LanguageName(zarf::Language lang) {
  return lang == zarf::Language::kGerman ? "de" : "en";
}

PyResult FromLibrary(std::string path, zarf::Result&& result, zarf::Language lang) {
  return {zarf::scan::RowOf(std::move(path), std::move(result)), lang};
}

// A path argument (str, bytes or os.PathLike) as the bytes the system sees: str is encoded as
// os.fsencode does, so names read with surrogateescape come back as their bytes.
std::string PathBytes(py::handle path) {
  py::object fspath = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!fspath) throw py::error_already_set();
  if (PyUnicode_Check(fspath.ptr())) {
    fspath = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(fspath.ptr()));
    if (!fspath) throw py::error_already_set();
  }
  std::string bytes = py::bytes(fspath);
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

py::str PathText(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::object OptionalErrno(int errnum) {
  if (errnum == 0) return py::none();
  return py::int_(errnum);
}

// A contiguous buffer of a bytes-like object, held for the call.
class Buffer {
 public:
  explicit Buffer(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~Buffer() { PyBuffer_Release(&view_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::span<const std::byte> bytes() const {
    return {static_cast<const std::byte*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

PyResult Identify(const PathArgument& path, std::string_view lang) {
  zarf::Language language = ParseLanguage(lang);
  PyResult out;
  out.lang = language;
  {
    std::string bytes = PathBytes(path);
    py::gil_scoped_release unlocked;
    // One open, as Identify makes it, whose fstat gives the size and time too.
    zarf::internal::OpenedFile file = zarf::internal::OpenRegularFile(bytes);
    out.row = zarf::scan::FileRow(std::move(bytes), file);
  }
  return out;
}

PyResult IdentifyBytes(const BufferArgument& data, const NameArgument& name,
                       std::string_view lang) {
  zarf::Language language = ParseLanguage(lang);
  std::string name_bytes = PathBytes(name);
  Buffer buffer(data);
  zarf::Result result;
  {
    py::gil_scoped_release unlocked;
    result = zarf::Identify(buffer.bytes(), name_bytes);
  }
  PyResult out = FromLibrary(std::move(name_bytes), std::move(result), language);
  out.row.size = static_cast<std::int64_t>(buffer.bytes().size());
  return out;
}

// `read_at(offset, count)` returns up to `count` bytes from `offset` (fewer only at the end).
// An OSError it raises is a failed read, as `zarf` sees one; any other exception is a fault of
// the caller's and is raised again once the library returns.
PyResult IdentifyReader(std::uint64_t size, const ReadAtArgument& read_at, const NameArgument& name,
                        std::string_view lang) {
  zarf::Language language = ParseLanguage(lang);
  std::string name_bytes = PathBytes(name);
  std::optional<py::error_already_set> fault;
  zarf::Reader reader;
  reader.size = size;
  reader.readAt = [&](std::uint64_t offset, void* buffer, std::size_t count,
                      int& error) -> std::int64_t {
    if (fault) return -1;
    try {
      py::object got = read_at(offset, count);
      Buffer data(got);
      std::span<const std::byte> bytes = data.bytes();
      std::size_t n = std::min(bytes.size(), count);
      std::memcpy(buffer, bytes.data(), n);
      return static_cast<std::int64_t>(n);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_OSError)) {
        fault = std::move(e);
        return -1;
      }
      py::object number = e.value().attr("errno");
      error = number.is_none() ? EIO : number.cast<int>();
      return -1;
    }
  };
  zarf::Result result = zarf::Identify(reader, name_bytes);
  if (fault) throw std::move(*fault);
  PyResult out = FromLibrary(std::move(name_bytes), std::move(result), language);
  if (out.row.failure == zarf::scan::RowError::kNone)
    out.row.size = static_cast<std::int64_t>(size);
  return out;
}

// A file that exists but cannot be opened: the library answers it as a file with no bytes,
// and says why.
PyResult Unopened(const NameArgument& name, int errnum, std::string_view lang) {
  zarf::Language language = ParseLanguage(lang);
  std::string name_bytes = PathBytes(name);
  zarf::Result result = zarf::Identify(std::span<const std::byte>(), name_bytes);
  result.state = zarf::FileState::kOpenFailed;
  result.error = errnum;
  return FromLibrary(std::move(name_bytes), std::move(result), language);
}

// The texts of a result in its language, as UTF-8.
py::str TypeText(const PyResult& r) { return zarf::scan::RowTypeText(r.row, r.lang); }
py::str UnpackerText(const PyResult& r) { return zarf::scan::RowUnpackerText(r.row, r.lang); }
py::list PackerTexts(const PyResult& r) {
  py::list lines;
  for (const std::string& line : zarf::scan::RowPackerTexts(r.row, r.lang)) lines.append(line);
  return lines;
}

// The bytes `zarf` writes for the file, under the name it was identified by: a member's own.
py::bytes ReportBytes(const PyResult& r) {
  return py::bytes(zarf::Report(r.row.result, r.row.container.empty() ? r.row.path : r.row.member));
}
py::object ErrorText(const PyResult& r) {
  if (r.row.failure == zarf::scan::RowError::kNone) return py::none();
  return py::str(std::string(zarf::scan::RowErrorCode(r.row.failure)));
}

// The row as the walk's helpers send it (rows/row_wire.h), every field of it.
py::bytes FrameOf(const zarf::scan::Row& row) {
  std::string frame;
  zarf::scan::AppendRowFrame(row, frame);
  return py::bytes(frame);
}

// The fields that make two results alike (operator== above), as bytes with the language.
py::ssize_t Hash(const PyResult& r) {
  zarf::scan::Row key;
  key.path = r.row.path;
  key.result = r.row.result;
  key.failure = r.row.failure;
  key.errnum = r.row.errnum;
  key.member = r.row.member;
  return py::hash(py::make_tuple(FrameOf(key), LanguageName(r.lang)));
}

// The row and the language of its texts.
// The names of the digests of `r`, in their order.
std::vector<std::string> AlgorithmNames(const PyResult& r) {
  std::vector<std::string> names;
  for (zarf::scan::HashAlgorithm a : r.algorithms) names.emplace_back(zarf::scan::HashName(a));
  return names;
}

// The digests of `r` by their names, the hex digits as zarf-scan writes them.
py::dict Hashes(const PyResult& r) {
  py::dict out;
  const std::vector<std::string> names = AlgorithmNames(r);
  for (std::size_t i = 0; i < names.size() && i < r.row.hashes.size(); ++i) {
    out[py::str(names[i])] = r.row.hashes[i];
  }
  return out;
}

// The row, the language of its texts and the names of its digests.
py::tuple PickleState(const PyResult& r) {
  return py::make_tuple(FrameOf(r.row), LanguageName(r.lang), AlgorithmNames(r));
}

PyResult Unpickle(const py::tuple& state) {
  PyResult r;
  zarf::scan::FrameKind kind{};
  const std::string frame =
      state.size() == 2 || state.size() == 3 ? state[0].cast<std::string>() : std::string();
  if (zarf::scan::FrameLength(frame) != frame.size() ||
      !zarf::scan::ReadFrame(frame, kind, r.row) || kind != zarf::scan::FrameKind::kRow) {
    throw std::runtime_error("not the state of a zarf.Result");
  }
  r.lang = ParseLanguage(state[1].cast<std::string>());
  if (state.size() == 3) {
    for (const std::string& name : state[2].cast<std::vector<std::string>>()) {
      std::optional<std::vector<zarf::scan::HashAlgorithm>> named = zarf::scan::HashesNamed(name);
      if (!named || named->size() != 1) throw std::runtime_error("not the state of a zarf.Result");
      r.algorithms.push_back(named->front());
    }
  }
  return r;
}

std::string Repr(const PyResult& r) {
  auto repr = [](py::handle value) { return py::repr(value).cast<std::string>(); };
  return "Result(path=" + repr(PathText(r.row.path)) +
         ", errorlevel=" + std::to_string(r.row.result.errorlevel) + ", type=" + repr(TypeText(r)) +
         ", unpacker=" + repr(UnpackerText(r)) + ", exe=" + (r.row.result.exe ? "True" : "False") +
         ", packer=" + repr(PackerTexts(r)) + ", error=" + repr(ErrorText(r)) +
         ", errno=" + repr(OptionalErrno(r.row.errnum)) + ")";
}

// The vocabulary's fields as Python values: a text absent is None, the time a datetime in UTC.
py::object Modified(const PyResult& r) {
  if (!r.row.modified) return py::none();
  py::module_ datetime = py::module_::import("datetime");
  return datetime.attr("datetime")
      .attr("fromtimestamp")(*r.row.modified, datetime.attr("timezone").attr("utc"));
}
py::object OrNone(std::string_view text) {
  if (text.empty()) return py::none();
  return py::str(std::string(text));
}
py::object Offset(const PyResult& r) { return py::cast(zarf::scan::VocabularyOf(r.row).offset); }

py::dict ToDict(const PyResult& r) {
  py::dict d;
  d["path"] = PathText(r.row.path);
  d["errorlevel"] = r.row.result.errorlevel;
  d["type"] = TypeText(r);
  d["unpacker"] = UnpackerText(r);
  d["exe"] = r.row.result.exe;
  d["packer"] = PackerTexts(r);
  d["report"] = ReportBytes(r);
  d["error"] = ErrorText(r);
  d["errno"] = OptionalErrno(r.row.errnum);
  const zarf::scan::Vocabulary v = zarf::scan::VocabularyOf(r.row);
  d["size"] = v.size;
  d["modified"] = Modified(r);
  d["id"] = OrNone(v.id);
  d["puid"] = OrNone(v.puid);
  d["mime"] = OrNone(v.mime);
  d["offset"] = v.offset;
  d["basis"] = OrNone(v.basis);
  d["warning"] = std::string(v.warning);
  d["hashes"] = Hashes(r);
  return d;
}

// The line zarf-scan writes for the file in JSON Lines, without its line end.
std::string ToJson(const PyResult& r) {
  std::string line;
  zarf::scan::AppendRow(
      line, r.row,
      {.format = zarf::scan::Format::kJsonl, .language = r.lang, .hashes = r.algorithms});
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The GIL released for a scope, as py::gil_scoped_release does, but taken back by a destructor
// that may throw: Python ends a daemon thread that takes it back at exit by unwinding it
// (abi::__forced_unwind), which a noexcept destructor would turn into std::terminate.
class Unlocked {
 public:
  Unlocked() : state_(PyEval_SaveThread()) {}
  ~Unlocked() noexcept(false) { PyEval_RestoreThread(state_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  PyThreadState* state_;
};

// How long a wait for the scan goes on before a signal (Ctrl-C) gets its turn in Python.
constexpr auto kSignalSlice = std::chrono::milliseconds(50);

// The rows a scan has ready, handed to `take` (at most `most`), after a wait for the first with
// the GIL released. The wait goes in slices, between which a signal raises its Python exception
// (KeyboardInterrupt) here. False at the end of the scan.
template <typename Take>
bool TakeReady(zarf::scan::Scan& scan, std::size_t most, Take&& take) {
  for (;;) {
    std::size_t taken = 0;
    bool ready = false;
    {
      Unlocked unlocked;
      ready = scan.WaitFor(kSignalSlice);
      if (ready) {
        while (std::optional<zarf::scan::Row> row = scan.Next()) {
          take(std::move(*row));
          if (++taken == most || scan.WouldWait()) break;
        }
      }
    }
    if (ready) return taken > 0;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// How long the end of a scan waits for its threads: a worker held in a read that does not
// return (a stalled network or FUSE file system) must not hold up Ctrl-C or the interpreter's
// exit.
constexpr auto kEndWait = std::chrono::milliseconds(500);

// A scan that ends with the GIL released: ending it joins its threads. One held past kEndWait
// is joined on a thread of its own, when its read returns or never (the process ends first).
struct EndUnlocked {
  void operator()(zarf::scan::Scan* scan) const {
    py::gil_scoped_release unlocked;
    if (scan->StopAndWait(kEndWait)) {
      delete scan;
      return;
    }
    try {
      std::thread([scan] { delete scan; }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the scan is let go as it is, its threads ending with the process.
    }
  }
};
using ScanPtr = std::unique_ptr<zarf::scan::Scan, EndUnlocked>;

ScanPtr StartUnlocked(std::vector<std::string> paths, zarf::scan::Options options) {
  py::gil_scoped_release unlocked;
  return ScanPtr(new zarf::scan::Scan(std::move(paths), std::move(options)));
}

// A running scan as a Python iterator. Any number of threads may read it: one at a time takes
// the rows that are ready from the scan with the GIL released, the others wait for it, and
// every row is handed out once. The GIL guards the fields, except where a field says otherwise.
// Closing (or dropping the iterator) stops the workers and joins them.
class PyScan {
 public:
  // `filtered`: only the rows the command's filters keep (python3 -m zarf's writer filters).
  PyScan(std::vector<std::string> paths, std::shared_ptr<const zarf::python::ScanSetup> setup,
         bool filtered)
      : lang_(zarf::scan::LanguageOf(setup->command().lang)),
        filtered_(filtered),
        process_(zarf::internal::ProcessId()),
        setup_(std::move(setup)),
        scan_(StartUnlocked(std::move(paths), setup_->Options())) {}

  ~PyScan() {
    if (Forked()) Abandon();
  }
  PyScan(const PyScan&) = delete;
  PyScan& operator=(const PyScan&) = delete;

  PyResult Next() {
    if (Forked()) {
      throw std::runtime_error(
          "this scan was started in the parent process before fork(); its threads are not in "
          "this one: start a new scan here");
    }
    for (;;) {
      if (taken_ < rows_.size()) {
        zarf::scan::Row& row = rows_[taken_++];
        if (filtered_ && !zarf::scan::Kept(setup_->command(), row)) continue;
        return PyResult{std::move(row), lang_, setup_->command().hashes};
      }
      if (!scan_) throw py::stop_iteration();
      if (filling_) {
        WaitForFill();
      } else {
        Fill();
      }
    }
  }

  void Close() {
    if (Forked()) {
      Abandon();
      return;
    }
    if (filling_) {
      // Another thread takes rows: it sees the end, and the scan goes with the iterator.
      scan_->Stop();
      return;
    }
    rows_.clear();
    taken_ = 0;
    ScanPtr ended = std::move(scan_);
  }

 private:
  static constexpr std::size_t kRowsPerRelease = 256;

  bool Forked() const { return zarf::internal::ProcessId() != process_; }

  // In a child of fork() the scan's threads are not there to stop or join (a join would wait
  // for ever): the scan is let go as it is, its memory the price of the fork.
  void Abandon() { [[maybe_unused]] zarf::scan::Scan* abandoned = scan_.release(); }

  // Takes the next rows from the scan, with one release of the GIL rather than one each.
  void Fill() {
    filling_ = true;
    std::vector<zarf::scan::Row> got;
    try {
      TakeReady(*scan_, kRowsPerRelease,
                [&got](zarf::scan::Row&& row) { got.push_back(std::move(row)); });
    } catch (abi::__forced_unwind&) {
      throw;  // a daemon thread ended at exit, without the GIL: nothing here is its to touch
    } catch (...) {
      Filled(std::move(got));  // the rows taken before the signal stay in order
      throw;
    }
    bool end = got.empty();
    Filled(std::move(got));
    if (end) Close();
  }

  void Filled(std::vector<zarf::scan::Row>&& got) {
    rows_ = std::move(got);
    taken_ = 0;
    filling_ = false;
    {
      std::lock_guard lock(fill_mutex_);
      ++fills_;
    }
    fill_done_.notify_all();
  }

  // Waits, the GIL released, until the thread that takes rows is done; in slices, as TakeReady.
  void WaitForFill() {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(fill_mutex_);
      seen = fills_;
    }
    for (;;) {
      bool done = false;
      {
        Unlocked unlocked;
        std::unique_lock lock(fill_mutex_);
        done = fill_done_.wait_for(lock, kSignalSlice, [&] { return fills_ != seen; });
      }
      if (done) return;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }

  zarf::Language lang_;
  bool filtered_;
  long process_;  // the process that started the scan and holds its threads
  std::shared_ptr<const zarf::python::ScanSetup> setup_;  // for as long as the scan runs
  ScanPtr scan_;
  std::vector<zarf::scan::Row> rows_;  // taken from the scan, not yet handed out
  std::size_t taken_ = 0;              // how many of rows_ were handed out
  bool filling_ = false;               // a thread takes rows from the scan, the GIL released
  // A thread that waits for the one taking rows holds no GIL: it waits for `fills_` (changed
  // under fill_mutex_, with the GIL held) to change.
  std::mutex fill_mutex_;
  std::condition_variable fill_done_;
  std::uint64_t fills_ = 0;
};

// `jobs` as a count of threads: 1 to kMaxJobs, as zarf-scan's -j takes; None (when allowed) is
// 0, one per core.
unsigned JobsOf(py::handle jobs, bool none_allowed) {
  if (none_allowed && jobs.is_none()) return 0;
  if (PyBool_Check(jobs.ptr()) || !PyIndex_Check(jobs.ptr())) {
    throw py::type_error(none_allowed ? "jobs must be an int or None" : "jobs must be an int");
  }
  py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(jobs.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  long value = PyLong_AsLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || value < 1 || value > long{zarf::scan::kMaxJobs}) {
    throw py::value_error("jobs must be from 1 to " + std::to_string(zarf::scan::kMaxJobs) +
                          (none_allowed ? ", or None for one per core" : ""));
  }
  return static_cast<unsigned>(value);
}

// One path on its own is a list of one, not a string of names.
std::vector<std::string> PathList(py::handle paths) {
  std::vector<std::string> arguments;
  if (PyUnicode_Check(paths.ptr()) || PyBytes_Check(paths.ptr()) ||
      PyObject_HasAttrString(paths.ptr(), "__fspath__")) {
    arguments.push_back(PathBytes(paths));
  } else {
    for (py::handle path : py::iter(paths)) arguments.push_back(PathBytes(path));
  }
  return arguments;
}

// The scanner's command line read by its own parser: the command, or None with the exit status
// and the texts the parser wrote for standard output and standard error.
struct PyCommand {
  std::shared_ptr<const zarf::scan::Command> command;
};

py::tuple ParseCommand(std::vector<std::string> args, const std::string& name) {
  auto command = std::make_shared<zarf::scan::Command>();
  if (std::optional<zarf::scan::Ending> ending =
          zarf::scan::ParseArguments(std::move(args), *command, name)) {
    return py::make_tuple(py::none(), ending->status, ending->out, ending->err);
  }
  return py::make_tuple(PyCommand{std::move(command)}, 0, "", "");
}

std::shared_ptr<const zarf::python::ScanSetup> SetUp(const PyCommand& command,
                                                     const std::string& helper) {
  try {
    return std::make_shared<zarf::python::ScanSetup>(command.command, helper);
  } catch (const std::system_error& e) {
    throw py::value_error(std::string("cannot start the walk's helpers: ") + e.what());
  }
}

std::unique_ptr<PyScan> StartScan(const PathsArgument& paths, const PyCommand& command,
                                  const std::string& helper, bool filtered) {
  std::vector<std::string> arguments = PathList(paths);
  return std::make_unique<PyScan>(std::move(arguments), SetUp(command, helper), filtered);
}

// The output of python3 -m zarf: zarf-scan's writer for the command's format, and the tally of
// its summary and exit status, fed the rows of a scan.
class PyOutput {
 public:
  PyOutput(const PyCommand& command, bool terminal, bool utf8) : command_(command.command) {
    style_.format = zarf::scan::FormatNamed(command_->formatName);
    style_.language = zarf::scan::LanguageOf(command_->lang);
    style_.terminal = terminal;
    style_.utf8Locale = utf8;
    style_.hashes = command_->hashes;
    writer_ = zarf::scan::OutputWriter(*command_, style_);
  }

  py::bytes Start() {
    std::string out;
    writer_->Start(out);
    return py::bytes(out);
  }

  py::bytes Rows(const std::vector<const PyResult*>& results) {
    std::vector<zarf::scan::Row> rows;
    rows.reserve(results.size());
    std::string text;
    for (const PyResult* r : results) {
      if (writer_->Parallel()) writer_->Format(r->row, text);
      tally_.Count(r->row, command_->summary, style_.language);
      rows.push_back(r->row);
    }
    std::string out;
    writer_->Rows(rows, text, out);
    return py::bytes(out);
  }

  py::bytes End() {
    std::string out;
    writer_->End(out);
    return py::bytes(out);
  }

  bool NotRead() const { return tally_.notRead > 0; }
  std::string Summary() const { return zarf::scan::SummaryText(tally_, style_.language); }

 private:
  std::shared_ptr<const zarf::scan::Command> command_;
  zarf::scan::Style style_;
  std::unique_ptr<zarf::scan::RowWriter> writer_;
  zarf::scan::Tally tally_;
};

// Writes all of `text` to `fd`; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// What a batch's lines gather before they are written to a descriptor.
constexpr std::size_t kWriteChunk = 1 << 20;

// The JSON Lines of a scan of `names` (each ended by NUL, as `find -print0` writes them), the
// bytes zarf-scan writes: zarf.dask's workers write a batch so, without a Python object per file.
// With `fd` the lines are written there as they come, while the scan goes on, and None returned.
py::object ScanJsonLines(const py::bytes& names, const py::int_& jobs, bool recursive,
                         std::string_view lang, std::string_view listed, int fd) {
  zarf::Language language = ParseLanguage(lang);
  zarf::scan::Options options;
  options.recurse = recursive;
  options.jobs = JobsOf(jobs, false);
  options.privateDescriptors = true;
  std::vector<std::string> arguments;
  std::string_view rest = names;
  for (std::size_t end; (end = rest.find('\0')) != std::string_view::npos;
       rest.remove_prefix(end + 1)) {
    arguments.emplace_back(rest.substr(0, end));
  }
  if (!rest.empty()) throw py::value_error("the last name is not ended by NUL");
  options.listedPaths = zarf::python::ListedFlags(listed, arguments.size());
  std::string out;
  int failed = 0;  // the errno of a write that failed; the rest is not written
  const auto flush = [&](std::size_t atLeast) {
    if (fd < 0 || failed != 0 || out.size() < atLeast) return;
    if (!WriteAll(fd, out)) failed = errno;
    out.clear();
  };
  ScanPtr scan = StartUnlocked(std::move(arguments), options);
  const zarf::scan::Style style{.format = zarf::scan::Format::kJsonl, .language = language};
  while (TakeReady(*scan, SIZE_MAX, [&](zarf::scan::Row&& row) {
    zarf::scan::AppendRow(out, row, style);
    flush(kWriteChunk);
  })) {
  }
  if (fd < 0) return py::bytes(out);
  {
    py::gil_scoped_release unlocked;
    flush(0);
  }
  if (failed != 0) {
    errno = failed;
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
  }
  return py::none();
}

}  // namespace

PYBIND11_MODULE(_zarf, m) {
  m.doc() = "ZARF's library: which archiver made a file. Use the package zarf.";
  m.attr("__version__") = zarf::Version();

  py::class_<PyResult>(m, "Result", R"(The answer for one file; a frozen value.

errorlevel: the exit code of `zarf` for the verdict: 1 to 48 the archive type, 200 unknown,
    210 not found.
type, unpacker: the archive type's name and the unpacker hint, in the language asked for.
exe: the file is a DOS EXE with a load image.
packer: the EXE packer lines of the report, in the language asked for.
report: the exact bytes `zarf` writes to a pipe (Windows-1252, CR LF, German).
error: None, or why the file was not read cleanly: "not-found", "not-regular", "open-failed",
    "read-failed", "too-long", "permission-denied" (a folder on the path may not be searched),
    "link-loop" (links that lead round in a circle; and in a scan "unreadable-directory").
errno: None, or the system's error number behind `error`.
size: the file's size in bytes (int), from its open; None when it was not opened.
modified: its modification time, a datetime in UTC; None where size is. A member's is the
    time its archive keeps for it, None where it keeps none.
id: ZARF's own identifier "zarf-type/CODE" for the types 1 to 48, else None.
puid: PRONOM's identifier ("x-fmt/263"; for any DOS EXE the program: "x-fmt/409" DOS,
    "x-fmt/410" NE, "fmt/899" and "fmt/900" 32- and 64-bit PE), or None.
mime: the MIME type, or None.
offset: where the archive starts (behind the EXE image of an SFX); None when no type was found.
basis: "byte match at OFFSET, LENGTH", the bytes the deciding test read; None when none decided.
warning: "" or "extension mismatch".
hashes: the digests asked for (hashes="sha256,md5"), {name: hex digits}; {} when none.
path: the path as given or as walked; a name that is not valid UTF-8 carries its bytes as
    surrogates, as os.fsdecode gives them.)")
      .def_property_readonly("path", [](const PyResult& r) { return PathText(r.row.path); })
      .def_property_readonly("errorlevel",
                             [](const PyResult& r) { return r.row.result.errorlevel; })
      .def_property_readonly("type", &TypeText)
      .def_property_readonly("unpacker", &UnpackerText)
      .def_property_readonly("exe", [](const PyResult& r) { return r.row.result.exe; })
      .def_property_readonly("packer", &PackerTexts)
      .def_property_readonly("report", &ReportBytes)
      .def_property_readonly("error", &ErrorText)
      .def_property_readonly("errno", [](const PyResult& r) { return OptionalErrno(r.row.errnum); })
      .def_property_readonly("size", [](const PyResult& r) { return py::cast(r.row.size); })
      .def_property_readonly("modified", &Modified)
      .def_property_readonly(
          "id", [](const PyResult& r) { return OrNone(zarf::scan::VocabularyOf(r.row).id); })
      .def_property_readonly(
          "puid", [](const PyResult& r) { return OrNone(zarf::scan::VocabularyOf(r.row).puid); })
      .def_property_readonly(
          "mime", [](const PyResult& r) { return OrNone(zarf::scan::VocabularyOf(r.row).mime); })
      .def_property_readonly("offset", &Offset)
      .def_property_readonly(
          "basis", [](const PyResult& r) { return OrNone(zarf::scan::VocabularyOf(r.row).basis); })
      .def_property_readonly(
          "warning",
          [](const PyResult& r) { return std::string(zarf::scan::VocabularyOf(r.row).warning); })
      .def_property_readonly("hashes", &Hashes)
      .def("to_dict", &ToDict, "The fields as a dict, the keys named as the fields.")
      .def("to_json", &ToJson,
           "The line `zarf-scan --format jsonl` writes for the file, in the result's language, "
           "without its line end.")
      .def("__repr__", &Repr)
      .def(
          "__eq__", [](const PyResult& a, const PyResult& b) { return a == b; }, py::is_operator())
      .def("__hash__", &Hash)
      .def(py::pickle(&PickleState, &Unpickle));

  m.def("identify", &Identify, py::arg("path"), py::kw_only(), py::arg("lang") = "en",
        R"(Classifies the file at `path` (str, bytes or os.PathLike); links are followed.

A missing file, a directory or a file that cannot be read gives a Result whose `error` says why.
Raises TypeError for a path of another type, ValueError for one with a NUL byte or an unknown
`lang` ("en" or "de"). The GIL is released while the file is read.)");
  m.def("identify_bytes", &IdentifyBytes, py::arg("data"), py::arg("name"), py::kw_only(),
        py::arg("lang") = "en",
        R"(Classifies `data` (any bytes-like object) as a file named `name` (str or bytes).

The name counts: the rows that look at the extension look at it. Raises TypeError when `data`
is not bytes-like.)");
  m.def("identify_reader", &IdentifyReader, py::arg("size"), py::arg("read_at"), py::arg("name"),
        py::kw_only(), py::arg("lang") = "en",
        R"(Classifies a file of `size` bytes read through `read_at(offset, count) -> bytes`.

`read_at` returns up to `count` bytes from `offset`, fewer only at the end; the reads ask for a
few KiB each. An OSError it raises is a failed read (error "read-failed" with its errno); any
other exception propagates.)");
  m.def("_scan_jsonl", &ScanJsonLines, py::arg("names"), py::arg("jobs") = 1,
        py::arg("recursive") = true, py::kw_only(), py::arg("lang") = "en",
        py::arg("listed") = std::string_view(), py::arg("fd") = -1,
        "zarf-scan's JSON Lines for the NUL-ended names, as bytes; `listed`: a byte per name as "
        "_Listing.take gives them, or empty; with `fd`, written there as they come (None).");
  m.def("_unopened", &Unopened, py::arg("name"), py::arg("errno"), py::kw_only(),
        py::arg("lang") = "en", "The Result for a file that exists but could not be opened.");

  py::class_<PyScan>(
      m, "Scan",
      "A running scan: an iterator of Result, and a context manager. Any number of threads may "
      "read it at once, each row going to one of them. It belongs to the process that started "
      "it: read in a child of fork(), it raises RuntimeError.")
      .def(
          "__iter__", [](PyScan& self) -> PyScan& { return self; },
          py::return_value_policy::reference)
      .def("__next__", &PyScan::Next)
      .def("close", &PyScan::Close, "Stops the scan's threads; the iteration ends.")
      .def(
          "__enter__", [](PyScan& self) -> PyScan& { return self; },
          py::return_value_policy::reference)
      .def("__exit__", [](PyScan& s, py::args) { s.Close(); });
  py::class_<PyCommand>(m, "_Command", "A command of the scanner's, read by its own parser.")
      .def_property_readonly("paths",
                             [](const PyCommand& c) {
                               py::list out;
                               for (const std::string& p : c.command->paths)
                                 out.append(py::bytes(p));
                               return out;
                             })
      .def_property_readonly("files_from",
                             [](const PyCommand& c) { return py::bytes(c.command->listName); })
      .def_property_readonly("null", [](const PyCommand& c) { return c.command->nulSeparated; })
      .def_property_readonly("summary", [](const PyCommand& c) { return c.command->summary; })
      .def_property_readonly("list_types", [](const PyCommand& c) { return c.command->listTypes; });
  m.def("_parse", &ParseCommand, py::arg("args"), py::arg("name") = "zarf-scan",
        "zarf-scan's command line `args` (without the program) read by zarf-scan's parser: "
        "(command, 0, '', '') or (None, exit status, standard output's text, standard error's).");
  m.def(
      "_jobs", [](const JobsArgument& jobs) { return JobsOf(jobs, true); }, py::arg("jobs"),
      "`jobs` checked as zarf.scan takes it: 0 for None (one per core).");
  m.def("_start", &StartScan, py::arg("paths"), py::arg("command"), py::arg("helper"),
        py::arg("filtered") = true,
        "A running scan of `paths` as `command` asks (the walk's helper program `helper`), "
        "its rows those the command's filters keep unless not `filtered`.");
  py::class_<PyOutput>(m, "_Output", "zarf-scan's output of a command's rows, and its tally.")
      .def(py::init<const PyCommand&, bool, bool>(), py::arg("command"), py::arg("terminal"),
           py::arg("utf8"))
      .def("start", &PyOutput::Start)
      .def("rows", &PyOutput::Rows)
      .def("end", &PyOutput::End)
      .def("not_read", &PyOutput::NotRead)
      .def("summary", &PyOutput::Summary);
  m.def(
      "_type_list",
      [](const PyCommand& command) { return py::bytes(zarf::scan::TypeListOf(*command.command)); },
      py::arg("command"), "zarf-scan --list-types as `command` asks for it.");

  zarf::python::RegisterRows(m, {[](zarf::scan::Row&& row, zarf::Language lang,
                                    const std::vector<zarf::scan::HashAlgorithm>& algorithms) {
                                   return py::cast(PyResult{std::move(row), lang, algorithms});
                                 },
                                 [](py::handle r) {
                                   auto& x = r.cast<const PyResult&>();
                                   return std::pair(&x.row, x.lang);
                                 },
                                 &ParseLanguage, &PathText});
}
