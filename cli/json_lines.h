// One JSON object a line, for --json: scripts read the events of a write or
// an image with any JSON parser, a line at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kakikomi::cli {

// JSON text of s: UTF-8 passes through, quotes, backslashes and control
// characters are escaped. A byte that is not part of valid UTF-8 (a file
// name of another encoding) becomes the text \xNN, so every line a reader
// gets is valid UTF-8; JsonObject::Add says so by a KEY_escaped flag.
std::string JsonString(std::string_view s);
// Whether s is valid UTF-8 (no overlong form, no surrogate, at most U+10FFFF).
bool ValidUtf8(std::string_view s);

// True once a line for stdout could not be written (the reader went away).
bool StdoutLost();
// Notes that stdout failed, for the text lines' writers too.
void NoteStdoutLost();

// Builds one object; Print() writes it as a line and flushes, so a reader
// at the other end of a pipe sees each event as it happens.
class JsonObject {
 public:
  explicit JsonObject(std::string_view event);
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, const std::string& value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, int64_t value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<int64_t>(value)); }
  JsonObject& Add(std::string_view key, uint32_t value) {
    return Add(key, static_cast<int64_t>(value));
  }
  JsonObject& Add(std::string_view key, double value);
  JsonObject& Add(std::string_view key, bool value);
  // Several boards at once: every object the calling thread makes from now
  // on carries "port" (empty: none), so a reader tells the boards apart.
  static void SetThreadPort(std::string port);

  // value is JSON already (an array, null).
  JsonObject& AddRaw(std::string_view key, std::string_view value);
  std::string Text() const { return text_ + "}"; }
  // A reader that has gone (a closed pipe) ends no write: the line is lost,
  // and StdoutLost() tells it from then on.
  void Print(std::FILE* out = stdout) const;

 private:
  std::string text_;
};

}  // namespace kakikomi::cli
