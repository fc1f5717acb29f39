// The members of ARC (SEA ARC 5.x) and PAK archives: 0x1A, a method byte, a 13-byte name, the
// packed size, DOS date and time, CRC-16 and (after method 1) the original size, then the data.
#include <memory>

#include "archives/members_internal.h"

namespace zarf::archives {
namespace {

using internal::Le16;
using internal::Le32;

constexpr std::size_t kNameBytes = 13;
constexpr std::size_t kOldHeader = 25;  // method 1: no original size
constexpr std::size_t kHeader = 29;

/// The decoder of a method, or nullptr for one not read here (PAK's 10 crushed and 11
/// distilled; 30, an ARC 6 directory).
internal::Decoder DecoderOf(std::uint8_t method) {
  switch (method) {
    case 1:
    case 2:
      return internal::Store;
    case 3:
      return UnRle90;
    case 4:
      return Unsqueeze;
    case 5:
      return UnCrunch5;
    case 6:
      return UnCrunch6;
    case 7:
      return UnCrunch7;
    case 8:
      return UnCrunch;
    case 9:
      return UnSquash;
    default:
      return nullptr;
  }
}

/// Methods of members (1 to 11, 30) and of ARC 6's information records (20 to 29), which are
/// skipped.
bool IsMember(std::uint8_t m) { return (m >= 1 && m <= 11) || m == 30; }
bool IsRecord(std::uint8_t m) { return m >= 20 && m <= 29; }

class ArcReader final : public internal::CheckedReader {
 public:
  explicit ArcReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<MemberHeader> Next() override {
    current_.reset();
    while (end_ == ListEnd::kNotYet) {
      const std::size_t left = bytes_.size() - pos_;
      if (left < 2) return Stop(ListEnd::kTruncated);
      if (bytes_[pos_] != 0x1A) return Stop(ListEnd::kDamaged);
      const std::uint8_t method = bytes_[pos_ + 1];
      if (method == 0) return Stop(ListEnd::kEnd);
      if (!IsMember(method) && !IsRecord(method)) return Stop(ListEnd::kDamaged);
      const std::size_t header = method == 1 ? kOldHeader : kHeader;
      if (left < header) return Stop(ListEnd::kTruncated);
      const std::uint32_t packed = Le32(bytes_, pos_ + 15);
      const std::size_t data = pos_ + header;
      // Each header moves the position forward by at least its own length.
      pos_ = packed > bytes_.size() - data ? bytes_.size() : data + packed;
      if (IsRecord(method)) continue;
      MemberHeader m;
      m.name = internal::Terminated(bytes_.subspan(data - header + 2, kNameBytes));
      m.packed = packed;
      m.size = method == 1 ? packed : Le32(bytes_, data - 4);
      m.offset = data;
      m.method = method;
      m.time = DosTimeToUnix(Le16(bytes_, data - header + 19), Le16(bytes_, data - header + 21));
      const internal::Decoder decoder = DecoderOf(method);
      m.supported = decoder != nullptr;
      current_ = Current{bytes_.subspan(data, pos_ - data), m.size,
                         Le16(bytes_, data - header + 23), decoder};
      return m;
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<MemberReader> OpenArc(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kOldHeader || bytes[0] != 0x1A) return nullptr;
  const std::uint8_t method = bytes[1];
  if (!IsMember(method) && !IsRecord(method)) return nullptr;
  const auto name = bytes.subspan(2, kNameBytes);
  if (name[0] == 0 || std::find(name.begin(), name.end(), 0) == name.end()) return nullptr;
  return std::make_unique<ArcReader>(bytes);
}

}  // namespace zarf::archives
