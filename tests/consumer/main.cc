// Prints the exit code, the English type name, the PRONOM identifier with the bytes the verdict
// rests on, and the report bytes ZARF gives for a file.
#include <zarf/zarf.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  zarf::Result result = zarf::Identify(argv[1]);
  std::string type = zarf::TypeText(result, zarf::Language::kEnglish);
  std::string puid(zarf::FormatOf(result).puid);
  std::printf("%s %d %s %s", zarf::Version(), result.errorlevel, type.c_str(), puid.c_str());
  if (result.basis) {
    std::printf(" at %llu, %llu", static_cast<unsigned long long>(result.basis->offset),
                static_cast<unsigned long long>(result.basis->length));
  }
  std::printf("\n");
  std::string report = zarf::Report(result, argv[1]);  // the bytes `zarf FILE` writes
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
