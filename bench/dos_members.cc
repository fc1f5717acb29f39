// The ARC and ZOO member readers over archives in memory: each round lists every member of
// every archive and decodes it into a 64 MiB bound. Prints members, rounds and seconds.
//   dos_members ROUNDS ARCHIVE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "archives/members.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const long rounds = std::atol(argv[1]);
  std::vector<std::vector<std::uint8_t>> archives;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    archives.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::uint8_t> out(64 << 20);
  long members = 0;
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < rounds; ++r) {
    for (const auto& bytes : archives) {
      auto reader = zarf::archives::OpenArc(bytes);
      if (!reader) reader = zarf::archives::OpenZoo(bytes);
      if (!reader) return 1;
      while (reader->Next()) {
        ++members;
        failed += reader->Read(out).status != zarf::archives::ReadStatus::kOk;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld members in %.3f s: %.0f members/s (%d not read whole)\n", members, seconds,
              static_cast<double>(members) / seconds, failed);
  return failed != 0;
}
