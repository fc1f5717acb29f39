// A small streaming JSON writer for the scanner's rows: the same bytes as nlohmann-json's compact
// dump of the same values (UTF-8 kept, controls escaped), without building a document first.
#ifndef ZARF_SCAN_JSON_WRITER_H_
#define ZARF_SCAN_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zarf::scan {

/// Appends one JSON value to `out`, piece by piece: objects and arrays nest up to 64 deep, a Key
/// comes before each value of an object. Strings must be valid UTF-8 (the rows' texts are checked
/// or replaced before they get here). One writer belongs to one thread.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view text);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();

 private:
  void Open(char bracket);
  void Close(char bracket);
  // Writes the comma that goes before a value in an array (object members get theirs in Key).
  void BeforeValue();

  std::string& out_;
  unsigned depth_ = 0;
  std::uint64_t in_object_ = 0;  // bit d: the container at depth d+1 is an object
  std::uint64_t has_items_ = 0;  // bit d: it holds an item already
  bool after_key_ = false;
};

/// Appends `text` as a JSON string, in double quotes, escaped as nlohmann-json escapes it.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace zarf::scan

#endif  // ZARF_SCAN_JSON_WRITER_H_
