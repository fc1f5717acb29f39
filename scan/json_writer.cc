// The scanner's streaming JSON writer.
#include "scan/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/charset.h"
#include "common/terminal_name.h"

namespace zarf::scan {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes copied as they are, in each mode: beyond ASCII, in UTF-8 mode, all but the lead bytes
// of the controls' forms (C2 for the 8-bit controls, E2 for the bidirectional ones).
constexpr std::array<bool, 256> PlainBytes(bool ascii) {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 256; ++c) {
    plain[c] = c != '"' && c != '\\' && c != 0x7F &&
               (c < 0x80 || (!ascii && c != 0xC2 && c != 0xE2));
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

void AppendEscape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, JsonText mode) {
  const bool ascii = mode == JsonText::kAscii;
  const std::array<bool, 256>& plain = ascii ? kPlainAscii : kPlainUtf8;
  std::size_t i = 0;
  // Eight bytes at a time while they are all plain ASCII, then byte by byte.
  for (std::uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (AnyToLookAt(word)) break;
  }
  while (i < text.size() && plain[static_cast<unsigned char>(text[i])]) ++i;
  if (i == text.size()) {
    // Most strings (keys, names, texts) need no escape: one write of the quoted bytes.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    *to = '"';
    text.copy(to + 1, text.size());
    to[text.size() + 1] = '"';
    return;
  }
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Plain bytes are copied in runs.
    if (plain[c]) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    std::size_t length = 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x80) {
          AppendEscape(out, c);  // the other controls below U+0020, and DEL
          break;
        }
        std::uint32_t cp = 0;
        length = internal::Utf8Sequence(text.substr(i), cp);
        if (length == 0) {  // cannot be: the texts are valid UTF-8; kept as they came
          length = 1;
          out += text[i];
        } else if (cp > 0xFFFF) {  // only in ASCII mode: a surrogate pair
          cp -= 0x10000;
          AppendEscape(out, 0xD800 + (cp >> 10));
          AppendEscape(out, 0xDC00 + (cp & 0x3FF));
        } else if (ascii || internal::ActsAsControl(cp)) {
          AppendEscape(out, cp);
        } else {
          out.append(text, i, length);
        }
    }
    i += length;
    run = i;
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  if (bracket == '{') {
    in_object_ |= bit;
  } else {
    in_object_ &= ~bit;
  }
  has_items_ &= ~bit;
  ++depth_;
}

void JsonWriter::Close(char bracket) {
  --depth_;
  out_ += bracket;
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
  if ((has_items_ & bit) != 0) out_ += ',';
  has_items_ |= bit;
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key, text_);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(out_, text, text_);
}

void AppendJsonInt(std::string& out, std::int64_t value) {
  char digits[24];
  // 20 digits and a sign always fit, so the conversion cannot fail.
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  AppendJsonInt(out_, value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace zarf::scan
