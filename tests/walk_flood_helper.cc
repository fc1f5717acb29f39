// A walk helper that floods its socket: for each container it is handed, rows without end of
// the walk's bounds (kRows of them), then the end; for the tests of the scanner's side.
#include <cstdint>
#include <string>

#include "platform/helper_posix.h"
#include "rows/row_wire.h"

namespace {

constexpr int kRows = 100'000;
// The request as the pool sends it: the file's size (8 bytes), its path's length (4), the path.
constexpr std::size_t kRequestHeader = 8 + 4;

}  // namespace

int main() {
  constexpr int socket = zarf::internal::kHelperSocket;
  for (;;) {
    unsigned char header[kRequestHeader];
    bool got = false;
    zarf::internal::ReceiveWithDescriptor(socket, header, sizeof header, got);
    if (!got) return 0;
    std::string path(std::uint32_t{header[8]} | std::uint32_t{header[9]} << 8 |
                         std::uint32_t{header[10]} << 16 | std::uint32_t{header[11]} << 24,
                     '\0');
    if (!zarf::internal::ReadExactly(socket, path.data(), path.size())) return 0;
    zarf::scan::Row row;
    row.container = {path};
    row.member = "FLOOD.TXT";
    std::string out;
    for (int i = 0; i < kRows; ++i) {
      zarf::scan::AppendRowFrame(row, out);
      if (out.size() < 64 * 1024) continue;
      if (!zarf::internal::SendAll(socket, out)) return 0;
      out.clear();
    }
    zarf::scan::AppendEndFrame(out);
    if (!zarf::internal::SendAll(socket, out)) return 0;
  }
}
