// Members per second of the ARJ and LZH readers over archives given on the command line, listed
// only and listed with every member read, in one process (no start-up).
//   dos_readers ROUNDS FILE...   (.arj/.a01 by the ARJ reader, anything else by the LZH one)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archives/arj.h"
#include "archives/lzh.h"

namespace {

std::vector<std::uint8_t> out(1 << 20);
std::size_t sink = 0;

template <typename Reader>
std::size_t Walk(Reader& reader, bool read) {
  std::size_t members = 0;
  while (const auto m = reader.Next()) {
    ++members;
    if (read) sink += reader.Read(out).bytes;
  }
  return members;
}

std::size_t WalkFile(const std::vector<std::uint8_t>& bytes, bool arj, bool read) {
  if (!arj) {
    zarf::dos::LzhReader reader(bytes);
    return Walk(reader, read);
  }
  const auto at = zarf::dos::FindArj(bytes);
  if (!at) return 0;
  zarf::dos::ArjReader reader(std::span<const std::uint8_t>(bytes).subspan(*at));
  return Walk(reader, read);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rounds = std::atoi(argv[1]);
  std::vector<std::pair<std::vector<std::uint8_t>, bool>> files;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string name = argv[i];
    const bool arj =
        name.ends_with(".arj") || name.ends_with(".a01") || name.find("/arj/") != std::string::npos;
    files.emplace_back(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), arj);
  }
  for (const bool read : {false, true}) {
    std::size_t members = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
      for (const auto& [bytes, arj] : files) members += WalkFile(bytes, arj, read);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: %zu members in %.3f s, %.0f members/s\n", read ? "list and read" : "list",
                members, took.count(), static_cast<double>(members) / took.count());
  }
  return sink == 0 ? 1 : 0;
}
