#include "settings/settings.h"

#include <climits>
#include <vector>

#include "settings/file_access.h"

namespace kakikomi {

std::string NumberText(long long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// One line of the file: [begin, content_end) is the line without its line
// end, [content_end, end) the line end itself ("\n", "\r\n" or nothing).
struct Line {
  std::size_t begin, content_end, end;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t content_end = nl == std::string_view::npos ? text.size() : nl;
    // A CR belongs to the line end only in front of its LF; a last line with
    // no LF keeps it, and a new line written after it starts afresh.
    if (nl != std::string_view::npos && content_end > pos && text[content_end - 1] == '\r') {
      --content_end;
    }
    lines.push_back({pos, content_end, end});
    pos = end;
  }
  return lines;
}

// The section a line opens, when it is a section line.
bool SectionName(std::string_view content, std::string_view* name) {
  std::string_view t = Trim(content);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and value of a key line.
bool KeyValue(std::string_view content, std::string_view* key, std::string_view* value) {
  std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(content.substr(0, eq));
  *value = Trim(content.substr(eq + 1));
  return true;
}

struct Found {
  bool section = false;
  std::size_t section_line = 0;
  std::size_t last_content_line = 0;  // last non-blank line of the section
  bool key = false;
  std::size_t key_line = 0;
};

Found Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key) {
  Found f;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view content = text.substr(lines[i].begin, lines[i].content_end - lines[i].begin);
    std::string_view name;
    if (SectionName(content, &name)) {
      if (f.section) {
        // Only the first section of the name counts, as the profile calls do.
        if (inside) inside = false;
        continue;
      }
      inside = SameName(name, section);
      if (inside) {
        f.section = true;
        f.section_line = i;
        f.last_content_line = i;
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(content).empty()) f.last_content_line = i;
    std::string_view k, v;
    if (!f.key && KeyValue(content, &k, &v) && SameName(k, key)) {
      f.key = true;
      f.key_line = i;
    }
  }
  return f;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Line breaks inside a key or value would split its line and plant other
// keys in the file; the profile format has no way to hold them.
std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

bool ReadForLookup(const std::string& path, std::string* text) {
  return settings_detail::ReadWholeFile(path, text, nullptr) == settings_detail::ReadOutcome::kRead;
}

}  // namespace

namespace ini {

bool Lookup(std::string_view text, std::string_view section, std::string_view key,
            std::string* value) {
  std::vector<Line> lines = SplitLines(text);
  Found f = Find(text, lines, section, key);
  if (!f.key) return false;
  const Line& l = lines[f.key_line];
  std::string_view k, v;
  KeyValue(text.substr(l.begin, l.content_end - l.begin), &k, &v);
  *value = std::string(Unquote(v));
  return true;
}

std::string Store(std::string_view text, std::string_view section, std::string_view key,
                  std::string_view value) {
  std::vector<Line> lines = SplitLines(text);
  Found f = Find(text, lines, section, key);
  const std::string k = OneLine(key);
  const std::string v = OneLine(value);
  // New lines take the file's own line end.
  std::string eol = "\n";
  if (!lines.empty()) {
    const Line& first = lines.front();
    if (first.end - first.content_end == 2) eol = "\r\n";
  }
  std::string out;
  out.reserve(text.size() + k.size() + v.size() + 16);
  if (f.key) {
    const Line& l = lines[f.key_line];
    std::string_view content = text.substr(l.begin, l.content_end - l.begin);
    std::size_t eq = content.find('=');
    // Keep the key as the file spells it, and whatever stands before '='.
    out.append(text.substr(0, l.begin));
    out.append(content.substr(0, eq + 1));
    out.append(v);
    out.append(text.substr(l.content_end));
    return out;
  }
  if (f.section) {
    const Line& l = lines[f.last_content_line];
    out.append(text.substr(0, l.end));
    if (l.end == l.content_end) out.append(eol);  // the last line had no line end
    out.append(k + "=" + v + eol);
    out.append(text.substr(l.end));
    return out;
  }
  out.append(text);
  if (!out.empty() && out.back() != '\n') out.append(eol);
  out.append("[" + OneLine(section) + "]" + eol);
  out.append(k + "=" + v + eol);
  return out;
}

int32_t ParseInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT32_MAX) + 1) break;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace ini

int32_t Settings::ReadIniInt(std::string_view section, std::string_view key, int16_t def) const {
  std::string text, value;
  if (!ReadForLookup(IniPath, &text)) return def;
  if (!ini::Lookup(text, section, key, &value) || value.empty()) return def;
  return ini::ParseInt(value);
}

std::string Settings::ReadIniString(std::string_view section, std::string_view key) const {
  std::string text, value;
  if (!ReadForLookup(IniPath, &text)) return "???";
  if (!ini::Lookup(text, section, key, &value)) return "???";
  if (value.size() > kIniStringLimit) value.resize(kIniStringLimit);
  // The value comes back up to its first NUL, as from a C buffer.
  std::size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  return value;
}

std::string Settings::Unreadable() const {
  std::string text, why;
  if (IniPath.empty() || settings_detail::ReadWholeFile(IniPath, &text, &why) !=
                             settings_detail::ReadOutcome::kFailed) {
    return {};
  }
  return "the settings file cannot be read: " + why +
         "; put a readable Mon0.ini there or take this one away (without one the defaults are "
         "used), or name another program folder with --dir";
}

bool Settings::WriteIniString(std::string_view section, std::string_view key,
                              std::string_view value) const {
  std::string why;
  if (IniPath.empty()) {
    why = "no settings file is named";
  } else if (settings_detail::RewriteFile(
                 IniPath,
                 [&](const std::string& text) { return ini::Store(text, section, key, value); },
                 LockPause, &why)) {
    return true;
  }
  if (OnWriteFailure) OnWriteFailure(why);
  return false;
}

}  // namespace kakikomi
