// The library against the program: for every fixture and for the files the program meets at its
// edges, each overload of Identify gives the bytes and the exit code of `zarf FILE`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/charset.h"
#include "tests/fixture_files.h"
#include "tests/test_util.h"
#include "zarf/zarf.h"

namespace zarf::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reader over `bytes` that hands out at most `step` bytes per call, as a slow network would.
Reader ShortReads(const std::string& bytes, std::size_t step) {
  Reader reader;
  reader.size = bytes.size();
  reader.readAt = [&bytes, step](std::uint64_t offset, void* buffer, std::size_t count, int&) {
    if (offset >= bytes.size()) return std::int64_t{0};
    std::size_t n = std::min({count, step, bytes.size() - static_cast<std::size_t>(offset)});
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  };
  return reader;
}

// The library's report of `result` for the file `name` is the program's output, and its packer
// texts are the report's lines behind the report line.
void ExpectSameAsProgram(const Result& result, std::string_view name, const RunResult& run,
                         const std::string& what) {
  const std::string report = Report(result, name);
  EXPECT_EQ(report, run.out) << what;
  EXPECT_EQ(result.errorlevel, run.exit_code) << what;
  EXPECT_EQ(static_cast<int>(result.archive), run.exit_code) << what;
  // The report line holds a CR LF LF of its own before the hint.
  std::string lines =
      internal::Windows1252ToUtf8(report.substr(0, report.find("\r\n", report.find("z.B.: ")) + 2));
  for (const std::string& line : PackerTexts(result, Language::kGerman)) lines += line + "\r\n";
  EXPECT_EQ(lines, internal::Windows1252ToUtf8(report))
      << what << ": the report is its line and the packer lines";
}

TEST(LibraryE2eTest, EveryFixtureAsTheProgramSaysThroughEachOverload) {
  const std::vector<std::string> files = FixtureFiles();
  ASSERT_GT(files.size(), 100u);
  for (const std::string& path : files) {
    RunResult run = RunZarf({path});
    Result by_path = Identify(std::filesystem::path(path));
    ExpectSameAsProgram(by_path, path, run, path);
    EXPECT_EQ(by_path.state, FileState::kRead) << path;
    EXPECT_EQ(by_path.error, 0) << path;

    const std::string bytes = Slurp(path);
    Result in_memory = Identify(std::as_bytes(std::span(bytes.data(), bytes.size())), path);
    ExpectSameAsProgram(in_memory, path, run, path + " in memory");
    Result by_reader = Identify(ShortReads(bytes, 3), path);
    ExpectSameAsProgram(by_reader, path, run, path + " through a reader");
  }
}

TEST(LibraryE2eTest, FilesAtTheEdgesAsTheProgramSaysWithTheirState) {
  ScratchDir dir;
  std::string dangling = dir.path() + "/dangling";
  ASSERT_EQ(::symlink("nothing", dangling.c_str()), 0);
  std::string too_long = dir.path() + "/";
  while (too_long.size() < 5000) too_long += "./";
  too_long += "z.zip";
  dir.Write("z.zip", "PK\x03\x04" + std::string(40, 'x'));
  const struct {
    std::string path;
    FileState state;
    int error;
  } cases[] = {
      {dir.path() + "/missing", FileState::kNotFound, ENOENT},
      {dangling, FileState::kNotFound, ENOENT},
      {too_long, FileState::kNotFound, ENAMETOOLONG},
      {dir.path(), FileState::kNotRegular, 0},
      {MakeFifo(dir, "fifo"), FileState::kNotRegular, 0},
      {MakeSocket(dir, "socket"), FileState::kNotRegular, 0},
      {"/dev/null", FileState::kNotRegular, 0},
      {dir.Write("empty", ""), FileState::kRead, 0},
      {dir.Write("name \x1B[2J\x9B\xFF.ZIP", "PK\x03\x04" + std::string(40, 'x')), FileState::kRead,
       0},
  };
  for (const auto& c : cases) {
    Result result = Identify(std::filesystem::path(c.path));
    ExpectSameAsProgram(result, c.path, RunZarf({c.path}), c.path);
    EXPECT_EQ(result.state, c.state) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }
}

TEST(LibraryE2eTest, AFileThatCannotBeOpenedIsUnknownAndSaysWhy) {
  // Root reads every file, so the open is tried by an unprivileged child.
  ScratchDir dir;
  std::string path = dir.Write("locked.zip", "PK\x03\x04" + std::string(40, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::optional<std::string> answer = AnswerAsUnprivileged([&] {
    Result result = Identify(std::filesystem::path(path));
    return std::to_string(result.errorlevel) + " " + std::string(StateCode(result.state)) + " " +
           std::to_string(result.error);
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "200 open-failed " + std::to_string(EACCES));
}

TEST(LibraryE2eTest, AReadThatFailsWhereTheProgramStops) {
  // A plain LZEXE file of 8 KiB: the packer's look at the end finds the reader failing there.
  std::string exe(8192, '\0');
  const unsigned char header[] = {'M', 'Z', 0, 0, 16, 0, 0, 0,    0, 0, 0, 0,    0,
                                  0,   0,   0, 0, 0,  0, 0, 0x12, 0, 0, 0, 0x1C, 0};
  std::memcpy(exe.data(), header, sizeof header);
  Reader reader = ShortReads(exe, 4096);
  auto whole = reader.readAt;
  reader.readAt = [whole](std::uint64_t offset, void* buffer, std::size_t count, int& error) {
    if (offset >= 4096) {
      error = EIO;
      return std::int64_t{-1};
    }
    return whole(offset, buffer, count, error);
  };
  Result result = Identify(reader, "PACKED.EXE");
  EXPECT_EQ(result.state, FileState::kReadFailed);
  EXPECT_EQ(result.error, EIO);
  EXPECT_EQ(result.errorlevel, 200);
  // The finding before the stop (the UCEXE look at the end) stays; so do its report's lines.
  EXPECT_EQ(result.packer, (std::vector<PackerFinding>{{Packer::kLzexe, "0.90", false}}));
  std::string report = Report(result, "PACKED.EXE");
  EXPECT_EQ(report.substr(report.find("z.B.: ")),
            "z.B.: Keiner oder Unbekannt \r\nKomprimiert mit LZEXE V0.90\r\n");
}

// The real archives: where each starts, the bytes its verdict rests on (each format's magic, as
// its documentation places it), and the PRONOM identifier that follows the signature; then one
// of them behind a DOS EXE image, where the outside decides.
TEST(LibraryE2eTest, RealSamplesCarryTheirBasisAndFormat) {
  const struct {
    const char* file;
    Archive archive;
    Basis basis;
    std::string_view puid;
    std::string_view mime;
  } cases[] = {
      {"zip_stored.zip", Archive::kZip, {0, 4}, "x-fmt/263", "application/zip"},  // PK 03 04
      {"zip_deflate.zip", Archive::kZip, {0, 4}, "x-fmt/263", "application/zip"},
      {"arj_dos.arj", Archive::kArj, {0, 2}, "fmt/610", "application/x-arj"},        // 60 EA
      {"gzip_name.gz", Archive::kGzip, {0, 4}, "x-fmt/266", "application/gzip"},     // 1F 8B 08 08
      {"compress.Z", Archive::kGzip, {0, 3}, "fmt/1671", "application/x-compress"},  // 1F 9D 90
      {"gzip_noname.gz", Archive::kX1Tgz, {0, 3}, "x-fmt/266", "application/gzip"},  // 1F 8B 08
      {"lha_lh0.lzh", Archive::kLzh, {2, 5}, "fmt/626", "application/x-lha"},        // "-lh0-" at 2
      {"lha_lh5_level1.lzh", Archive::kLzh, {2, 5}, "fmt/626", "application/x-lha"},
      {"szdd.tx_", Archive::kCompress, {0, 6}, "fmt/462", "application/x-ms-compress-szdd"},
      // Arc headers are 29 bytes, walked back to back: an empty first member puts the second
      // header at 29, whose method byte decides (30: PAK; 08, 09: the chain ends behind it).
      {"arc_1a30.arc", Archive::kPak, {29, 2}, "", "application/x-arc"},
      {"crunched.arc", Archive::kArc, {29, 2}, "", "application/x-arc"},
      {"squashed.arc", Archive::kArc, {29, 2}, "", "application/x-arc"},
      {"stored.arc", Archive::kArc, {0, 2}, "", "application/x-arc"},
  };
  for (const auto& c : cases) {
    std::string path = std::string(ZARF_SOURCE_DIR "/tests/samples/") + c.file;
    Result r = Identify(std::filesystem::path(path));
    EXPECT_EQ(r.archive, c.archive) << c.file;
    EXPECT_EQ(r.basis, c.basis) << c.file;
    EXPECT_EQ(r.offset, 0u) << c.file;
    EXPECT_FALSE(r.sfx) << c.file;
    EXPECT_EQ(FormatOf(r).puid, c.puid) << c.file;
    EXPECT_EQ(FormatOf(r).mime, c.mime) << c.file;
    EXPECT_FALSE(ExtensionMismatch(r, path)) << c.file;
  }

  // The stored ZIP behind a one-page image: it starts at 512, its magic is there, and the file
  // is a DOS EXE to PRONOM.
  std::string zip = Slurp(ZARF_SOURCE_DIR "/tests/samples/zip_stored.zip");
  std::string sfx = "MZ" + std::string(2, '\0') + std::string("\x01\x00", 2);
  sfx.resize(512, '\0');
  sfx += zip;
  Result r = Identify(std::as_bytes(std::span(sfx.data(), sfx.size())), "SETUP.EXE");
  EXPECT_EQ(r.archive, Archive::kZip);
  EXPECT_TRUE(r.exe);
  EXPECT_TRUE(r.sfx);
  EXPECT_EQ(r.offset, 512u);
  EXPECT_EQ(r.basis, (Basis{512, 4}));
  EXPECT_EQ(FormatOf(r).puid, "x-fmt/409");
  EXPECT_EQ(FormatOf(r).mime, "application/x-dosexec");
  EXPECT_FALSE(ExtensionMismatch(r, "SETUP.EXE"));
  EXPECT_TRUE(ExtensionMismatch(r, "SETUP.ZIP"));
}

// The basis names only bytes the file has, and only where a type was decided.
TEST(LibraryE2eTest, TheBasisIsBytesOfTheFileBehindAVerdict) {
  // A 34-byte EXE whose image ends at 32: "DS" there is QUANTUM's "DS" 00, its 00 the sample's
  // cell past the end.
  std::string exe = "MZ" + std::string("\x20\x00\x01\x00\x00\x00\x01\x00", 8);
  exe.resize(32, '\0');
  exe += "DS";
  const struct {
    const char* what;
    std::string bytes;
    int errorlevel;
    std::optional<Basis> basis;
  } cases[] = {
      {"a short SFX", exe, 28, Basis{32, 2}},
      {"an untyped signature", "\x76\xFF\x32" + std::string(30, 'x'), 200, std::nullopt},
      {"a plain text", std::string(40, 'x'), 200, std::nullopt},
  };
  for (const auto& c : cases) {
    Result r = Identify(std::as_bytes(std::span(c.bytes.data(), c.bytes.size())), "A.EXE");
    EXPECT_EQ(r.errorlevel, c.errorlevel) << c.what;
    EXPECT_EQ(r.basis, c.basis) << c.what;
  }
  // The verdict and the report stay: zarf reads the same bytes.
  EXPECT_EQ(Identify(std::as_bytes(std::span(exe.data(), exe.size())), "A.EXE").offset, 32u);
}

// Windows and OS/2 programs get the PUID of the program their new-executable header makes them,
// and RAR archives that of the version their header names; the verdict and the report stay
// those of the DOS EXE, the RAR archive.
TEST(LibraryE2eTest, ProgramsAndRarVersionsGetPronomsPuids) {
  const struct {
    const char* what;
    std::string bytes;
    ExeKind kind;
    std::string_view puid;
  } programs[] = {
      {"32-bit PE", Program(PeHeader(0x10B)), ExeKind::kPe32, "fmt/899"},
      {"64-bit PE", Program(PeHeader(0x20B)), ExeKind::kPe64, "fmt/900"},
      {"a PE of no known magic", Program(PeHeader(0x107)), ExeKind::kDos, "x-fmt/409"},
      {"NE", Program("NE\x05\x0A"), ExeKind::kNe, "x-fmt/410"},
      {"LE", Program("LE\0\0"), ExeKind::kLe, "x-fmt/409"},
      {"LX", Program("LX\0\0"), ExeKind::kLx, "x-fmt/409"},
      // The relocations of an old DOS program where the offset would be: no new header.
      {"NE behind relocations at 1C", Program("NE\x05\x0A", 0x1C), ExeKind::kDos, "x-fmt/409"},
      {"a header past the end", Program("NE", 0x40, 0x10000), ExeKind::kDos, "x-fmt/409"},
  };
  const std::string dos = Program("");
  const Result plain = Identify(std::as_bytes(std::span(dos.data(), dos.size())), "A.EXE");
  for (const auto& c : programs) {
    Result r = Identify(std::as_bytes(std::span(c.bytes.data(), c.bytes.size())), "A.EXE");
    EXPECT_EQ(r.exeKind, c.kind) << c.what;
    EXPECT_EQ(FormatOf(r).puid, c.puid) << c.what;
    EXPECT_EQ(r.errorlevel, 200) << c.what;
    EXPECT_TRUE(r.exe) << c.what;
    EXPECT_EQ(Report(r, "A.EXE"), Report(plain, "A.EXE")) << c.what;
  }
  // The same from the file, as the scanner reads it.
  ScratchDir dir;
  EXPECT_EQ(FormatOf(Identify(dir.Write("PE.EXE", programs[0].bytes))).puid, "fmt/899");

  const struct {
    const char* file;
    Signature signature;
    std::string_view puid;
  } rars[] = {
      {"test_read_format_rar_unicode.rar", Signature::kRar20, "x-fmt/264"},           // 14 at 44
      {"test_read_format_rar_unbound_staticdata.rar", Signature::kRar29, "fmt/411"},  // 1D
      {"test_read_format_rar5_dirdata.rar", Signature::kRar50, "fmt/613"},
  };
  for (const auto& c : rars) {
    Result r =
        Identify(std::filesystem::path(ZARF_SOURCE_DIR "/tests/fixtures/libarchive/") / c.file);
    EXPECT_EQ(r.archive, Archive::kRar) << c.file;
    EXPECT_EQ(r.signature, c.signature) << c.file;
    EXPECT_EQ(FormatOf(r).puid, c.puid) << c.file;
  }
  // A RAR 1.5 header, whose first file needs 1.5: no version PRONOM has a record of.
  std::string rar15 = Slurp(ZARF_SOURCE_DIR "/tests/fixtures/libarchive/" +
                            std::string("test_read_format_rar_unicode.rar"));
  rar15[44] = 15;
  Result r15 = Identify(std::as_bytes(std::span(rar15.data(), rar15.size())), "A.RAR");
  EXPECT_EQ(r15.archive, Archive::kRar);
  EXPECT_EQ(FormatOf(r15).puid, "");
}

TEST(LibraryE2eTest, EmptyBytesAndAReaderWithoutReadsAreUnknown) {
  Result empty = Identify(std::span<const std::byte>(), "EMPTY.ZIP");
  EXPECT_EQ(empty.errorlevel, 200);
  EXPECT_EQ(empty.state, FileState::kRead);
  EXPECT_EQ(Report(empty, "EMPTY.ZIP").substr(0, 19), " Archiv \"EMPTY.ZIP\"");
  Reader nothing;
  nothing.size = 100;
  EXPECT_EQ(Identify(nothing, "X").errorlevel, 200);
}

}  // namespace
}  // namespace zarf::testing
