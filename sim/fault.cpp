/*
 * Turns the text of a --fault argument into a Fault, and translates between steps and their names.
 * ParseFault splits the text, looks the step up with FaultStepNamed and leaves numbers and hex
 * bytes to the small parsers, whose failures it words through Fail. The lookups index
 * kFaultStepNames by the enum's value, so that table and FaultStep must keep the same order. No
 * state is kept between calls.
 */
#include "sim/fault.h"

#include <charconv>
#include <string>

namespace kakikomi::sim {

std::string_view FaultStepName(FaultStep step) {
  const auto i = static_cast<std::size_t>(step);
  // FaultStep::Unknown equals kFaultSteps, one past the table, so it takes the fallback.
  return i < kFaultSteps ? kFaultStepNames[i] : "unknown";
}

std::optional<FaultStep> FaultStepNamed(std::string_view name) {
  // The match is exact, case included: "Y" is a step and "y" is not.
  for (std::size_t i = 0; i < kFaultSteps; ++i) {
    if (kFaultStepNames[i] == name) return static_cast<FaultStep>(i);
  }
  return std::nullopt;
}

std::string FaultStepNames() {
  std::string names;
  for (std::string_view s : kFaultStepNames) {
    if (!names.empty()) names += ' ';
    names += s;
  }
  return names;
}

namespace {

bool ParseInt(std::string_view text, int* out) {
  if (text.empty()) return false;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first odd character, so "12x" is caught by the end check,
  // overflow by ec and "-3" by the sign check.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return false;
  *out = value;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x3fA0" gives 0x3F 0xA0; a bare "0x" or an odd number of digits is refused. A bad digit can
// leave *out partly filled.
bool ParseHex(std::string_view text, std::vector<uint8_t>* out) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

// "sum:1=flip:3" gives step Sum, k 1, kind Flip and at 3. *out is written only on success, as
// everything is gathered in a local Fault first.
bool ParseFault(std::string_view text, Fault* out, std::string* error) {
  const std::string whole(text);
  auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    return Fail(error, "fault '" + whole + "': expected STEP[:K]=KIND[:ARG]");
  }
  std::string_view where = text.substr(0, eq);
  std::string_view what = text.substr(eq + 1);

  Fault f;
  f.text = whole;
  auto colon = where.find(':');
  // Without a colon, npos makes this the whole of where, and k keeps its default 0.
  std::string_view step = where.substr(0, colon);
  const std::optional<FaultStep> named = FaultStepNamed(step);
  if (!named) return Fail(error, "fault '" + whole + "': unknown step '" + std::string(step) + "'");
  f.step = *named;
  if (colon != std::string_view::npos && !ParseInt(where.substr(colon + 1), &f.k)) {
    return Fail(error, "fault '" + whole + "': K must be a whole number from 0");
  }

  colon = what.find(':');
  std::string_view kind = what.substr(0, colon);
  bool has_arg = colon != std::string_view::npos;
  std::string_view arg = has_arg ? what.substr(colon + 1) : std::string_view{};
  if (kind == "silence" || kind == "hangup") {
    f.kind = kind == "silence" ? Fault::Kind::Silence : Fault::Kind::Hangup;
    if (has_arg)
      return Fail(error, "fault '" + whole + "': " + std::string(kind) + " takes no argument");
  } else if (kind == "wrong" || kind == "garbage") {
    f.kind = kind == "wrong" ? Fault::Kind::Wrong : Fault::Kind::Garbage;
    // Plain "wrong" leaves bytes empty, which asks for the default; "wrong:" with nothing after it
    // is an error.
    if (has_arg && !ParseHex(arg, &f.bytes)) {
      return Fail(error, "fault '" + whole + "': bytes must be given as pairs of hex digits");
    }
  } else if (kind == "delay") {
    f.kind = Fault::Kind::Delay;
    if (!has_arg || !ParseInt(arg, &f.ms)) {
      return Fail(error, "fault '" + whole + "': delay needs milliseconds, e.g. delay:1600");
    }
  } else if (kind == "flip") {
    f.kind = Fault::Kind::Flip;
    if (f.step != FaultStep::Sum && f.step != FaultStep::Read) {
      return Fail(error, "fault '" + whole + "': flip is for the replies of sum and read");
    }
    // Only the form of the index is checked here, not whether the reply has that many data bytes.
    if (has_arg && !ParseInt(arg, &f.at)) {
      return Fail(error, "fault '" + whole + "': flip takes the data byte's index, e.g. flip:3");
    }
  } else {
    return Fail(error, "fault '" + whole + "': unknown kind '" + std::string(kind) +
                           "' (silence, wrong, delay, hangup, garbage, flip)");
  }
  *out = std::move(f);
  return true;
}

}  // namespace kakikomi::sim
