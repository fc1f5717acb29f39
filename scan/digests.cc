// The digest functions linked in: OpenSSL's EVP digests and zlib's crc32.
#include "scan/digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>

#include "rows/row.h"

namespace zarf::scan {

namespace {

// A state: an EVP context, or the CRC-32 so far (context null).
struct State {
  EVP_MD_CTX* context = nullptr;
  uLong crc = 0;
};

const EVP_MD* Md(unsigned algorithm) {
  switch (static_cast<HashAlgorithm>(algorithm)) {
    case HashAlgorithm::kMd5:
      return EVP_md5();
    case HashAlgorithm::kSha1:
      return EVP_sha1();
    case HashAlgorithm::kSha256:
      return EVP_sha256();
    case HashAlgorithm::kSha512:
      return EVP_sha512();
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
  const EVP_MD* md = Md(algorithm);
  state->context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
  if (state->context == nullptr || EVP_DigestInit_ex(state->context, md, nullptr) != 1) {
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
  EVP_MD_CTX_free(state->context);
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
