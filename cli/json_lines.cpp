#include "cli/json_lines.h"

#include <fmt/core.h>

#include <cmath>

namespace kakikomi::cli {

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

JsonObject::JsonObject(std::string_view event) : text_("{\"event\":" + JsonString(event)) {}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  return AddRaw(key, JsonString(value));
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
  return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
  // JSON has no NaN or infinity.
  return AddRaw(key, std::isfinite(value) ? fmt::format("{:.3f}", value) : "null");
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view value) {
  text_ += ",";
  text_ += JsonString(key);
  text_ += ":";
  text_ += value;
  return *this;
}

void JsonObject::Print(std::FILE* out) const {
  const std::string line = Text() + "\n";
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

}  // namespace kakikomi::cli
