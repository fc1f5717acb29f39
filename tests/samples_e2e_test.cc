// End-to-end runs of the built binary on archives that real archivers made
// (tests/samples/make_samples.sh regenerates them; the archivers are not needed here).
#include <gtest/gtest.h>

#include <string>

#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::testing {
namespace {

struct SampleCase {
  const char* file;  // in tests/samples/
  const char* type_name;
  const char* hint;
  int exit_code;
};

// Beside each row the bytes that decide it.
constexpr SampleCase kSamples[] = {
    // 50 4B 03 04 at the start.
    {"zip_deflate.zip", "ZIP", "PKUNZIP.EXE", 3},
    {"zip_stored.zip", "ZIP", "PKUNZIP.EXE", 3},
    // 60 EA at the start: DOS and UNIX headers alike.
    {"arj_dos.arj", "ARJ", "ARJ.EXE", 4},
    {"arj_unix.arj", "ARJ", "ARJ.EXE", 4},
    // "-l" at byte 3 and "-" at byte 7 for every header level; the method letters after "-l"
    // (h0, h5, h6, h7) do not change the type.
    {"lha_lh0.lzh", "LZH", "LHA.EXE", 1},
    {"lha_lh5_level0.lzh", "LZH", "LHA.EXE", 1},
    {"lha_lh5_level1.lzh", "LZH", "LHA.EXE", 1},
    {"lha_lh6.lzh", "LZH", "LHA.EXE", 1},
    {"lha_lh7.lzh", "LZH", "LHA.EXE", 1},
    // No sample signature; the block walk sees 1A with method bytes 2 and 8 (or 9), then member
    // data that is no block header.
    {"crunched.arc", "Arc", "PAK.EXE", 6},
    {"squashed.arc", "Arc", "PAK.EXE", 6},
    {"stored.arc", "Arc", "PAK.EXE", 6},
    // A real ARC archive named PAK: the walk takes 29 bytes at a time, so the second record is
    // the stored member's data, which begins 1A 30 (method byte 48, within 10 to 71).
    {"arc_1a30.arc", "PAK", "PAK.EXE", 7},
    // 1F 8B 08 08 (a stored name) gives GZIP; 1F 8B 08 00 falls through to the X1 gzip row.
    {"gzip_name.gz", "GZIP", "GZIP.EXE", 40},
    {"gzip_noname.gz", "X1-TGZ", "X1.EXE", 37},
    // 1F 9D 90: compress with 16-bit codes in block mode shares the GZIP row.
    {"compress.Z", "GZIP", "GZIP.EXE", 40},
    // "SZDD" 88 F0 at the start.
    {"szdd.tx_", "COMPRESS", "EXPAND.EXE", 47},
};

TEST(SamplesE2eTest, EachRealArchiveIsNamedRightly) {
  for (const SampleCase& c : kSamples) {
    const std::string path = std::string(ZARF_SOURCE_DIR "/tests/samples/") + c.file;
    RunResult run = RunZarf({path});
    EXPECT_EQ(run.out, ReportLine(path, c.type_name, "", c.hint)) << c.file;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.file;
    EXPECT_EQ(run.err, "") << c.file;
  }
}

}  // namespace
}  // namespace zarf::testing
