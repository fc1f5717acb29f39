// The usage screen: the banner line, then the list of archive types with their exit codes.
#include "tools/zarf/usage.h"

#include "common/exit_codes.h"
#include "common/format.h"
#include "platform/console.h"
#include "platform/process.h"

namespace zarf::internal {

ShortString<> VersionText;
ShortString<> CreditText;

namespace {

// Lines 2 to 21 of the screen; the trailing spaces keep the columns of the type list in line.
// Exit code 17 has no entry in the list, although the report gives it.
constexpr std::string_view kUsageLines[] = {
    "Mit ZARF werden anhand der Dateisignatur 48 verschiedene Archiv-",
    "typen identifiziert und es werden folgende Errorlevels ausgegeben.",
    "",
    "Aufruf:  ZARF ARCHIV",
    "",
    "  1) LZH        2) UC        3) ZIP      4) ARJ        5) RAR ",
    "  6) ARC        7) PAK       8) ZOO      9) SQWEZ     10) SQZ ",
    " 11) HAP       12) BSA      13) MDCD    14) ARC+      15) LIM ",
    " 16) ACB       18) PUTGET   19) MAR     20) JRC       21) HA  ",
    " 22) BS2       23) CRUSH    24) HYPER   25) UC-SFX    26) YAC ",
    " 27) QUARK     28) Quatum   29) DWC     30) AMG       31) SAR ",
    " 32) NULIB     33) PLL      34) X1      35) ARX       36) CHARC",
    " 37) X1-TGZ    38) ZIP-ZAR  39) AIN     40) GZIP      41) CPZ  ",
    " 42) LBR       43) PSA      44) JAR     45) RESOF     46) LZW",
    " 47) COMPRESS  48) SPL",
    "200) Unbekannt  210) Datei nicht gefunden     ",
    "",
    "ZARF erkennt auch Dateien die mit WWPACK Version 3.00 -3.03",
    "PKLITE: 1.12, 1.15 und 1.5. Tinyprog, LZEXE, EXEPACK, DIET, UCEXE",
    "komprimiert wurden. Hier wird nur eine INFO ausgegeben.",
};

}  // namespace

void ShowUsage() {
  const FormatArg args[] = {TextArg(VersionText), TextArg(CreditText)};
  ShortString<> banner;
  FormatText(banner, BannerPattern, args);
  // The console ignores LF, so the leading and trailing LF show nothing there.
  ConsoleWrite("\n                ");
  ConsoleWrite(banner);
  ConsoleWriteLine("\n");
  for (std::string_view line : kUsageLines) ConsoleWriteLine(line);
  ExitProgram(kExitUsage);
}

}  // namespace zarf::internal
