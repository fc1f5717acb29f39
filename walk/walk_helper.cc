// The walk helper's loop: it confines itself, then walks each container the socket hands it
// and sends its rows back. zarf-walk's whole work; the scanner's side is walk/walk_pool.cc.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <new>

#include "platform/helper_posix.h"
#include "platform/locale_posix.h"
#include "rows/row_wire.h"
#include "walk/walk_pool.h"
#include "walk/walk_protocol.h"

namespace zarf::scan {

namespace {

using namespace walk_protocol;

// Address space that a helper at its limit cannot map any more.
constexpr std::size_t kSpareAddressSpace = std::size_t{1} << 20;

// True while this helper walks. libarchive ends the process itself (exit(1), "Out of memory")
// where some of its allocations fail; the exit then says that the limit was reached, for the
// scanner to tell. The one process-wide state of the helper's own process.
std::atomic<bool> walking{false};

void ExitSayingWhy() {
  if (!walking.load()) return;
  // The failed allocation's errno is still there (libarchive's message went to /dev/null).
  if (errno == ENOMEM || !internal::AddressSpaceLeft(kSpareAddressSpace)) {
    std::_Exit(kExitOutOfMemory);
  }
}

}  // namespace

int RunWalkHelper(const std::vector<std::string_view>& args) {
  constexpr std::size_t kValues = 12;
  std::uint64_t values[kValues] = {};
  if (args.size() != kValues + 1 || args[0] != kWalkHelperArg) return 2;
  for (std::size_t i = 0; i < kValues; ++i) {
    std::string_view arg = args[i + 1];
    if (std::from_chars(arg.data(), arg.data() + arg.size(), values[i]).ec != std::errc()) {
      return 2;
    }
  }
  InsideOptions options;
  options.depth = static_cast<unsigned>(values[0]);
  options.maxMember = values[1];
  options.expansionCap = values[2];
  options.expansionRatio = values[3];
  options.maxHeldRows = values[4];
  options.maxMembers = values[10];
  options.maxRows = values[11];
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((values[9] >> bit & 1) != 0) options.hashes.push_back(static_cast<HashAlgorithm>(bit));
  }
  if (!options.hashes.empty()) {
    options.digest = [&options](std::span<const std::byte> bytes) {
      return HashBytes(options.hashes,
                       {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    };
    // The digests' first use loads what libcrypto needs while files may still be opened.
    options.digest({});
  }
  MemoryBudget budget(values[5]);
  const std::uint64_t seconds = values[7];
  internal::LoadUtf8Locale();  // before the helper may open no file
  if (!internal::ConfineHelper(static_cast<int>(values[8]), values[6], !kSanitized)) return 1;
  std::atexit(ExitSayingWhy);

  constexpr int socket = internal::kHelperSocket;
  std::string out;
  const RowSink sink = [&out](Row&& row) {
    AppendRowFrame(row, out);
    if (out.size() < kPiece) return true;
    bool sent = internal::SendAll(socket, out);
    out.clear();
    return sent;
  };
  for (;;) {
    unsigned char header[kRequestHeader];
    bool got = false;
    internal::OpenedFile file;
    file.fd = internal::ReceiveWithDescriptor(socket, header, sizeof header, got);
    if (!got) return 0;  // the scanner is done
    file.kind = internal::PathKind::kRegular;
    file.size = static_cast<std::int64_t>(GetNumber(header, 8));
    std::string path(GetNumber(header + 8, 4), '\0');
    if (!internal::ReadExactly(socket, path.data(), path.size())) return 0;
    internal::LimitCpuFromNow(seconds);
    out.clear();
    walking = true;
    try {
      WalkInside(file, path, options, budget, sink);
      walking = false;
    } catch (const std::bad_alloc&) {
      // Out of address space where the walk itself allocates: the rows so far go, then this
      // helper ends (what was allocated may not all have been given back) saying why.
      internal::SendAll(socket, out);
      return kExitOutOfMemory;
    }
    AppendEndFrame(out);
    if (!internal::SendAll(socket, out)) return 0;
  }
}

}  // namespace zarf::scan
