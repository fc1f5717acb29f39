// Writes the library's full Result for every file under the given paths and for a fixed set of
// variants of each (truncations at the window boundaries, byte flips, odd EXE header words, reads
// that fail), one line per case: two builds' dumps must be equal byte for byte.
// Usage: zarf_classify_dump [--flips N] PATH...   (PATH: a file or a folder, walked recursively)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zarf/zarf.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Line(const zarf::Result& r) {
  std::string s = std::to_string(r.errorlevel) + ' ' + std::to_string(int(r.archive)) + ' ' +
                  std::to_string(r.untyped) + std::to_string(r.exe) + std::to_string(r.sfx) + ' ' +
                  std::to_string(r.offset) + ' ';
  s += r.basis ? std::to_string(r.basis->offset) + '+' + std::to_string(r.basis->length) : "-";
  s += ' ' + std::to_string(int(r.signature)) + ' ' + std::to_string(int(r.exeKind)) + " [";
  for (const zarf::PackerFinding& f : r.packer) {
    s += std::to_string(int(f.packer)) + ':' + f.version.value_or("-") + ':' +
         std::to_string(f.markRemoved) + ',';
  }
  s += "] " + std::to_string(int(r.state)) + ' ' + std::to_string(r.error);
  return s;
}

// The bytes through a reader that fails every read touching [failFrom, failTo).
zarf::Result ThroughReader(const Bytes& bytes, const std::string& name, std::uint64_t failFrom,
                           std::uint64_t failTo) {
  zarf::Reader reader{
      bytes.size(),
      [&](std::uint64_t offset, void* buffer, std::size_t count, int& error) -> std::int64_t {
        if (offset < failTo && offset + count > failFrom) {
          error = 5;
          return -1;
        }
        if (offset >= bytes.size()) return 0;
        std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, n, static_cast<unsigned char*>(buffer));
        return static_cast<std::int64_t>(n);
      }};
  return zarf::Identify(reader, name);
}

void Emit(const std::string& label, const Bytes& bytes, const std::string& name) {
  zarf::Result memory = zarf::Identify(
      std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), name);
  std::printf("%s\t%s\n", label.c_str(), Line(memory).c_str());
  zarf::Result windowed = ThroughReader(bytes, name, UINT64_MAX, UINT64_MAX);
  if (!(windowed == memory)) std::printf("%s\tR %s\n", label.c_str(), Line(windowed).c_str());
}

std::uint32_t ImageStart(const Bytes& b) {
  if (b.size() < 6 || b[0] != 'M' || b[1] != 'Z') return 0;
  std::uint32_t last = b[2] | (b[3] << 8), pages = b[4] | (b[5] << 8);
  std::int64_t size =
      last == 0 ? std::int64_t{pages} * 512 : (std::int64_t{pages} - 1) * 512 + last;
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

void Variants(const std::filesystem::path& path, int flips, std::uint64_t& cases) {
  std::ifstream in(path, std::ios::binary);
  Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string name = path.string();
  auto emit = [&](const std::string& what, const Bytes& b, const std::string& n) {
    Emit(name + '\t' + what, b, n);
    ++cases;
  };
  std::printf("%s\tpath\t%s\n", name.c_str(), Line(zarf::Identify(path)).c_str());
  ++cases;
  emit("whole", whole, name);
  if (flips == 0) return;
  emit("arx", whole, "x.ARX");
  emit("cpz", whole, "x.CPZ");

  // Truncations at the boundaries that the sample, the EXE words, the windows and the trailer
  // test look at.
  std::vector<std::size_t> cuts = {0,   1,   2,    3,    5,    6,    7,    19,   20,
                                   21,  27,  28,   29,   33,   45,   64,   90,   254,
                                   255, 256, 4095, 4096, 4097, 8191, 8192, 8193, 12288};
  const std::size_t image = ImageStart(whole);
  for (std::size_t d : {0, 1, 2, 3, 19, 20, 21, 255, 256}) cuts.push_back(image + d);
  for (std::size_t d : {1, 2, 3, 14, 15}) cuts.push_back(whole.size() >= d ? whole.size() - d : 0);
  for (std::size_t cut : cuts) {
    if (cut >= whole.size()) continue;
    emit("cut" + std::to_string(cut), Bytes(whole.begin(), whole.begin() + long(cut)), name);
  }

  std::mt19937_64 random(std::hash<std::string>{}(name));
  auto below = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(random() % n); };
  for (int i = 0; i < flips && !whole.empty(); ++i) {
    Bytes b = whole;
    const int count = 1 + int(below(4));
    for (int k = 0; k < count; ++k) {
      // Mostly where the tests look: the start, behind the image, the end.
      std::size_t at;
      switch (below(4)) {
        case 0:
        case 1:
          at = below(std::min<std::size_t>(b.size(), 300));
          break;
        case 2:
          at = std::min(b.size() - 1, image + below(300));
          break;
        default:
          at = b.size() - 1 - below(std::min<std::size_t>(b.size(), 20));
      }
      b[at] = below(3) == 0 ? static_cast<unsigned char>(random()) : b[at] ^ (1u << below(8));
    }
    emit("flip" + std::to_string(i), b, name);
  }
  // EXE headers with odd page words and new-header places, over the file's own bytes.
  for (int i = 0; i < flips / 2 && whole.size() >= 64; ++i) {
    Bytes b = whole;
    b[0] = 'M';
    b[1] = 'Z';
    const std::size_t size = b.size();
    std::uint32_t words[] = {std::uint32_t(random()), std::uint32_t(1 + below(size / 512 + 2)),
                             std::uint32_t(below(0x100)), std::uint32_t(below(size + 8))};
    if (below(2)) words[0] = std::uint32_t(below(512));
    b[2] = static_cast<unsigned char>(words[0]);
    b[3] = static_cast<unsigned char>(words[0] >> 8);
    b[4] = static_cast<unsigned char>(words[1]);
    b[5] = static_cast<unsigned char>(words[1] >> 8);
    if (below(2)) b[0x18] = static_cast<unsigned char>(words[2]);
    if (below(2)) {
      b[0x3C] = static_cast<unsigned char>(words[3]);
      b[0x3D] = static_cast<unsigned char>(words[3] >> 8);
    }
    emit("exe" + std::to_string(i), b, name);
  }
  // Reads that fail: at the start, at the second window, behind the image, at the end.
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{4096}, std::uint64_t{image},
                           std::uint64_t{whole.size() > 3 ? whole.size() - 3 : 0}}) {
    std::printf("%s\tfail%llu\t%s\n", name.c_str(), static_cast<unsigned long long>(at),
                Line(ThroughReader(whole, name, at, at + 1)).c_str());
    ++cases;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int flips = 0;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--flips" && i + 1 < argc) {
      flips = std::atoi(argv[++i]);
      continue;
    }
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  std::uint64_t cases = 0;
  for (const auto& file : files) Variants(file, flips, cases);
  std::fprintf(stderr, "%zu files, %llu cases\n", files.size(),
               static_cast<unsigned long long>(cases));
}
