// Prints the exit code, the English type name and the report bytes ZARF gives for a file.
#include <cstdio>
#include <string>

#include <zarf/zarf.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  zarf::Result result = zarf::Identify(argv[1]);
  std::printf("%s %d %s\n", zarf::Version(), result.errorlevel,
              zarf::Text(result.typeName, zarf::Language::kEnglish).c_str());
  std::fwrite(result.report.data(), 1, result.report.size(), stdout);
  return 0;
}
