#include "cmdline/command_line.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace kakikomi::cmdline {

namespace {

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kOptionColumn = 24;

// Breaks text into lines of at most width characters between words.
std::string Wrap(const std::string& text, std::size_t width) {
  std::string out, word;
  std::size_t line = 0;
  auto put = [&] {
    if (word.empty()) return;
    if (line > 0 && line + 1 + word.size() > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      put();
      if (c == '\n') {
        out += '\n';
        line = 0;
      }
    } else {
      word += c;
    }
  }
  put();
  return out;
}

// The usage line first, as every program of the project printed it before,
// then what the program does, its options and the footer.
class Formatter final : public CLI::Formatter {
 public:
  explicit Formatter(std::string usage_tail) : usage_tail_(std::move(usage_tail)) {
    label("Usage", "usage");
    label("REQUIRED", "(required)");
    column_width(kOptionColumn);
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrap(CLI::Formatter::make_option_desc(opt), kHelpWidth - kOptionColumn);
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string line = CLI::Formatter::make_usage(app, std::move(name));
    if (!usage_tail_.empty() && !line.empty() && line.back() == '\n') {
      line.insert(line.size() - 1, " " + usage_tail_);
    }
    return line;
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::ostringstream out;
    out << make_usage(app, std::move(name));
    const std::string description = make_description(app);
    if (!description.empty()) out << '\n' << description;
    out << make_positionals(app) << make_groups(app, mode);
    const std::string footer = make_footer(app);
    if (!footer.empty()) out << '\n' << footer;
    // The help ends its last line, whatever its footer does.
    std::string text = out.str();
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text;
  }

 private:
  std::string usage_tail_;
};

bool StartsWith(const std::string& text, const std::string& part) {
  return text.compare(0, part.size(), part) == 0;
}

bool EndsWith(const std::string& text, const std::string& part) {
  return text.size() >= part.size() &&
         text.compare(text.size() - part.size(), part.size(), part) == 0;
}

// Whether text is an option rather than a value: any "--name", and a short
// option of app ("-5" stays a value).
bool IsOption(const CLI::App& app, const std::string& text) {
  if (text.size() > 2 && StartsWith(text, "--")) return true;
  return text.size() == 2 && text[0] == '-' && app.get_option_no_throw(text) != nullptr;
}

// Two readings of CLI11 that would run the program on something not meant:
// "--x=" is read as "--x" and takes the next argument for its value (so
// "--out= FILE" wrote to FILE), and "--x --y" gives --x the value "--y".
std::string MissingValue(const CLI::App& app, const std::vector<std::string>& args,
                         std::size_t end) {
  end = std::min(end, args.size());
  for (std::size_t i = 1; i < end; ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() > 3 && StartsWith(a, "--") && a.find('=') == a.size() - 1) {
      return a.substr(0, a.size() - 1) + " needs a value";
    }
    if (a.find('=') != std::string::npos) continue;
    const CLI::Option* opt = app.get_option_no_throw(a);
    if (opt == nullptr || opt->get_expected_max() == 0 || i + 1 >= end) continue;
    if (IsOption(app, args[i + 1])) return a + " needs a value";
    ++i;  // the value, whatever it looks like
  }
  return {};
}

// An empty value ("--port ''") would read as the option left out.
std::string EmptyGiven(const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    if (!opt->nonpositional() || opt->get_expected_max() == 0) continue;
    for (const std::string& value : opt->results()) {
      if (value.empty()) return opt->get_name() + " needs a value";
    }
  }
  return {};
}

// CLI11's reasons, in the words the programs of the project use; a wording of
// CLI11 this does not know goes out as CLI11 gave it.
std::string Reason(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
      return "unexpected argument '" + first + "'";
    }
    return what;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::size_t colon = what.find(": ");
    if (colon == std::string::npos) return what;
    const std::string name = what.substr(0, colon);
    if (what.find(": At Most ", colon) == colon) return name + " given more than once";
    if (what.find(" required ", colon) != std::string::npos && EndsWith(what, " missing")) {
      return name + " needs a value";
    }
  }
  return what;
}

}  // namespace

std::string_view Version() { return KAKIKOMI_VERSION; }

void SetUp(CLI::App& app, const std::string& program, bool with_version,
           const std::string& usage_tail) {
  app.formatter(std::make_shared<Formatter>(usage_tail));
  // CLI11 takes /x as an option on Windows unless told not to: the rules
  // stay those of every system, and a file named /path stays a file.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "print this help and end");
  if (with_version) {
    app.set_version_flag("--version", program + " " + std::string(Version()),
                         "print the version and end");
  }
}

Result Parse(CLI::App& app, const std::vector<std::string>& args) {
  std::vector<std::string> reversed;
  if (!args.empty()) reversed.assign(args.rbegin(), args.rend() - 1);
  Result result;
  try {
    app.parse(std::move(reversed));
  } catch (const CLI::CallForHelp&) {
    return {Result::Kind::kPrint, Help(app)};
  } catch (const CLI::CallForVersion& e) {
    return {Result::Kind::kPrint, std::string(e.what()) + "\n"};
  } catch (const CLI::ParseError& e) {
    result = {Result::Kind::kError, Reason(e, app)};
  }
  // What a program that hands the rest on leaves over is not its to judge.
  const std::size_t end =
      app.get_prefix_command() ? args.size() - app.remaining().size() : args.size();
  const std::string missing = MissingValue(app, args, end);
  if (!missing.empty()) return {Result::Kind::kError, missing};
  if (result.kind == Result::Kind::kRun) {
    const std::string given = EmptyGiven(app);
    if (!given.empty()) return {Result::Kind::kError, given};
  }
  return result;
}

std::string Help(const CLI::App& app) { return app.help(); }

}  // namespace kakikomi::cmdline
