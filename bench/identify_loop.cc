// The library in a loop over a list of files against the least a program must do for each
// (open, read the first 4 KiB, close), timed side by side in one process.
//
//   identify_loop identify|baseline|both ROUNDS FILE...
// "identify" and "baseline" run one loop each (for strace -c); "both" alternates them ROUNDS
// times and prints the best round of each and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zarf/zarf.h"

namespace {

int sink = 0;  // keeps the loops from being optimised away

void IdentifyAll(const std::vector<std::string>& files) {
  for (const std::string& f : files) sink += zarf::Identify(std::filesystem::path(f)).errorlevel;
}

void ReadAll(const std::vector<std::string>& files) {
  char buffer[4096];
  for (const std::string& f : files) {
    int fd = open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    sink += static_cast<int>(read(fd, buffer, sizeof buffer));
    close(fd);
  }
}

double Seconds(void (*loop)(const std::vector<std::string>&),
               const std::vector<std::string>& files) {
  auto start = std::chrono::steady_clock::now();
  loop(files);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s identify|baseline|both ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  int rounds = std::atoi(argv[2]);
  std::vector<std::string> files(argv + 3, argv + argc);
  if (mode == "identify") IdentifyAll(files);
  if (mode == "baseline") ReadAll(files);
  if (mode == "both") {
    double best_identify = 1e9, best_read = 1e9;
    for (int r = 0; r < rounds; ++r) {
      best_identify = std::min(best_identify, Seconds(IdentifyAll, files));
      best_read = std::min(best_read, Seconds(ReadAll, files));
    }
    std::printf(
        "files %zu, best of %d rounds: Identify %.1f us/file, open+read 4 KiB+close "
        "%.1f us/file, ratio %.2f (target at most 2)\n",
        files.size(), rounds, best_identify / files.size() * 1e6, best_read / files.size() * 1e6,
        best_identify / best_read);
  }
  return sink == -1;
}
