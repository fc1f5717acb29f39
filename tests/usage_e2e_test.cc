// End-to-end tests of the usage screen: exact bytes and exit code 0 for every argument count
// other than one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::RunZarf;

// The screen as it goes to a pipe: the banner line's stray LF bytes, CR LF line ends.
const std::string kUsageScreen =
    "\n                ZARF Version 1.0 - Archivtypen erkennen, Stand 21.12.2026\n\r\n"
    "Mit ZARF werden anhand der Dateisignatur 48 verschiedene Archiv-\r\n"
    "typen identifiziert und es werden folgende Errorlevels ausgegeben.\r\n"
    "\r\n"
    "Aufruf:  ZARF ARCHIV\r\n"
    "\r\n"
    "  1) LZH        2) UC        3) ZIP      4) ARJ        5) RAR \r\n"
    "  6) ARC        7) PAK       8) ZOO      9) SQWEZ     10) SQZ \r\n"
    " 11) HAP       12) BSA      13) MDCD    14) ARC+      15) LIM \r\n"
    " 16) ACB       18) PUTGET   19) MAR     20) JRC       21) HA  \r\n"
    " 22) BS2       23) CRUSH    24) HYPER   25) UC-SFX    26) YAC \r\n"
    " 27) QUARK     28) Quatum   29) DWC     30) AMG       31) SAR \r\n"
    " 32) NULIB     33) PLL      34) X1      35) ARX       36) CHARC\r\n"
    " 37) X1-TGZ    38) ZIP-ZAR  39) AIN     40) GZIP      41) CPZ  \r\n"
    " 42) LBR       43) PSA      44) JAR     45) RESOF     46) LZW\r\n"
    " 47) COMPRESS  48) SPL\r\n"
    "200) Unbekannt  210) Datei nicht gefunden     \r\n"
    "\r\n"
    "ZARF erkennt auch Dateien die mit WWPACK Version 3.00 -3.03\r\n"
    "PKLITE: 1.12, 1.15 und 1.5. Tinyprog, LZEXE, EXEPACK, DIET, UCEXE\r\n"
    "komprimiert wurden. Hier wird nur eine INFO ausgegeben.\r\n";

TEST(UsageE2eTest, AnyArgumentCountButOneShowsTheScreen) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {},
      {"/nonexistent/a", "/nonexistent/b"},
      {"a", "b", "c"},
      {"", ""},
  };
  for (const auto& args : argument_lists) {
    testing::RunResult r = RunZarf(args);
    EXPECT_EQ(r.out, kUsageScreen) << args.size() << " arguments";
    EXPECT_EQ(r.err, "") << args.size() << " arguments";
    EXPECT_EQ(r.exit_code, 0) << args.size() << " arguments";
  }
}

}  // namespace
}  // namespace zarf::internal
