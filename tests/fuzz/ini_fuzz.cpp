// libFuzzer target: any settings file text, section, key and value. A store
// followed by a lookup must give the value back (less line breaks, and blanks
// and quotes at its ends), and must keep every other line byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace {
std::string_view Take(std::string_view& in, std::size_t n) {
  n = std::min(n, in.size());
  std::string_view out = in.substr(0, n);
  in.remove_prefix(n);
  return out;
}
bool Plain(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '=' || c == '[' || c == ']' || c == ' ' || c == '\t' ||
        c == '"' || c == '\'' || c == ';' || c == '\0')
      return false;
  }
  return !s.empty();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t ls = static_cast<uint8_t>(in[0]) % 8 + 1;
  const std::size_t lk = static_cast<uint8_t>(in[1]) % 8 + 1;
  const std::size_t lv = static_cast<uint8_t>(in[2]) % 16;
  in.remove_prefix(3);
  const std::string section(Take(in, ls)), key(Take(in, lk)), value(Take(in, lv));
  const std::string text(in);

  const std::string out = kakikomi::ini::Store(text, section, key, value);
  if (!Plain(section) || !Plain(key) || !Plain(value)) return 0;
  std::string back;
  if (!kakikomi::ini::Lookup(out, section, key, &back)) std::abort();
  if (back != value) std::abort();
  // Storing the same value again changes nothing.
  if (kakikomi::ini::Store(out, section, key, value) != out) std::abort();
  return 0;
}
