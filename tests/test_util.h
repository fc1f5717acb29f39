// Helpers shared by the tests: a scratch folder for fixtures, and a run of the built binary.
#ifndef ZARF_TESTS_TEST_UTIL_H_
#define ZARF_TESTS_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarf::testing {

/// The modification time of the files ScratchDir writes: 2023-11-14T22:13:20Z.
inline constexpr std::int64_t kWrittenAt = 1700000000;

/// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  /// Writes `bytes` to the file `name` inside the folder and returns its full path. The file's
  /// modification time is kWrittenAt, so that a row's time is known ahead.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

/// A sparse file of `size` bytes in `dir`: `head` at offset 0, `tail` ending at the last byte,
/// holes between (they read as 00 and take no disk space). Returns its path.
std::string MakeSparse(const ScratchDir& dir, std::string_view name, std::int64_t size,
                       std::string_view head, std::string_view tail);

/// A FIFO in `dir`; returns its path.
std::string MakeFifo(const ScratchDir& dir, std::string_view name);

/// A Unix socket's file system entry in `dir` (it stays when the socket is closed).
std::string MakeSocket(const ScratchDir& dir, std::string_view name);

/// Bytes from a list of values 0..255, for fixtures written as hex.
std::string Bytes(std::initializer_list<int> values);

/// What one run of the built zarf binary did.
struct RunResult {
  std::string out;     // standard output, exact bytes
  std::string err;     // standard error
  int exit_code = -1;  // -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, if one did
};

/// Why the outside programs `tools` (zip, 7z, lha, strace, ...) cannot be run here: each missing
/// one with the Debian package that installs it, or "" when all are on PATH. A missing program is
/// the one reason to skip: a test whose program is there but does not work (strace refused
/// ptrace) fails.
std::string MissingTools(std::initializer_list<std::string_view> tools);

/// Skips the test, naming the Debian packages, unless every one of the programs is installed.
#define ZARF_REQUIRE_TOOLS(...)                                                \
  if (std::string zarf_missing = ::zarf::testing::MissingTools({__VA_ARGS__}); \
      !zarf_missing.empty())                                                   \
  GTEST_SKIP() << zarf_missing

/// strace with `options` in front of the command, as a wrapper for RunZarf. A sanitizer build's
/// leak check cannot work under ptrace, so it is turned off; the other sanitizer options stay.
std::vector<std::string> StraceWrapper(std::initializer_list<std::string> options);

/// What `work` returns when run in a forked child that, under root, first becomes the
/// unprivileged user 65534 (root reads every file, so a refused open needs another user);
/// nullopt when the child could not change user or did not end cleanly.
std::optional<std::string> AnswerAsUnprivileged(const std::function<std::string()>& work);

/// The whole contents of the file `path` ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

/// Path of the built zarf binary.
const char* ZarfBinary();

/// Runs zarf with `args` (argv[1..]) and collects its output and exit code. When `wrapper` is
/// not empty it is put in front of the command (for instance strace with fault injection).
RunResult RunZarf(const std::vector<std::string>& args,
                  const std::vector<std::string>& wrapper = {});

/// Runs `command` (the program, then its arguments) as RunZarf runs zarf.
RunResult RunCommand(std::vector<std::string> command);

}  // namespace zarf::testing

#endif  // ZARF_TESTS_TEST_UTIL_H_
