#include "cli/json_lines.h"

#include <fmt/core.h>

#include <atomic>
#include <cmath>
#include <list>
#include <mutex>

namespace kakikomi::cli {

namespace {

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::atomic<bool> g_stdout_lost{false};
// A board thread's port name points into names kept for the program's
// life: a thread_local with a destructor can crash at thread exit in the
// Windows build (MinGW's emulated thread storage), a plain pointer cannot.
thread_local const std::string* t_port = nullptr;
std::mutex g_port_names_lock;
std::list<std::string> g_port_names;
std::mutex g_print;

}  // namespace

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool StdoutLost() { return g_stdout_lost.load(); }
void NoteStdoutLost() { g_stdout_lost.store(true); }

void JsonObject::SetThreadPort(std::string port) {
  if (port.empty()) {
    t_port = nullptr;
    return;
  }
  const std::lock_guard<std::mutex> lock(g_port_names_lock);
  for (const std::string& known : g_port_names) {
    if (known == port) {
      t_port = &known;
      return;
    }
  }
  g_port_names.push_back(std::move(port));
  t_port = &g_port_names.back();
}

std::string JsonString(std::string_view s) {
  // Only a string that is not UTF-8 has its backslashes doubled in the
  // text: so \xNN there reads back to the bytes without doubt.
  const bool valid = ValidUtf8(s);
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!valid && c >= 0x80) {
      const std::size_t n = Utf8Length(s, i);
      if (n == 0) {
        out += fmt::format("\\\\x{:02x}", c);
      } else {
        out.append(s.substr(i, n));
        i += n - 1;
      }
      continue;
    }
    if (!valid && c == '\\') {
      out += "\\\\\\\\";
      continue;
    }
    const char ch = s[i];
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

JsonObject::JsonObject(std::string_view event) : text_("{\"event\":" + JsonString(event)) {
  if (t_port) Add("port", *t_port);
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  AddRaw(key, JsonString(value));
  if (!ValidUtf8(value)) AddRaw(std::string(key) + "_escaped", "true");
  return *this;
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
  // Several boards' threads print; a line is never torn.
  const std::lock_guard<std::mutex> lock(g_print);
  if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
    if (out == stdout) NoteStdoutLost();
    std::clearerr(out);
  }
}

}  // namespace kakikomi::cli
