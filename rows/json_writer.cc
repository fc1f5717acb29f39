// The scanner's streaming JSON writer.
#include "rows/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/charset.h"
#include "common/terminal_name.h"

namespace zarf::scan {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes copied as they are, in each mode: beyond ASCII, in UTF-8 mode, all but the first
// bytes of the UTF-8 forms of the 8-bit controls (U+0080 to U+009F) and of the bidirectional
// ones (U+202A to U+202E, U+2066 to U+2069): a character that begins so is looked at whole.
constexpr std::array<bool, 256> PlainBytes(bool ascii) {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 256; ++c) {
    plain[c] =
        c != '"' && c != '\\' && c != 0x7F && (c < 0x80 || (!ascii && c != 0xC2 && c != 0xE2));
  }
  return plain;
}
constexpr std::array<bool, 256> kPlainUtf8 = PlainBytes(false);
constexpr std::array<bool, 256> kPlainAscii = PlainBytes(true);

// Whether one of the eight bytes of `word` needs a look of its own: a control below 20, '"', '\\',
// or 7F and above (DEL, and each byte beyond ASCII, which the tables then sort out). Each test is
// exact on whether some byte matches, though a borrow may mark a byte beside it.
constexpr bool AnyToLookAt(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return (((word - kOnes * 0x20) & ~word & kHigh) | zero_byte(word ^ (kOnes * '"')) |
          zero_byte(word ^ (kOnes * '\\')) | (((word + kOnes) | word) & kHigh)) != 0;
}

char* WriteEscape(char* to, std::uint32_t unit) {
  *to++ = '\\';
  *to++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *to++ = kHex[(unit >> shift) & 0xF];
  return to;
}

char* WriteBytes(char* to, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());  // an empty view may hold null
  return to + bytes.size();
}

}  // namespace

char* WriteJsonString(char* to, std::string_view text, JsonText mode) {
  const bool ascii = mode == JsonText::kAscii;
  const std::array<bool, 256>& plain = ascii ? kPlainAscii : kPlainUtf8;
  *to++ = '"';
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint64_t word = 0;
  // The common string of eight bytes or more, plain throughout, ends with its last eight bytes,
  // which may overlap those before: the rest of it costs one test, not one per byte.
  if (n >= sizeof word) {
    for (; i + sizeof word <= n; i += sizeof word) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if (AnyToLookAt(word)) break;
      std::memcpy(to + i, &word, sizeof word);
    }
    if (i + sizeof word > n) {
      std::memcpy(&word, text.data() + n - sizeof word, sizeof word);
      if (!AnyToLookAt(word)) {
        std::memcpy(to + n - sizeof word, &word, sizeof word);
        to[n] = '"';
        return to + n + 1;
      }
    }
    to += i;
  }
  // Plain bytes are copied as they are checked: eight at a time while they are all plain ASCII,
  // then byte by byte. The room the bound gives holds every store.
  while (i < n) {
    for (; i + sizeof word <= n; i += sizeof word, to += sizeof word) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if (AnyToLookAt(word)) break;
      std::memcpy(to, &word, sizeof word);
    }
    for (; i < n && plain[static_cast<unsigned char>(text[i])]; ++i) *to++ = text[i];
    if (i == n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    switch (c) {
      case '"':
        to = WriteBytes(to, "\\\"");
        break;
      case '\\':
        to = WriteBytes(to, "\\\\");
        break;
      case '\b':
        to = WriteBytes(to, "\\b");
        break;
      case '\t':
        to = WriteBytes(to, "\\t");
        break;
      case '\n':
        to = WriteBytes(to, "\\n");
        break;
      case '\f':
        to = WriteBytes(to, "\\f");
        break;
      case '\r':
        to = WriteBytes(to, "\\r");
        break;
      default:
        if (c < 0x80) {
          to = WriteEscape(to, c);  // the other controls below U+0020, and DEL
          break;
        }
        std::uint32_t cp = 0;
        length = internal::Utf8Sequence(text.substr(i), cp);
        if (length == 0) {  // cannot be: the texts are valid UTF-8; kept as they came
          length = 1;
          *to++ = text[i];
        } else if (cp > 0xFFFF) {  // only in ASCII mode: a surrogate pair
          cp -= 0x10000;
          to = WriteEscape(to, 0xD800 + (cp >> 10));
          to = WriteEscape(to, 0xDC00 + (cp & 0x3FF));
        } else if (ascii || internal::ActsAsControl(cp)) {
          to = WriteEscape(to, cp);
        } else {
          to = WriteBytes(to, text.substr(i, length));
        }
    }
    i += length;
  }
  *to++ = '"';
  return to;
}

void AppendJsonString(std::string& out, std::string_view text, JsonText mode) {
  const std::size_t at = out.size();
  out.resize(at + JsonStringBound(text.size()));
  out.resize(static_cast<std::size_t>(WriteJsonString(out.data() + at, text, mode) - out.data()));
}

char* WriteJsonInt(char* to, std::int64_t value) {
  // 19 digits and a sign always fit, so the conversion cannot fail.
  return std::to_chars(to, to + kJsonIntBound, value).ptr;
}

void AppendJsonEscape(std::string& out, std::uint32_t unit) {
  char escape[6];
  out.append(escape, WriteEscape(escape, unit));
}

void AppendJsonInt(std::string& out, std::int64_t value) {
  char digits[kJsonIntBound];
  out.append(digits, WriteJsonInt(digits, value));
}

void JsonWriter::Open(char bracket) {
  char* to = BeforeValue(1);
  *to++ = bracket;
  ++depth_;
  Wrote(to, false);
}

void JsonWriter::Close(char bracket) {
  if (out_.size() == end_) out_.resize(end_ + kJsonRoom);
  char* to = out_.data() + end_;
  *to++ = bracket;
  --depth_;
  Wrote(to);
}

void JsonWriter::Key(std::string_view key) {
  char* to = WriteJsonString(BeforeValue(JsonStringBound(key.size()) + 1), key, text_);
  *to++ = ':';
  Wrote(to, false);
}

void JsonWriter::Int(std::int64_t value) { Wrote(WriteJsonInt(BeforeValue(kJsonIntBound), value)); }

void JsonWriter::Bool(bool value) {
  const std::string_view text = value ? "true" : "false";
  Wrote(WriteBytes(BeforeValue(text.size()), text));
}

}  // namespace zarf::scan
