// The checksums a scan computes of each file's bytes, in the pass that reads them: MD5, SHA-1,
// SHA-256, SHA-512 (OpenSSL's libcrypto) and CRC-32 (zlib), through the digest functions of
// scan/digests.h. The collection core's own; the library never hashes. The names alone
// (HashName, HashesNamed) need neither library.
#ifndef ZARF_SCAN_HASH_H_
#define ZARF_SCAN_HASH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_posix.h"
#include "rows/row.h"
#include "scan/scan.h"

namespace zarf::scan {

/// The algorithms a list such as "sha256,md5" names, in the order above, each once; nullopt when
/// a name is none of them.
std::optional<std::vector<HashAlgorithm>> HashesNamed(std::string_view list);

/// Takes a file's bytes in order, piece by piece, and gives each algorithm's digest of them. One
/// belongs to one thread.
class Hasher {
 public:
  explicit Hasher(std::span<const HashAlgorithm> algorithms);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Update(std::span<const unsigned char> bytes);
  /// The digests in lowercase hex, one per algorithm in the constructor's order (CRC-32 as eight
  /// digits, most significant first). Ends the hasher.
  std::vector<std::string> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The digests of `bytes` by each of `algorithms`, as Hasher::Finish gives them.
std::vector<std::string> HashBytes(std::span<const HashAlgorithm> algorithms,
                                   std::span<const unsigned char> bytes);

/// FileRow's row, with the digests of the file's bytes by `algorithms` in `hashes`: the file is
/// read once from start to end in large reads, exactly the size its open saw, and classified
/// from those bytes (no byte is read twice). A read that fails, or a file that ends before that
/// size (cut short since its open: ENODATA), gives the row read-failed with the errno and no
/// digests. Safe to call from several threads at once.
Row HashedFileRow(std::string path, const internal::OpenedFile& file,
                  std::span<const HashAlgorithm> algorithms);

}  // namespace zarf::scan

#endif  // ZARF_SCAN_HASH_H_
