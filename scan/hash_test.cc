// The digests against the published test vectors, the list of names, and the row of a file read
// in the hashing pass against the plain row.
#include "scan/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace zarf::scan {
namespace {

constexpr HashAlgorithm kAll[] = {HashAlgorithm::kMd5, HashAlgorithm::kSha1, HashAlgorithm::kSha256,
                                  HashAlgorithm::kSha512, HashAlgorithm::kCrc32};

std::vector<std::string> Digests(std::string_view text) {
  return HashBytes(kAll, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

TEST(HashTest, PublishedVectors) {
  EXPECT_EQ(Digests(""),
            (std::vector<std::string>{
                "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
                "00000000"}));
  EXPECT_EQ(Digests("abc"),
            (std::vector<std::string>{
                "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
                "352441c2"}));
  // Pieces of any size give the digest of the whole.
  const HashAlgorithm sha256[] = {HashAlgorithm::kSha256};
  Hasher pieces(sha256);
  for (char c : std::string("abc")) pieces.Update({reinterpret_cast<unsigned char*>(&c), 1});
  EXPECT_EQ(pieces.Finish(), std::vector<std::string>{Digests("abc")[2]});
  // A thread's digests start again from nothing, after one left unfinished too.
  {
    Hasher left(kAll);
    left.Update({reinterpret_cast<const unsigned char*>("xyz"), 3});
  }
  EXPECT_EQ(Digests("abc")[2], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashTest, NamesInTheirOrderEachOnce) {
  using enum HashAlgorithm;
  // The accepted lists show sorting and the dropping of a repeated name. The refused ones cover an
  // empty list, a trailing comma that leaves an empty name, wrong case, an added hyphen and a mere
  // prefix of a name.
  const struct {
    std::string_view list;
    std::optional<std::vector<HashAlgorithm>> named;
  } cases[] = {
      {"sha256", std::vector{kSha256}},
      {"crc32,md5,sha256,md5", std::vector{kMd5, kSha256, kCrc32}},
      {"sha512,sha1", std::vector{kSha1, kSha512}},
      {"", std::nullopt},
      {"sha256,", std::nullopt},
      {"SHA256", std::nullopt},
      {"sha-256", std::nullopt},
      {"crc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HashesNamed(c.list), c.named) << c.list;
}

// A file one read holds whole, and one of several reads: the row is the plain row's, with the
// digests of every byte.
TEST(HashTest, AHashedRowIsThePlainRowWithTheDigests) {
  testing::ScratchDir dir;
  const std::string small = dir.Write("a.arj", "\x60\xEA" + std::string(40, 'x'));
  std::string big_bytes = "PK\x03\x04" + std::string(3 << 20, 'z');
  big_bytes.back() = '!';
  const std::string big = dir.Write("b.zip", big_bytes);
  const std::string empty = dir.Write("c.txt", "");
  const HashAlgorithm crc[] = {HashAlgorithm::kCrc32};
  const struct {
    std::string path;
    std::string crc32;
  } cases[] = {
      {small, "3a47f4c3"},
      {big, "f2f31eda"},
      {empty, "00000000"},
  };
  for (const auto& c : cases) {
    internal::OpenedFile once = internal::OpenRegularFile(c.path);
    Row hashed = HashedFileRow(c.path, once, crc);
    internal::OpenedFile again = internal::OpenRegularFile(c.path);
    Row plain = FileRow(c.path, again);
    EXPECT_EQ(hashed.result, plain.result) << c.path;
    EXPECT_EQ(hashed.size, plain.size) << c.path;
    EXPECT_EQ(hashed.modified, plain.modified) << c.path;
    EXPECT_EQ(hashed.failure, plain.failure) << c.path;
    EXPECT_EQ(hashed.hashes, std::vector<std::string>{c.crc32}) << c.path;
  }
  // Not opened: no digests.
  internal::OpenedFile gone = internal::OpenRegularFile(dir.path() + "/gone");
  EXPECT_TRUE(HashedFileRow(dir.path() + "/gone", gone, crc).hashes.empty());
}

}  // namespace
}  // namespace zarf::scan
