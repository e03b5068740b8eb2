// One JSON object a line, for --json: scripts read the events of a write or
// an image with any JSON parser, a line at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kakikomi::cli {

// JSON text of s: UTF-8 passes through, quotes, backslashes and control
// characters are escaped.
std::string JsonString(std::string_view s);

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
  // value is JSON already (an array, null).
  JsonObject& AddRaw(std::string_view key, std::string_view value);
  std::string Text() const { return text_ + "}"; }
  void Print(std::FILE* out = stdout) const;

 private:
  std::string text_;
};

}  // namespace kakikomi::cli
