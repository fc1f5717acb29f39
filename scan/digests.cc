// The digest functions linked in: OpenSSL's EVP digests and zlib's crc32.
#include "scan/digests.h"

#include <openssl/evp.h>
#include <pthread.h>
#include <zlib.h>

#include <cstdlib>
#include <utility>

#include "rows/row.h"

namespace zarf::scan {

namespace {

// A state: an EVP context, or the CRC-32 so far (context null).
struct State {
  EVP_MD_CTX* context = nullptr;
  unsigned algorithm = 0;
  uLong crc = 0;
};

constexpr unsigned kEvpAlgorithms = 4;  // MD5, SHA-1, SHA-256, SHA-512

// Each thread keeps the context of its last digest of each algorithm for its next: started
// again in place it needs no allocation and no count taken on the shared digest, whose one
// counter the threads otherwise pass between them at every file. Freed when the thread ends.
using Kept = EVP_MD_CTX* [kEvpAlgorithms];

void FreeKept(void* opaque) {
  auto* kept = static_cast<Kept*>(opaque);
  for (EVP_MD_CTX* context : *kept) EVP_MD_CTX_free(context);
  std::free(kept);
}

// This thread's kept contexts; nullptr where there is no room for them.
Kept* ThreadKept() {
  static pthread_key_t key;
  static const bool have_key = pthread_key_create(&key, FreeKept) == 0;
  if (!have_key) return nullptr;
  auto* kept = static_cast<Kept*>(pthread_getspecific(key));
  if (kept == nullptr) {
    kept = static_cast<Kept*>(std::calloc(1, sizeof(Kept)));
    if (kept != nullptr && pthread_setspecific(key, kept) != 0) {
      std::free(kept);
      kept = nullptr;
    }
  }
  return kept;
}

// This thread's place for a kept context of `algorithm`; nullptr where there is none.
EVP_MD_CTX** KeptSlot(unsigned algorithm) {
  Kept* kept = algorithm < kEvpAlgorithms ? ThreadKept() : nullptr;
  return kept != nullptr ? &(*kept)[algorithm] : nullptr;
}

// Ends `context`, of `algorithm`: kept for the thread's next digest of it, or freed.
void PutBack(EVP_MD_CTX* context, unsigned algorithm) {
  EVP_MD_CTX** slot = KeptSlot(algorithm);
  if (slot != nullptr && *slot == nullptr) {
    *slot = context;
  } else {
    EVP_MD_CTX_free(context);
  }
}

// `name`'s digest, fetched from the provider once for the process (the one not fetched where that
// fails): one not fetched (EVP_sha256() and the like) is looked up again in the provider's store
// at each context's start, under its lock, which on all cores cost more than hashing a small file.
const EVP_MD* Fetched(const char* name, const EVP_MD* implicit) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : implicit;
}

const EVP_MD* Md(unsigned algorithm) {
  // Each fetched at its first use: a run's start pays for the algorithms it asks for alone.
  switch (static_cast<HashAlgorithm>(algorithm)) {
    case HashAlgorithm::kMd5: {
      static const EVP_MD* const md = Fetched("MD5", EVP_md5());
      return md;
    }
    case HashAlgorithm::kSha1: {
      static const EVP_MD* const md = Fetched("SHA1", EVP_sha1());
      return md;
    }
    case HashAlgorithm::kSha256: {
      static const EVP_MD* const md = Fetched("SHA256", EVP_sha256());
      return md;
    }
    case HashAlgorithm::kSha512: {
      static const EVP_MD* const md = Fetched("SHA512", EVP_sha512());
      return md;
    }
    case HashAlgorithm::kCrc32:
      break;
  }
  return nullptr;
}

// States are malloc'ed, so that the module needs no C++ library of its own.
void* Start(unsigned algorithm) {
  auto* state = static_cast<State*>(std::calloc(1, sizeof(State)));
  if (state == nullptr) return nullptr;
  if (static_cast<HashAlgorithm>(algorithm) == HashAlgorithm::kCrc32) {
    state->crc = crc32_z(0, nullptr, 0);
    return state;
  }
  state->algorithm = algorithm;
  // A kept context starts again with the digest it had.
  if (EVP_MD_CTX** slot = KeptSlot(algorithm); slot != nullptr && *slot != nullptr) {
    state->context = std::exchange(*slot, nullptr);
    if (EVP_DigestInit_ex2(state->context, nullptr, nullptr) == 1) return state;
    EVP_MD_CTX_free(state->context);
  }
  const EVP_MD* md = Md(algorithm);
  state->context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
  if (state->context == nullptr || EVP_DigestInit_ex2(state->context, md, nullptr) != 1) {
    EVP_MD_CTX_free(state->context);
    std::free(state);
    return nullptr;
  }
  return state;
}

void Update(void* opaque, const unsigned char* bytes, std::size_t count) {
  auto* state = static_cast<State*>(opaque);
  if (state->context != nullptr) {
    EVP_DigestUpdate(state->context, bytes, count);
  } else {
    state->crc = crc32_z(state->crc, bytes, count);
  }
}

void Discard(void* opaque) {
  auto* state = static_cast<State*>(opaque);
  if (state->context != nullptr) PutBack(state->context, state->algorithm);
  std::free(state);
}

std::size_t Finish(void* opaque, unsigned char* out) {
  auto* state = static_cast<State*>(opaque);
  std::size_t length = 4;
  if (state->context != nullptr) {
    unsigned int got = 0;
    EVP_DigestFinal_ex(state->context, out, &got);
    length = got;
  } else {
    // Most significant byte first, as the digest is written.
    const auto crc = static_cast<std::uint32_t>(state->crc);
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  }
  Discard(state);
  return length;
}

constexpr DigestFunctions kLinked = {kDigestTableVersion, Start, Update, Finish, Discard};

}  // namespace

const DigestFunctions* Digests(std::string* /*why*/) { return &kLinked; }

}  // namespace zarf::scan
