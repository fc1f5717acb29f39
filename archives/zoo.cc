// The members of ZOO archives: a header with a tag and the first entry's offset, then directory
// entries chained by offsets, each pointing at its member's data.
#include <memory>

#include "archives/members_internal.h"

namespace zarf::archives {
namespace {

using internal::Le16;
using internal::Le32;

constexpr std::uint32_t kTag = 0xFDC4A7DC;
constexpr std::size_t kArchiveHeader = 34;
constexpr std::size_t kEntry = 51;      // an entry of type 1
constexpr std::size_t kLongEntry = 56;  // type 2: then the variable part

internal::Decoder DecoderOf(std::uint8_t method) {
  switch (method) {
    case 0:
      return internal::Store;
    case 1:
      return UnZooLzw;
    case 2:
      return UnLh5;
    default:
      return nullptr;
  }
}

class ZooReader final : public internal::CheckedReader {
 public:
  ZooReader(std::span<const std::uint8_t> bytes, std::size_t first) : bytes_(bytes), pos_(first) {}

  std::optional<MemberHeader> Next() override {
    current_.reset();
    while (end_ == ListEnd::kNotYet) {
      if (bytes_.size() - pos_ < kEntry) return Stop(ListEnd::kTruncated);
      const auto e = bytes_.subspan(pos_);
      if (Le32(e, 0) != kTag) return Stop(ListEnd::kDamaged);
      const std::uint32_t next = Le32(e, 6);
      if (next == 0) return Stop(ListEnd::kEnd);  // the chain's closing entry
      const std::uint8_t type = e[4];
      if (type == 2 && e.size() < kLongEntry) return Stop(ListEnd::kTruncated);
      const std::size_t here = pos_;
      // Entries go forward only: one that points back, or at itself, ends the listing.
      if (next <= here) {
        end_ = ListEnd::kLoop;
      } else {
        pos_ = next > bytes_.size() ? bytes_.size() : next;
      }
      if (e[30] != 0) continue;  // deleted
      MemberHeader m;
      m.method = e[5];
      m.offset = Le32(e, 10);
      m.time = DosTimeToUnix(Le16(e, 14), Le16(e, 16));
      m.size = Le32(e, 20);
      m.packed = Le32(e, 24);
      m.name = Name(e, type);
      const internal::Decoder decoder = DecoderOf(m.method);
      m.supported = decoder != nullptr;
      std::span<const std::uint8_t> data;
      if (m.offset < bytes_.size()) {
        data = bytes_.subspan(static_cast<std::size_t>(m.offset));
        data = data.first(std::min<std::size_t>(data.size(), static_cast<std::size_t>(m.packed)));
      }
      current_ = Current{data, m.size, Le16(e, 18), decoder};
      return m;
    }
    return std::nullopt;
  }

 private:
  /// The 8.3 name, or for an entry of type 2 its long name and directory where it has them.
  static std::string Name(std::span<const std::uint8_t> e, std::uint8_t type) {
    std::string name = internal::Terminated(e.subspan(38, 13));
    if (type != 2 || Le16(e, 51) < 2 || e.size() < kLongEntry + 2) return name;
    const std::size_t name_length = e[kLongEntry];
    const std::size_t dir_length = e[kLongEntry + 1];
    if (e.size() < kLongEntry + 2 + name_length + dir_length) return name;
    if (name_length > 0) name = internal::Terminated(e.subspan(kLongEntry + 2, name_length));
    if (dir_length > 0) {
      std::string dir = internal::Terminated(e.subspan(kLongEntry + 2 + name_length, dir_length));
      if (!dir.empty()) name = dir + (dir.back() == '/' ? "" : "/") + name;
    }
    return name;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
};

}  // namespace

std::unique_ptr<MemberReader> OpenZoo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kArchiveHeader || internal::Le32(bytes, 20) != kTag) return nullptr;
  const std::uint32_t first = internal::Le32(bytes, 24);
  if (first < kArchiveHeader || first >= bytes.size()) return nullptr;
  return std::make_unique<ZooReader>(bytes, first);
}

}  // namespace zarf::archives
