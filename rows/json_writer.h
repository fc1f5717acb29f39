// The scanner's one JSON writer, streaming: the same bytes as nlohmann-json's compact dump of the
// same values, without building a document first; the characters that could act as controls on
// a terminal (DEL, U+0080 to U+009F, the bidirectional controls) are escapes too.
#ifndef ZARF_ROWS_JSON_WRITER_H_
#define ZARF_ROWS_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zarf::scan {

/// The room a JsonWriter makes at a time beyond what a piece needs, so that a row's pieces share
/// one.
inline constexpr std::size_t kJsonRoom = 512;

/// How strings are written: characters beyond ASCII as they are, or (for a terminal whose locale
/// is not UTF-8) each as its escape, as nlohmann-json's ensure_ascii writes them.
enum class JsonText : unsigned char { kUtf8, kAscii };

/// The most bytes a string of `bytes` bytes takes as JSON: each byte at most a six-byte escape
/// (a character of two to four bytes takes six or twelve), and the quotes.
constexpr std::size_t JsonStringBound(std::size_t bytes) { return 6 * bytes + 2; }
/// The most bytes a number takes: "-9223372036854775808".
constexpr std::size_t kJsonIntBound = 20;

/// Write AppendJsonString's and AppendJsonInt's bytes at `to`, which has room for their bound,
/// and return the end of what they wrote: for a writer that makes room once for many values.
char* WriteJsonString(char* to, std::string_view text, JsonText mode = JsonText::kUtf8);
char* WriteJsonInt(char* to, std::int64_t value);

/// Appends one JSON value to `out`, piece by piece: objects and arrays nest, a Key (or Name)
/// comes before each value of an object. Strings must be valid UTF-8 (the rows' texts are checked
/// or replaced before they get here). While a value is open, `out` holds room beyond what is
/// written: it is whole once the value is (or the writer is gone), and not to be touched before.
/// One writer belongs to one thread.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonText text = JsonText::kUtf8)
      : out_(out), text_(text), end_(out.size()) {}
  ~JsonWriter() {
    if (depth_ > 0) out_.resize(end_);  // a value left open: its room goes
  }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  /// A key that is the caller's own name (printable ASCII, no quote, no backslash), which needs
  /// no escaping: written as it is.
  [[gnu::always_inline]] void Name(std::string_view name) {
    char* to = BeforeValue(name.size() + 3);
    *to++ = '"';
    if (!name.empty()) std::memcpy(to, name.data(), name.size());
    to += name.size();
    *to++ = '"';
    *to++ = ':';
    Wrote(to, false);
  }
  void String(std::string_view text) {
    Wrote(WriteJsonString(BeforeValue(JsonStringBound(text.size())), text, text_));
  }
  void Int(std::int64_t value);
  void Bool(bool value);
  /// A text, or null where it is empty; a number, or null where it is absent: the rows' rule.
  void TextOrNull(std::string_view text) {
    if (text.empty()) return Null();
    String(text);
  }
  void IntOrNull(std::optional<std::int64_t> value) {
    if (!value) return Null();
    Int(*value);
  }
  void Null() {
    char* to = BeforeValue(4);
    std::memcpy(to, "null", 4);
    Wrote(to + 4);
  }

 private:
  void Open(char bracket);
  void Close(char bracket);
  // Room for the comma that may go before a piece and `bytes` more; where the piece goes, after
  // the comma when one is due (a value or a key after an item of its container).
  char* BeforeValue(std::size_t bytes) {
    if (out_.size() - end_ < bytes + 1) out_.resize(end_ + bytes + 1 + kJsonRoom);
    char* to = out_.data() + end_;
    if (comma_) *to++ = ',';
    return to;
  }
  // Takes what was written up to `to`, and whether the next item needs a comma before it; once
  // the outermost value is whole, `out` ends there.
  void Wrote(char* to, bool comma = true) {
    end_ = static_cast<std::size_t>(to - out_.data());
    comma_ = comma;
    if (depth_ == 0) out_.resize(end_);
  }

  std::string& out_;
  JsonText text_;
  std::size_t end_;  // the end of what is written in out_
  unsigned depth_ = 0;
  // An item was written in the container open last: the next one (a value in an array, a key
  // in an object) comes after a comma. After a key, an opening bracket: none.
  bool comma_ = false;
};

/// Appends `text` (valid UTF-8) as a JSON string in double quotes: escaped as nlohmann-json
/// escapes it, and each character that could act as a control on a terminal as \uXXXX.
void AppendJsonString(std::string& out, std::string_view text, JsonText mode = JsonText::kUtf8);

/// Appends the escape \uXXXX of `unit`, a UTF-16 code unit.
void AppendJsonEscape(std::string& out, std::uint32_t unit);

/// Appends `value` as a JSON number.
void AppendJsonInt(std::string& out, std::int64_t value);

}  // namespace zarf::scan

#endif  // ZARF_ROWS_JSON_WRITER_H_
