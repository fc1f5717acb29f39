// The banner descrambler.
#include "tools/zarf/descramble.h"

namespace zarf::internal {

ShortString<80> DescrambleKey;

namespace {
constexpr int kAlphabetFirst = 31;  // the alphabet is the codes 31 to 254
constexpr int kAlphabetSize = 224;
}  // namespace

ShortString<80> Descramble(std::string_view source) {
  ShortString<80> result;
  const std::size_t n = source.size() < result.capacity() ? source.size() : result.capacity();
  const std::size_t m = DescrambleKey.size();
  if (m == 0) return result;  // refused: there is no key to subtract
  for (std::size_t i = 1; i <= n; ++i) {
    int s = static_cast<unsigned char>(source[i - 1]);
    int k = DescrambleKey.ByteAt(i % m + 1);
    // The remainder takes the dividend's sign (truncating division); codes outside the
    // alphabet may therefore give codes outside it too. Only the low 8 bits are kept.
    int code = ((s - kAlphabetFirst) - (k - kAlphabetFirst) + kAlphabetSize) % kAlphabetSize +
               kAlphabetFirst;
    result.Append(static_cast<char>(code & 0xFF));
  }
  return result;
}

ShortString<> DescrambleConst(std::string_view scrambled) {
  DescrambleKey.Assign(BannerKey);
  return ShortString<>(Descramble(scrambled).view());
}

}  // namespace zarf::internal
