// The member readers of the DOS archives (archives/) behind the walk's reader interface: ARC and
// PAK, ZOO, ARJ and LZH (over liblhasa), and the members of ZIP's old methods that libarchive
// lists but does not decode.
#ifndef ZARF_WALK_DOS_READERS_H_
#define ZARF_WALK_DOS_READERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "walk/member_reader.h"

namespace zarf::scan {

/// The most bytes a DOS member is decoded to (the walk's default maxMember): a member declared
/// larger gets a limit row. The decoders write into a buffer of the member's declared size.
inline constexpr std::uint64_t kMaxDosMember = std::uint64_t{64} << 20;

/// A reader of the archive in `input` (from input.start), or nullptr where it is none of that
/// format. A container behind a Reader is read into memory first (up to kMaxDosMember bytes).
/// Built without liblhasa (ZARF_HAVE_LHASA unset: the page's build), the LZH reader takes none.
/// Each is safe to call from several threads at once; each reader is used by one.
std::unique_ptr<MemberReader> OpenArcReader(const ContainerInput& input, bool& refused);
std::unique_ptr<MemberReader> OpenZooReader(const ContainerInput& input, bool& refused);
std::unique_ptr<MemberReader> OpenArjReader(const ContainerInput& input, bool& refused);
std::unique_ptr<MemberReader> OpenLzhReader(const ContainerInput& input, bool& refused);

/// The bytes of the ZIP member named `name` (as stored) in `zip`, of method 1 to 6 (shrink,
/// reduce, implode), found along its local headers from the one at `from` (then from the
/// first), decoded and checked against its CRC-32: kBytes with the member in `out` and `from`
/// moved past it, kUnsupported where it is not found so or not of those methods, else why not.
/// `declared` is its size as the directory states it. Members asked for in archive order cost
/// one pass along the headers together.
DataPiece DecodeOldZipMember(std::span<const std::byte> zip, std::string_view name,
                             std::uint64_t declared, std::size_t& from, std::string& out);

/// The members of an LZH archive by their place in its listing, decoded by liblhasa: for the
/// members of methods libarchive lists but does not decode. Asked for in archive order, the
/// listing is read once. Used by one thread at a time.
class LzhByPlace {
 public:
  explicit LzhByPlace(std::span<const std::byte> lzh);
  ~LzhByPlace();
  LzhByPlace(const LzhByPlace&) = delete;
  LzhByPlace& operator=(const LzhByPlace&) = delete;
  /// The member at `index` (0: the first header), checked against its CRC-16: kBytes with it in
  /// `out`, kUnsupported where liblhasa lists no member there of size `declared` or lacks its
  /// method too, else why not.
  DataPiece Decode(std::uint64_t index, std::uint64_t declared, std::string& out);

 private:
  struct Listing;
  std::unique_ptr<Listing> listing_;
};

/// The bytes of `input` from its start into `owned` where they are behind a Reader (up to
/// kMaxDosMember of them), as one span; nullopt where they cannot all be read.
std::optional<std::span<const std::byte>> ContainerBytes(const ContainerInput& input,
                                                         std::string& owned);

}  // namespace zarf::scan

#endif  // ZARF_WALK_DOS_READERS_H_
