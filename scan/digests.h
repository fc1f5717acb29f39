// The digest calls behind --hash (OpenSSL's libcrypto, zlib's crc32) as a table of plain
// functions, so that a program can have them linked in (zarf_scan_hash) or load them from a
// module of its own when a run asks for digests (zarf_scan_hash_loaded: zarf-scan, whose runs
// without --hash then never load libcrypto).
#ifndef ZARF_SCAN_DIGESTS_H_
#define ZARF_SCAN_DIGESTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarf::scan {

/// The longest digest the table makes (SHA-512).
inline constexpr std::size_t kMaxDigest = 64;

/// The table's layout; a module whose table says another is not used.
inline constexpr std::uint32_t kDigestTableVersion = 1;

/// The module of the loaded form, among the program's own files, and its one exported symbol:
/// a function without arguments that returns the table.
inline constexpr const char* kDigestModule = "zarf-digests.so";
inline constexpr const char* kDigestEntry = "zarf_digest_functions";

struct DigestFunctions {
  std::uint32_t version;
  /// A new state for the algorithm numbered `algorithm` (a HashAlgorithm's value); nullptr
  /// when it cannot be started.
  void* (*start)(unsigned algorithm);
  void (*update)(void* state, const unsigned char* bytes, std::size_t count);
  /// Writes the digest (at most kMaxDigest bytes) to `out` and frees the state: its length.
  std::size_t (*finish)(void* state, unsigned char* out);
  /// Frees a state that is not finished.
  void (*discard)(void* state);
};

/// This program's digest functions; in the loaded form the module is loaded at the first call.
/// nullptr, with the reason in `why` where given, when it cannot be loaded. Safe to call from
/// any number of threads at once.
const DigestFunctions* Digests(std::string* why = nullptr);

}  // namespace zarf::scan

#endif  // ZARF_SCAN_DIGESTS_H_
