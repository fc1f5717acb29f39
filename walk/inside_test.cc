// The walk inside containers, over fixtures that real archivers make at test time. Each
// member's row is checked against the built zarf run on the member as another tool extracts
// it, under the same name.
#include "walk/inside.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"

namespace zarf::scan {
namespace {

namespace fs = std::filesystem;
using zarf::testing::RunResult;
using zarf::testing::RunZarf;
using zarf::testing::ScratchDir;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const std::string kSamples = ZARF_SOURCE_DIR "/tests/samples/";

// Runs `command` in `dir` with the shell; true when it exits with 0 (or with up to `ok`).
bool Sh(const std::string& dir, const std::string& command, int ok = 0) {
  int status = std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) <= ok;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Copy(const std::string& sample, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(kSamples + sample, to, fs::copy_options::overwrite_existing);
}

// arj_dos.arj with the CRC-32 of each of its headers broken: zarf still names it ARJ (4), but
// the ARJ reader finds no archive in it, so it stays one member where a test needs a file of a
// DOS type that is no container.
std::string ArjNotEntered() {
  std::string arj = ReadAll(kSamples + "arj_dos.arj");
  for (std::size_t at = 0; (at = arj.find("\x60\xEA", at)) != std::string::npos; at += 2) {
    const std::size_t size =
        static_cast<unsigned char>(arj[at + 2]) | static_cast<unsigned char>(arj[at + 3]) << 8;
    if (size > 0 && size <= 2600 && at + 4 + size < arj.size()) arj[at + 4 + size] ^= '\xFF';
  }
  return arj;
}

void CopyArjNotEntered(const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  std::ofstream(to, std::ios::binary) << ArjNotEntered();
}

std::vector<Row> Walk(const std::string& path, InsideOptions options = {},
                      std::uint64_t budgetBytes = kGiB) {
  MemoryBudget budget(budgetBytes);
  std::vector<Row> rows = WalkInside(path, options, budget);
  EXPECT_EQ(budget.left(), budgetBytes) << path << ": the walk gave all memory back";
  return rows;
}

std::vector<std::string> Paths(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& row : rows) paths.push_back(row.path);
  return paths;
}

const Row* Find(const std::vector<Row>& rows, const std::string& path) {
  for (const Row& row : rows)
    if (row.path == path) return &row;
  return nullptr;
}

// Extracts `file` into `dir` with a tool that is not libarchive, chosen by the name.
bool Extract(const std::string& file, const std::string& dir) {
  fs::create_directories(dir);
  std::string name = fs::path(file).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  const std::string q = "'" + file + "'";
  if (name.ends_with(".iso")) {
    return Sh(dir, "xorriso -osirrox on -indev " + q + " -extract / .");
  }
  if (name.ends_with(".zip") || name.ends_with(".exe")) {
    return Sh(dir, "unzip -qq -o " + q, 1);  // 1: a self-extractor's leading bytes
  }
  if (name.ends_with(".lzh")) return Sh(dir, "lha -xqw=. " + q);
  if (name.ends_with(".tgz")) return Sh(dir, "tar -xzf " + q);
  if (name.ends_with(".tar")) return Sh(dir, "tar -xf " + q);
  if (name.ends_with(".7z")) return Sh(dir, "7z x -y " + q);
  if (name.ends_with(".arc") || name.ends_with(".arj")) return Sh(dir, "unar -q -D -o . " + q);
  return false;
}

// The regular files under `dir`, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).string());
  }
  return files;
}

// For every row without an error: the member, extracted by another tool (nested containers
// from the extracted outer one), is given to the built zarf under the member's path; its
// report and exit code are the row's. Every entered container's files all have rows.
void ExpectExact(const std::vector<Row>& rows, const ScratchDir& scratch) {
  std::map<std::vector<std::string>, std::string> dirs;  // container chain -> extracted into
  std::map<std::vector<std::string>, std::set<std::string>> members;
  for (const Row& row : rows) {
    ASSERT_FALSE(row.container.empty()) << row.path;
    members[row.container].insert(row.member);
    for (std::size_t depth = 1; depth <= row.container.size(); ++depth) {
      std::vector<std::string> chain(row.container.begin(), row.container.begin() + depth);
      if (dirs.count(chain)) continue;
      std::string file =
          depth == 1 ? chain[0] : dirs.at({chain.begin(), chain.end() - 1}) + "/" + chain.back();
      std::string dir = scratch.path() + "/x" + std::to_string(dirs.size());
      ASSERT_TRUE(Extract(file, dir)) << "extracting " << file;
      dirs[chain] = dir;
    }
    if (row.failure != RowError::kNone) continue;
    RunResult run = RunZarf({row.member}, {"env", "-C", dirs.at(row.container)});
    EXPECT_EQ(Report(row.result, row.member), run.out) << row.path;
    EXPECT_EQ(row.result.errorlevel, run.exit_code) << row.path;
    EXPECT_EQ(row.path.substr(row.path.size() - row.member.size()), row.member) << row.path;
  }
  for (const auto& [chain, dir] : dirs) {
    EXPECT_EQ(members[chain], FilesUnder(dir)) << "the members of " << chain.back();
  }
}

// The disc image of a shareware CD: archives of each family in folders, a self-extracting ZIP
// (a DOS stub with a ZIP behind it, offsets fixed by zip -A) and a text.
std::string MakeIso(const ScratchDir& scratch) {
  std::string tree = scratch.path() + "/tree";
  CopyArjNotEntered(tree + "/DOS/UTIL/ARJ241.ARJ");
  Copy("zip_deflate.zip", tree + "/DOS/PKZ204G.ZIP");
  Copy("lha_lh5_level1.lzh", tree + "/LHA213.LZH");
  std::string stub = ReadAll(ZARF_SOURCE_DIR "/tests/fuzz/corpus/report_fuzzer/seed-sfx-zip");
  std::ofstream(tree + "/SFX.EXE", std::ios::binary) << stub.substr(0, 96);  // the image
  std::ofstream(tree + "/README.TXT") << "Dies ist eine CD.\n";
  EXPECT_TRUE(Sh(tree,
                 "zip -q -X s.zip DOS/PKZ204G.ZIP LHA213.LZH && cat s.zip >> SFX.EXE && "
                 "rm s.zip && zip -q -A SFX.EXE"));
  EXPECT_TRUE(Sh(scratch.path(), "genisoimage -quiet -R -J -o CD.ISO tree"));
  fs::remove_all(tree);
  return scratch.path() + "/CD.ISO";
}

TEST(InsideTest, DiscImageWithArchivesAndSelfExtractor) {
  ZARF_REQUIRE_TOOLS("genisoimage", "xorriso", "zip", "unzip", "lha");
  ScratchDir scratch;
  std::string iso = MakeIso(scratch);
  std::vector<Row> rows = Walk(iso);
  struct Want {
    std::string member;
    int errorlevel;
    bool exe;
  };
  const Want wants[] = {
      {"DOS/UTIL/ARJ241.ARJ", 4, false}, {"DOS/PKZ204G.ZIP", 3, false},
      {"LHA213.LZH", 1, false},          {"SFX.EXE", 3, true},
      {"README.TXT", 200, false},        {"SFX.EXE//LHA213.LZH", 1, false},
  };
  for (const Want& want : wants) {
    const Row* row = Find(rows, iso + "//" + want.member);
    ASSERT_NE(row, nullptr) << want.member;
    EXPECT_EQ(row->result.errorlevel, want.errorlevel) << want.member;
    EXPECT_EQ(row->result.exe, want.exe) << want.member;
    EXPECT_EQ(row->failure, RowError::kNone) << want.member;
  }
  const Row* nested = Find(rows, iso + "//SFX.EXE//DOS/PKZ204G.ZIP");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->container, (std::vector<std::string>{iso, "SFX.EXE"}));
  EXPECT_EQ(nested->member, "DOS/PKZ204G.ZIP");
  ExpectExact(rows, scratch);
}

TEST(InsideTest, ZipHoldingTarGzHoldingArc) {
  ZARF_REQUIRE_TOOLS("zip", "unzip", "tar", "gzip", "lha", "unar");
  ScratchDir scratch;
  Copy("crunched.arc", scratch.path() + "/in/ARC521.ARC");
  Copy("lha_lh6.lzh", scratch.path() + "/in/LH6.LZH");
  ASSERT_TRUE(Sh(scratch.path() + "/in", "tar -czf ../BBS.TGZ ARC521.ARC LH6.LZH"));
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X FILES.ZIP BBS.TGZ && rm -r in BBS.TGZ"));
  std::string zip = scratch.path() + "/FILES.ZIP";
  std::vector<Row> rows = Walk(zip);
  const std::string tgz = zip + "//BBS.TGZ";
  EXPECT_EQ(Paths(rows),
            (std::vector<std::string>{tgz, tgz + "//ARC521.ARC", tgz + "//ARC521.ARC//leer.txt",
                                      tgz + "//ARC521.ARC//liesmich.txt", tgz + "//LH6.LZH",
                                      tgz + "//LH6.LZH//liesmich.txt"}));
  const Row* arc = Find(rows, zip + "//BBS.TGZ//ARC521.ARC");
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->result.errorlevel, 6);
  EXPECT_EQ(arc->container, (std::vector<std::string>{zip, "BBS.TGZ"}));
  ExpectExact(rows, scratch);
  // Above the in-memory size, the tar.gz is entered as a stream, with the same rows.
  InsideOptions small;
  small.maxMember = 100;
  std::vector<Row> streamed = Walk(zip, small);
  // The ARC, read as a stream too, is not entered: the DOS readers read from memory.
  std::erase_if(rows, [](const Row& row) { return row.container.back() == "ARC521.ARC"; });
  ASSERT_EQ(Paths(streamed), Paths(rows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(streamed[i].result, rows[i].result) << rows[i].path;
  }
}

TEST(InsideTest, SevenZip) {
  ZARF_REQUIRE_TOOLS("7z", "unzip", "unar");
  ScratchDir scratch;
  Copy("arj_unix.arj", scratch.path() + "/in/A.ARJ");
  Copy("zip_stored.zip", scratch.path() + "/in/SUB/Z.ZIP");
  ASSERT_TRUE(Sh(scratch.path() + "/in", "7z a -bd ../SET.7z A.ARJ SUB/Z.ZIP"));
  fs::remove_all(scratch.path() + "/in");
  std::string archive = scratch.path() + "/SET.7z";
  std::vector<Row> rows = Walk(archive);
  ASSERT_NE(Find(rows, archive + "//A.ARJ"), nullptr);
  EXPECT_EQ(Find(rows, archive + "//A.ARJ")->result.errorlevel, 4);
  ASSERT_NE(Find(rows, archive + "//SUB/Z.ZIP"), nullptr);
  EXPECT_EQ(Find(rows, archive + "//SUB/Z.ZIP")->result.errorlevel, 3);
  ExpectExact(rows, scratch);
}

// A file compressed alone is its one member, named without the compressor's suffix.
TEST(InsideTest, CompressedAloneIsItsOneMember) {
  ZARF_REQUIRE_TOOLS("gzip", "bzip2", "xz", "zstd");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/FOO.ARJ");
  for (std::string tool : {"gzip", "bzip2", "xz", "zstd"}) {
    ASSERT_TRUE(Sh(scratch.path(), tool + " -k -f -q FOO.ARJ"));
  }
  for (std::string suffix : {".gz", ".bz2", ".xz", ".zst"}) {
    std::string path = scratch.path() + "/FOO.ARJ" + suffix;
    std::vector<Row> rows = Walk(path);
    ASSERT_EQ(rows.size(), 1u) << suffix;
    EXPECT_EQ(rows[0].path, path + "//FOO.ARJ") << suffix;
    EXPECT_EQ(rows[0].member, "FOO.ARJ") << suffix;
    EXPECT_EQ(rows[0].result.errorlevel, 4) << suffix;
    RunResult run = RunZarf({"FOO.ARJ"}, {"env", "-C", scratch.path()});
    EXPECT_EQ(Report(rows[0].result, rows[0].member), run.out) << suffix;
  }
  // Compressed alone and empty inside: one member all the same, with no bytes.
  ASSERT_TRUE(Sh(scratch.path(), "sh -c 'gzip < /dev/null > NOTHING.gz'"));
  std::vector<Row> empty = Walk(scratch.path() + "/NOTHING.gz");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].member, "NOTHING");
  EXPECT_EQ(empty[0].failure, RowError::kNone);
  EXPECT_EQ(empty[0].result, Identify(std::span<const std::byte>(), "NOTHING"));
  // The samples of the gzip and compress types hold one member each.
  for (std::string sample : {"gzip_name.gz", "compress.Z"}) {
    std::vector<Row> rows = Walk(kSamples + sample);
    ASSERT_EQ(rows.size(), 1u) << sample;
    EXPECT_EQ(rows[0].member, sample.substr(0, sample.find('.'))) << sample;
  }
}

// Files that no reader takes, or that libarchive takes only as themselves, are no containers.
TEST(InsideTest, NoContainers) {
  ScratchDir scratch;
  EXPECT_TRUE(Walk(kSamples + "szdd.tx_").empty());
  EXPECT_TRUE(Walk(scratch.Write("NOT.ARJ", ArjNotEntered())).empty());
  EXPECT_TRUE(Walk(scratch.Write("EMPTY", "")).empty());
  EXPECT_TRUE(Walk(scratch.Write("TEXT.TXT", "just words\n")).empty());
  EXPECT_TRUE(Walk(scratch.path() + "/MISSING.ZIP").empty());
  EXPECT_TRUE(Walk(scratch.path()).empty()) << "a directory";
}

TEST(InsideTest, MembersInArchiveOrderAndOnlyRegularFiles) {
  ZARF_REQUIRE_TOOLS("tar");
  ScratchDir scratch;
  Copy("zip_stored.zip", scratch.path() + "/in/Z/A.ZIP");
  CopyArjNotEntered(scratch.path() + "/in/M.ARJ");
  Copy("lha_lh0.lzh", scratch.path() + "/in/B.LZH");
  ASSERT_TRUE(Sh(scratch.path() + "/in",
                 "ln -s M.ARJ LINK && mkdir EMPTY && "
                 "tar -cf ../SET.TAR M.ARJ LINK EMPTY Z/A.ZIP B.LZH"));
  std::string tar = scratch.path() + "/SET.TAR";
  InsideOptions flat;
  flat.depth = 1;
  // The containers past the depth get a row that says their members were not walked.
  EXPECT_EQ(Paths(Walk(tar, flat)),
            (std::vector<std::string>{tar + "//M.ARJ", tar + "//Z/A.ZIP", tar + "//Z/A.ZIP//",
                                      tar + "//B.LZH", tar + "//B.LZH//"}));
}

// A hard link has its target's bytes under its own name, in an image and in a tar (where it
// has neither data nor a file type of its own).
TEST(InsideTest, HardLinks) {
  ZARF_REQUIRE_TOOLS("genisoimage", "xorriso", "tar");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/in/A.ARJ");
  Copy("zip_stored.zip", scratch.path() + "/in/Z.ZIP");
  ASSERT_TRUE(Sh(scratch.path() + "/in",
                 "ln A.ARJ B.ARJ && ln Z.ZIP Y.ARX && "
                 "tar -cf ../LINKS.TAR A.ARJ B.ARJ Z.ZIP Y.ARX"));
  ASSERT_TRUE(Sh(scratch.path(), "genisoimage -quiet -R -o LINKS.ISO in && rm -r in"));
  for (std::string name : {"LINKS.TAR", "LINKS.ISO"}) {
    std::string path = scratch.path() + "/" + name;
    InsideOptions flat;
    flat.depth = 1;
    std::vector<Row> rows = Walk(path, flat);
    // The two ZIPs' rows for their members, not walked past the depth.
    EXPECT_EQ(std::erase_if(rows, [](const Row& row) { return row.member.empty(); }), 2u);
    ASSERT_EQ(rows.size(), 4u) << name;
    for (const Row& row : rows) {
      EXPECT_EQ(row.failure, RowError::kNone) << row.path;
      EXPECT_EQ(row.result.errorlevel, row.member.ends_with(".ARJ") ? 4 : 3) << row.path;
    }
    ExpectExact(rows, scratch);
  }
}

// A file behind a reader (the browser page's) gives the rows of the file by path: an image, a 7z
// (its directory at the end: seeks) and a tar of hard links (read again from the start), with
// reads that end anywhere.
TEST(InsideTest, ReaderGivesTheRowsOfThePath) {
  ZARF_REQUIRE_TOOLS("genisoimage", "zip", "7z", "tar");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/in/A.ARJ");
  Copy("zip_stored.zip", scratch.path() + "/in/SUB/Z.ZIP");
  ASSERT_TRUE(Sh(scratch.path() + "/in",
                 "7z a -bd ../SET.7z A.ARJ SUB/Z.ZIP && ln A.ARJ B.ARJ && "
                 "tar -cf ../LINKS.TAR A.ARJ B.ARJ SUB/Z.ZIP"));
  for (const std::string& path :
       {MakeIso(scratch), scratch.path() + "/SET.7z", scratch.path() + "/LINKS.TAR"}) {
    const std::string bytes = ReadAll(path);
    Reader reader;
    reader.size = bytes.size();
    reader.readAt = [&bytes](std::uint64_t offset, void* buffer, std::size_t count,
                             int&) -> std::int64_t {
      std::size_t got = std::min({count, std::size_t{1000}, bytes.size() - offset});
      std::copy_n(bytes.data() + offset, got, static_cast<char*>(buffer));
      return static_cast<std::int64_t>(got);
    };
    MemoryBudget budget(kGiB);
    std::vector<Row> rows = WalkInside(reader, path, {}, budget);
    std::vector<Row> expected = Walk(path);
    ASSERT_GT(expected.size(), 2u) << path;
    ASSERT_EQ(Paths(rows), Paths(expected)) << path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].result, expected[i].result) << rows[i].path;
      EXPECT_EQ(rows[i].failure, expected[i].failure) << rows[i].path;
    }
    EXPECT_EQ(budget.left(), kGiB) << path;
  }
}

// Stored names are bytes: the UTF-8 form where libarchive has one, else the bytes as they are.
TEST(InsideTest, MemberNamesKeepTheirBytes) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  const std::string oem =
      "\x81"
      "BER.ARJ";  // code page 437 ü, no UTF-8 flag
  const std::string utf8 =
      "\xC3\x9C"
      "ber.arj";
  CopyArjNotEntered(scratch.path() + "/" + oem);
  CopyArjNotEntered(scratch.path() + "/" + utf8);
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X NAMES.ZIP '" + oem + "' '" + utf8 + "'"));
  std::vector<Row> rows = Walk(scratch.path() + "/NAMES.ZIP");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].member, oem);
  EXPECT_EQ(rows[1].member, utf8);
  for (const Row& row : rows) {
    EXPECT_EQ(row.result.errorlevel, 4) << row.member;
    RunResult run = RunZarf({row.member}, {"env", "-C", scratch.path()});
    EXPECT_EQ(Report(row.result, row.member), run.out) << row.member;
  }
}

// Names beyond ASCII arrive whole in every format that stores them as characters (UTF-8 in a
// ZIP, a CAB or a Rock Ridge image, UTF-16 in 7z and Joliet), whatever the process's locale
// (the tests run in the C locale), and the process's locale stays as it was.
TEST(InsideTest, NonAsciiNamesWholeInAnyLocale) {
  ZARF_REQUIRE_TOOLS("zip", "7z", "genisoimage", "gcab");
  ScratchDir scratch;
  const std::string name =
      "\xC3\xBC"
      "ber.arj";  // über.arj
  CopyArjNotEntered(scratch.path() + "/in/" + name);
  const std::string in = scratch.path() + "/in";
  ASSERT_TRUE(Sh(in, "zip -q -X ../U.ZIP '" + name + "'"));
  ASSERT_TRUE(Sh(in, "7z a -bso0 ../U.7Z '" + name + "'"));
  // The names given are UTF-8 whatever the locale genisoimage finds (it takes Latin-1 in C).
  ASSERT_TRUE(Sh(scratch.path(), "genisoimage -quiet -input-charset utf-8 -J -o JOLIET.ISO in"));
  ASSERT_TRUE(Sh(scratch.path(), "genisoimage -quiet -R -o ROCK.ISO in"));
  ASSERT_TRUE(Sh(in, "gcab -c ../U.CAB '" + name + "'"));
  const std::string before = setlocale(LC_ALL, nullptr);
  for (std::string file : {"U.ZIP", "U.7Z", "JOLIET.ISO", "ROCK.ISO", "U.CAB"}) {
    std::vector<Row> rows = Walk(scratch.path() + "/" + file);
    ASSERT_EQ(rows.size(), 1u) << file;
    EXPECT_EQ(rows[0].member, name) << file;
    EXPECT_EQ(rows[0].result.errorlevel, 4) << file;
  }
  EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

// Members that libarchive cannot decode get a row that says so with their declared size, and
// the walk goes on.
TEST(InsideTest, UndecodableMembersAreUnsupported) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  Copy("arj_dos.arj", scratch.path() + "/A.ARJ");
  Copy("zip_deflate.zip", scratch.path() + "/B.ZIP");
  ASSERT_TRUE(Sh(scratch.path(),
                 "zip -q -0 -X STORED.ZIP A.ARJ B.ZIP && "
                 "zip -q -X -P secret LOCKED.ZIP A.ARJ"));
  // The first member's method made "tokenize" (7), which no reader decodes, in its local and
  // its central header.
  std::string zip = ReadAll(scratch.path() + "/STORED.ZIP");
  std::size_t eocd = zip.rfind("PK\x05\x06");
  ASSERT_NE(eocd, std::string::npos);
  std::size_t central =
      static_cast<unsigned char>(zip[eocd + 16]) | static_cast<unsigned char>(zip[eocd + 17]) << 8;
  ASSERT_EQ(zip.compare(0, 4, "PK\x03\x04"), 0);
  ASSERT_EQ(zip.compare(central, 4, "PK\x01\x02"), 0);
  zip[8] = zip[central + 10] = 7;
  std::string tokenized = scratch.Write("TOKENIZE.ZIP", zip);

  // An LZH of two members whose first is made -lh2- and -lh3- (which liblhasa lists but does
  // not decode), its header's checksum fixed.
  std::vector<std::string> archives = {tokenized};
  // Each first member's declared size: A.ARJ's, and the one in the LZH header (at 11).
  const std::string lh5 = ReadAll(kSamples + "lha_lh5_level1.lzh");
  std::int64_t lzhSize = 0;
  for (int i = 3; i >= 0; --i) lzhSize = lzhSize << 8 | static_cast<unsigned char>(lh5[11 + i]);
  const auto arjSize = static_cast<std::int64_t>(ReadAll(kSamples + "arj_dos.arj").size());
  const std::int64_t sizes[] = {arjSize, lzhSize, lzhSize};
  for (std::string method : {"lh2", "lh3"}) {
    std::string lzh = ReadAll(kSamples + "lha_lh5_level1.lzh");
    ASSERT_EQ(lzh.compare(2, 5, "-lh5-"), 0);
    lzh.replace(3, 3, method);
    unsigned sum = 0;
    const std::size_t headerEnd = 2u + static_cast<unsigned char>(lzh[0]);  // size, sum, header
    for (std::size_t i = 2; i < headerEnd; ++i) {
      sum += static_cast<unsigned char>(lzh[i]);
    }
    lzh[1] = static_cast<char>(sum);
    archives.push_back(scratch.Write(method + ".LZH", lzh));
  }
  const std::pair<std::string, int> seconds[] = {
      {"B.ZIP", 3}, {"kurz.txt", 200}, {"kurz.txt", 200}};
  for (std::size_t i = 0; i < archives.size(); ++i) {
    std::vector<Row> rows = Walk(archives[i]);
    ASSERT_GE(rows.size(), 2u) << archives[i];
    EXPECT_EQ(rows[0].failure, RowError::kUnsupported) << archives[i];
    EXPECT_EQ(rows[0].size, sizes[i]) << archives[i];
    EXPECT_EQ(rows[1].member, seconds[i].first) << archives[i];
    EXPECT_EQ(rows[1].failure, RowError::kNone) << archives[i];
    EXPECT_EQ(rows[1].result.errorlevel, seconds[i].second) << archives[i];
  }

  std::vector<Row> rows = Walk(scratch.path() + "/LOCKED.ZIP");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].failure, RowError::kUnsupported);
  EXPECT_EQ(rows[0].size, arjSize);
}

// A self-extractor's archive is entered where zarf found it (Result::offset), also behind a
// load image too long for the reader to look past on its own (an LZH 1.1 MB in), read from the
// file and from memory (as a member), with the same rows.
TEST(InsideTest, SfxEnteredAtItsOffset) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  std::string image = ReadAll(ZARF_SOURCE_DIR "/tests/fuzz/corpus/report_fuzzer/seed-sfx-zip");
  image.resize(1'100'096, '\0');
  // The MZ header's image length: bytes in the last page, then pages.
  const std::size_t pages = (image.size() + 511) / 512;
  image[2] = static_cast<char>(image.size() % 512 & 0xFF);
  image[3] = static_cast<char>(image.size() % 512 >> 8);
  image[4] = static_cast<char>(pages & 0xFF);
  image[5] = static_cast<char>(pages >> 8);
  const std::string sfx = scratch.Write("LH.EXE", image + ReadAll(kSamples + "lha_lh6.lzh"));
  ASSERT_TRUE(zarf::Identify(sfx).sfx);
  ASSERT_EQ(zarf::Identify(sfx).offset, image.size());

  std::vector<Row> rows = Walk(sfx);
  ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(Paths(rows));
  EXPECT_EQ(rows[0].member, "liesmich.txt");
  EXPECT_EQ(rows[0].failure, RowError::kNone);

  ASSERT_TRUE(Sh(scratch.path(), "zip -q -0 -X OUTER.ZIP LH.EXE"));
  std::vector<Row> nested = Walk(scratch.path() + "/OUTER.ZIP");
  ASSERT_EQ(nested.size(), 2u) << ::testing::PrintToString(Paths(nested));
  const std::vector<std::string> chain{scratch.path() + "/OUTER.ZIP", "LH.EXE"};
  EXPECT_EQ(nested[1].container, chain);
  EXPECT_EQ(nested[1].member, "liesmich.txt");
}

// A truncated image: what was readable has exact rows, then one row with the error.
TEST(InsideTest, BrokenDiscImage) {
  ZARF_REQUIRE_TOOLS("genisoimage", "xorriso", "zip", "unzip", "lha");
  ScratchDir scratch;
  std::string iso = ReadAll(MakeIso(scratch));
  // Cut in the directory records, and in the data of a member.
  std::size_t arj = iso.find(ArjNotEntered());
  ASSERT_NE(arj, std::string::npos);
  for (std::size_t cut : {std::size_t{60000}, arj + 100}) {
    std::string path = scratch.Write("CUT.ISO", iso.substr(0, cut));
    std::vector<Row> rows = Walk(path);
    ASSERT_FALSE(rows.empty()) << cut;
    EXPECT_EQ(rows.back().failure, RowError::kReadFailed) << cut;
    EXPECT_EQ(rows.back().member, cut == arj + 100 ? "DOS/UTIL/ARJ241.ARJ" : "") << cut;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      EXPECT_EQ(rows[i].failure, RowError::kNone) << cut << ": " << rows[i].path;
    }
  }
}

// Nested containers are entered down to the depth.
TEST(InsideTest, DepthOfNesting) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/A.ARJ");
  ASSERT_TRUE(Sh(scratch.path(),
                 "zip -q -X L4.ZIP A.ARJ && zip -q -X L3.ZIP L4.ZIP && "
                 "zip -q -X L2.ZIP L3.ZIP && zip -q -X L1.ZIP L2.ZIP"));
  const std::string top = scratch.path() + "/L1.ZIP";
  const std::vector<std::string> all = {top + "//L2.ZIP", top + "//L2.ZIP//L3.ZIP",
                                        top + "//L2.ZIP//L3.ZIP//L4.ZIP",
                                        top + "//L2.ZIP//L3.ZIP//L4.ZIP//A.ARJ"};
  // The deepest container reached, when the depth stops the walk, gets a limit row: its path
  // and "//", no member. A.ARJ is no container: at depth 4 and more, none.
  for (unsigned depth : {1u, 2u, 3u, 4u, 9u}) {
    InsideOptions options;
    options.depth = depth;
    std::vector<std::string> want(all.begin(), all.begin() + std::min<std::size_t>(depth, 4));
    if (depth < 4) want.push_back(want.back() + "//");
    std::vector<Row> rows = Walk(top, options);
    EXPECT_EQ(Paths(rows), want) << "depth " << depth;
    if (depth < 4) {
      EXPECT_EQ(rows.back().failure, RowError::kLimit);
      EXPECT_EQ(rows.back().member, "");
      EXPECT_EQ(rows.back().container.back(), fs::path(all[depth - 1]).filename());
    }
  }
  EXPECT_EQ(Paths(Walk(top)).size(), 4u) << "three levels by default, and the limit row";
}

// Members above the in-memory size are classified in one pass, with the same answers, and
// entered as a stream where their format needs no seeking (a self-extracting ZIP does); a
// budget that cannot hold a member sends it the same way.
TEST(InsideTest, LargeMembersInOnePass) {
  ZARF_REQUIRE_TOOLS("genisoimage", "zip");
  ScratchDir scratch;
  std::string iso = MakeIso(scratch);
  std::vector<Row> streamable;
  for (Row& row : Walk(iso)) {
    if (row.container.size() == 1 || row.container[1] != "SFX.EXE") streamable.push_back(row);
  }
  InsideOptions small;
  small.maxMember = 100;
  std::vector<Row> rows = Walk(iso, small);
  ASSERT_EQ(Paths(rows), Paths(streamable));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].result, streamable[i].result) << rows[i].path;
    EXPECT_EQ(rows[i].result.errorlevel, streamable[i].result.errorlevel) << rows[i].path;
    EXPECT_EQ(rows[i].failure, RowError::kNone) << rows[i].path;
    EXPECT_EQ(rows[i].container, streamable[i].container) << rows[i].path;
  }
  // A member of 2 MiB: held in memory under a large budget, in one pass under 400 KiB, and
  // a limit row when not even the pass fits.
  std::string big = std::string(2 << 20, 'x') + "EXE corrupted$";
  std::ofstream(scratch.path() + "/BIG.BIN", std::ios::binary) << "MZ" << big;
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X BIG.ZIP BIG.BIN"));
  std::string zip = scratch.path() + "/BIG.ZIP";
  Result want = Identify(fs::path(scratch.path() + "/BIG.BIN"));
  for (std::uint64_t budget : {kGiB, std::uint64_t{400} * 1024}) {
    std::vector<Row> rows = Walk(zip, {}, budget);
    ASSERT_EQ(rows.size(), 1u) << budget;
    EXPECT_EQ(rows[0].failure, RowError::kNone) << budget;
    EXPECT_EQ(rows[0].result.packer, want.packer) << budget;
    EXPECT_EQ(rows[0].result.errorlevel, want.errorlevel) << budget;
  }
  rows = Walk(zip, {}, 64 * 1024);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].failure, RowError::kLimit);
}

// Compressions stacked are peeled one per level, as zarf sees the file decompressed once (a
// gzip of a gzip holds a gzip), whether the member is held or read as a stream, and past
// libarchive's own bound of 25 filters at once.
TEST(InsideTest, StackedCompressionOneLayerPerLevel) {
  ZARF_REQUIRE_TOOLS("gzip", "tar");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/FOO.ARJ");
  ASSERT_TRUE(Sh(scratch.path(),
                 "gzip -k FOO.ARJ && gzip -c FOO.ARJ.gz > FOO.ARJ.gz.gz && "
                 "tar -czf T.TGZ FOO.ARJ && sh -c 'gzip -c T.TGZ > T.TGZ.gz'"));
  const std::string twice = scratch.path() + "/FOO.ARJ.gz.gz";
  for (std::uint64_t maxMember : {std::uint64_t{64} << 20, std::uint64_t{10}}) {
    InsideOptions options;
    options.maxMember = maxMember;  // 10: FOO.ARJ.gz entered as a stream
    std::vector<Row> rows = Walk(twice, options);
    ASSERT_EQ(Paths(rows),
              (std::vector<std::string>{twice + "//FOO.ARJ.gz", twice + "//FOO.ARJ.gz//FOO.ARJ"}))
        << maxMember;
    RunResult once = RunZarf({"FOO.ARJ.gz"}, {"env", "-C", scratch.path()});
    EXPECT_EQ(Report(rows[0].result, rows[0].member), once.out) << maxMember;
    EXPECT_EQ(rows[0].result.errorlevel, once.exit_code) << maxMember;
    EXPECT_EQ(rows[1].result.errorlevel, 4) << maxMember;
  }
  const std::string tgz = scratch.path() + "/T.TGZ.gz";
  EXPECT_EQ(Paths(Walk(tgz)),
            (std::vector<std::string>{tgz + "//T.TGZ", tgz + "//T.TGZ//FOO.ARJ"}));
  // 25 layers over FOO.ARJ: a row for each under a depth that reaches it, and the limit row for
  // the deepest reached under one that does not.
  ASSERT_TRUE(Sh(scratch.path(),
                 "cp FOO.ARJ L && for i in $(seq 25); do gzip -n L && mv L.gz L; "
                 "done && mv L L.gz"));
  const std::string layers = scratch.path() + "/L.gz";
  InsideOptions deep;
  deep.depth = 64;
  std::vector<Row> rows = Walk(layers, deep);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows.back().container.size(), 25u);
  EXPECT_EQ(rows.back().result.errorlevel, 4);
  for (const Row& row : rows) EXPECT_EQ(row.failure, RowError::kNone) << row.path;
  rows = Walk(layers);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().failure, RowError::kLimit);
  EXPECT_EQ(rows.back().container.size(), 4u);
}

// A file whose reads all fail is no container, whatever the walk tries on it (each filter
// alone, to find a stack that libarchive gave up on): no row, nothing that breaks.
TEST(InsideTest, ReaderThatNeverReadsIsNoContainer) {
  Reader reader;
  reader.size = 4096;
  reader.readAt = [](std::uint64_t, void*, std::size_t, int& error) -> std::int64_t {
    error = EIO;
    return -1;
  };
  MemoryBudget budget(kGiB);
  EXPECT_TRUE(WalkInside(reader, "FAILS.BIN", {}, budget).empty());
  EXPECT_EQ(budget.left(), kGiB);
}

// Stored ZIPs nested in each other, the fourth holding 700 KiB of zeros: a member that the
// budget cannot hold beside those above it is entered as a stream, and every member has its
// row, with its answer or, where the budget ran out further on, the limit error.
TEST(InsideTest, MembersTheBudgetCannotHoldAreEnteredAsAStream) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/A.ARJ");
  std::ofstream(scratch.path() + "/ZEROS", std::ios::binary) << std::string(700 << 10, '\0');
  ASSERT_TRUE(Sh(scratch.path(),
                 "zip -q -X -0 L5.ZIP A.ARJ && zip -q -X -0 L4.ZIP L5.ZIP ZEROS "
                 "&& for i in 3 2 1; do zip -q -X -0 L$i.ZIP L$((i+1)).ZIP; done"));
  const std::string top = scratch.path() + "/L1.ZIP";
  InsideOptions options;
  options.depth = 9;
  const std::vector<Row> held = Walk(top, options);
  ASSERT_EQ(held.size(), 6u);  // L2 to L5, A.ARJ in L5, ZEROS in L4
  // L2 and L3 held whole, L4 read as a stream beside them, and room left for L5.
  const std::uint64_t budget = fs::file_size(scratch.path() + "/L2.ZIP") +
                               fs::file_size(scratch.path() + "/L3.ZIP") + (480 << 10);
  const std::vector<Row> rows = Walk(top, options, budget);
  ASSERT_EQ(Paths(rows), Paths(held));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].failure == RowError::kLimit) continue;
    EXPECT_EQ(rows[i].failure, RowError::kNone) << rows[i].path;
    EXPECT_EQ(rows[i].result, held[i].result) << rows[i].path;
  }
  EXPECT_EQ(rows[4].failure, RowError::kNone) << "A.ARJ, in L5 in L4";
}

// The rows behind a member entered as a stream wait for its own row, which comes first: past
// maxHeldRows of them the walk ends with the limit row at that member's place.
TEST(InsideTest, RowsWaitingBehindAStreamAreBounded) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/A.ARJ");
  Copy("lha_lh7.lzh", scratch.path() + "/B.LZH");
  ASSERT_TRUE(
      Sh(scratch.path(), "zip -q -X -0 INNER.ZIP A.ARJ B.LZH && zip -q -X -0 OUTER.ZIP INNER.ZIP"));
  const std::string outer = scratch.path() + "/OUTER.ZIP";
  InsideOptions stream;
  stream.maxMember = 100;  // INNER.ZIP is entered as a stream
  std::vector<Row> rows = Walk(outer, stream);
  ASSERT_EQ(Paths(rows),
            (std::vector<std::string>{outer + "//INNER.ZIP", outer + "//INNER.ZIP//A.ARJ",
                                      outer + "//INNER.ZIP//B.LZH",
                                      outer + "//INNER.ZIP//B.LZH//liesmich.txt"}));
  for (const Row& row : rows) EXPECT_EQ(row.failure, RowError::kNone) << row.path;
  stream.maxHeldRows = 1;
  rows = Walk(outer, stream);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].path, outer + "//INNER.ZIP");
  EXPECT_EQ(rows[0].failure, RowError::kLimit);
  EXPECT_LE(rows.size(), 3u) << "the walk ended at the first row held";
}

// A small file that expands far past the limits (1 GiB of one letter in bzip2, 786 bytes) ends its
// walk with a limit row, and holds little memory meanwhile: the walk runs again in a child
// under an address-space limit far below the expanded size.
constexpr const char* kBomb = ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve more address space than the limit
#else
constexpr bool kSanitized = false;
#endif

// In the child of a death test: the walk under a 512 MiB address-space limit; exits with 0
// when it ends with the limit row.
void WalkUnderAddressLimit(const InsideOptions& options) {
  rlimit limit{std::uint64_t{512} << 20, std::uint64_t{512} << 20};
  if (!kSanitized) setrlimit(RLIMIT_AS, &limit);
  MemoryBudget budget(kGiB);
  std::vector<Row> rows = WalkInside(kBomb, options, budget);
  std::_Exit(rows.size() == 1 && rows[0].failure == RowError::kLimit ? 0 : 1);
}

TEST(InsideTest, ExpansionLimit) {
  struct Case {
    const char* label;
    InsideOptions options;
  };
  InsideOptions byCap;  // the ratio lifted, the cap lowered: the one pass reads up to the cap
  byCap.expansionRatio = std::uint64_t{1} << 40;
  byCap.expansionCap = std::uint64_t{200} << 20;
  const Case cases[] = {{"1000 times the file's size", {}}, {"a cap of 200 MiB", byCap}};
  for (const Case& c : cases) {
    std::vector<Row> rows = Walk(kBomb, c.options);
    ASSERT_EQ(rows.size(), 1u) << c.label;
    EXPECT_EQ(rows[0].member, "BOMB.BIN") << c.label;
    EXPECT_EQ(rows[0].failure, RowError::kLimit) << c.label;
    EXPECT_EXIT(WalkUnderAddressLimit(c.options), ::testing::ExitedWithCode(0), "") << c.label;
  }
}

// Archives of libarchive's test suite on which its reader runs away: each costs its container
// a few rows. On rar5_dirdata the header after a folder fails again and again, reading nothing
// more; the container ends with one read-failed row (the sink stops a walk that would not end).
TEST(InsideTest, ReadersThatRunAwayCostAFewRows) {
  const std::string dir = ZARF_SOURCE_DIR "/tests/fixtures/libarchive/";
  struct Case {
    std::string file;
    std::vector<std::string> rows;  // path and error
  };
  const Case cases[] = {
      {"test_read_format_rar5_dirdata.rar", {"//read-failed"}},
      {"test_read_format_rar_unbound_staticdata.rar", {"//poc_b76.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows;
    MemoryBudget budget(kGiB);
    WalkInside(internal::OpenRegularFile(dir + c.file), c.file, {}, budget, [&rows](Row&& row) {
      rows.push_back(row.path.substr(row.container[0].size()) +
                     std::string(RowErrorCode(row.failure)));
      return rows.size() < 1000;
    });
    EXPECT_EQ(rows, c.rows) << c.file;
  }
}

// The entries of one container and the rows of one file are bounded: the row past either bound
// is a limit row (no member) in its place, and the walk of the file ends there.
TEST(InsideTest, MembersAndRowsAreBounded) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/A.ARJ");
  Copy("lha_lh7.lzh", scratch.path() + "/B.LZH");
  Copy("zip_deflate.zip", scratch.path() + "/C.ZIP");
  ASSERT_TRUE(
      Sh(scratch.path(), "zip -q -X IN.ZIP A.ARJ B.LZH && zip -q -X OUT.ZIP IN.ZIP C.ZIP A.ARJ"));
  const std::string top = scratch.path() + "/OUT.ZIP";
  const std::vector<std::string> all = Paths(Walk(top));
  ASSERT_EQ(all.size(), 8u);  // IN.ZIP, its two members, B.LZH's text, C.ZIP and its two, A.ARJ
  struct Case {
    const char* label;
    std::uint64_t maxMembers;
    std::uint64_t maxRows;
    std::uint64_t maxMember;        // 100: IN.ZIP and C.ZIP are entered as streams
    std::vector<std::string> rows;  // after OUT.ZIP//, with their errors
  };
  const Case cases[] = {
      {"each bound just met", 3, 8, 64 << 20, {}},
      {"two members of three",
       2,
       99,
       64 << 20,
       {"IN.ZIP", "IN.ZIP//A.ARJ", "IN.ZIP//B.LZH", "IN.ZIP//B.LZH//liesmich.txt", "C.ZIP",
        "C.ZIP//liesmich.txt", "C.ZIP//kurz.txt", " limit"}},
      {"one member of two", 1, 99, 64 << 20, {"IN.ZIP", "IN.ZIP//A.ARJ", "IN.ZIP// limit"}},
      {"three rows",
       9,
       3,
       64 << 20,
       {"IN.ZIP", "IN.ZIP//A.ARJ", "IN.ZIP//B.LZH", "IN.ZIP//B.LZH// limit"}},
      // The row of a member entered as a stream comes once its members' have: it still comes.
      {"one row behind streams",
       9,
       1,
       100,
       {"IN.ZIP limit", "IN.ZIP//A.ARJ", "IN.ZIP//B.LZH limit", "IN.ZIP//B.LZH// limit"}},
  };
  for (const Case& c : cases) {
    InsideOptions options;
    options.maxMembers = c.maxMembers;
    options.maxRows = c.maxRows;
    options.maxMember = c.maxMember;
    std::vector<std::string> rows;
    for (const Row& row : Walk(top, options)) {
      std::string error(RowErrorCode(row.failure));
      rows.push_back(row.path.substr(top.size() + 2) + (error.empty() ? "" : " " + error));
    }
    std::vector<std::string> want = c.rows;
    if (want.empty()) {
      for (const std::string& path : all) want.push_back(path.substr(top.size() + 2));
    }
    EXPECT_EQ(rows, want) << c.label;
  }
}

// An xz of 64 bytes whose block asks for a 1.5 GiB dictionary ("hello world\n" inside).
const unsigned char kHugeDictionaryXz[] = {
    0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x01, 0x69, 0x22, 0xde, 0x36, 0x02, 0x00, 0x21, 0x01,
    0x25, 0x00, 0x00, 0x00, 0x3b, 0x78, 0x7b, 0x41, 0x01, 0x00, 0x0b, 0x68, 0x65, 0x6c, 0x6c, 0x6f,
    0x20, 0x77, 0x6f, 0x72, 0x6c, 0x64, 0x0a, 0x00, 0x2d, 0x3b, 0x08, 0xaf, 0x00, 0x01, 0x20, 0x0c,
    0xa2, 0xdd, 0xb4, 0xbc, 0x90, 0x42, 0x99, 0x0d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x59, 0x5a};

// In the child of a death test: the walk of `bytes` (named `path`, nested in a ZIP when
// `zipped`) under a 512 MiB address-space limit; exits with 0 when its rows are `want`.
void WalkUnderAddressLimit(const std::string& bytes, const std::string& path,
                           const std::vector<std::pair<std::string, RowError>>& want) {
  rlimit limit{std::uint64_t{512} << 20, std::uint64_t{512} << 20};
  setrlimit(RLIMIT_AS, &limit);
  MemoryBudget budget(std::uint64_t{64} << 20);
  std::vector<std::pair<std::string, RowError>> got;
  for (const Row& row : WalkInside(std::as_bytes(std::span(bytes)), path, {}, budget)) {
    got.emplace_back(row.path, row.failure);
  }
  std::_Exit(got == want ? 0 : 1);
}

// A decoder that cannot allocate what its input asks for (under the address-space limit of a
// walk's helper) leaves a limit row, where the member or the container would be: the container
// itself when its reader cannot open, the member when its data cannot be decoded.
TEST(InsideTest, AllocationRefusedIsALimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  const std::string xz(reinterpret_cast<const char*>(kHugeDictionaryXz), sizeof kHugeDictionaryXz);
  std::ofstream(scratch.path() + "/DICT.XZ", std::ios::binary) << xz;
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X -0 DICT.ZIP DICT.XZ"));
  // Without the limit, the one member.
  std::vector<Row> rows = Walk(scratch.path() + "/DICT.XZ");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].member, "DICT");
  EXPECT_EQ(rows[0].size, 12);
  EXPECT_EXIT(WalkUnderAddressLimit(xz, "DICT.XZ", {{"DICT.XZ//", RowError::kLimit}}),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(WalkUnderAddressLimit(ReadAll(scratch.path() + "/DICT.ZIP"), "DICT.ZIP",
                                    {{"DICT.ZIP//DICT.XZ", RowError::kNone},
                                     {"DICT.ZIP//DICT.XZ//", RowError::kLimit}}),
              ::testing::ExitedWithCode(0), "");
}

// Walks on many threads at once share one budget (the tsan preset runs this under
// ThreadSanitizer): each gives the answer of a walk alone, and the budget ends whole.
TEST(InsideThreadTest, ManyWalksShareOneBudget) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  CopyArjNotEntered(scratch.path() + "/A.ARJ");
  Copy("lha_lh7.lzh", scratch.path() + "/B.LZH");
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X IN.ZIP A.ARJ B.LZH && zip -q -X OUT.ZIP IN.ZIP"));
  const std::string zip = scratch.path() + "/OUT.ZIP";
  const std::vector<std::string> alone = Paths(Walk(zip));
  ASSERT_EQ(alone.size(), 4u);  // IN.ZIP, its two members, the text in the LZH
  MemoryBudget budget(kGiB);
  InsideOptions options;
  options.maxMember = 200;  // the larger members through the one pass
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (auto& paths : seen) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) paths = Paths(WalkInside(zip, {}, budget));
      WalkInside(zip, options, budget);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& paths : seen) EXPECT_EQ(paths, alone);
  EXPECT_EQ(budget.left(), kGiB);
}

}  // namespace
}  // namespace zarf::scan
