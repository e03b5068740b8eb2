// kakikomi-sim's command line: its options, read as every program of
// kakikomi reads them, and checked into a ServerConfig.
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "cmdline/command_line.h"
#include "sim/pty_server.h"

namespace kakikomi::sim {

namespace {

const char kDescription[] =
    "A simulated H8 board on a pseudo-terminal: its boot mode, the writer programs of the\n"
    "H8/3048F, H8/3052F and H8/3067F, and the H8/3069F's boot program. PATH becomes a\n"
    "symbolic link to the terminal; name it under COM1 in Mon0.ini to write without a board.";

const char kFooter[] =
    "Prints 'READY PATH' when it listens. Serves write after write: when the host closes the\n"
    "terminal the board is reset into boot mode, its flash kept. Ends on SIGTERM or SIGINT, after\n"
    "the first dialogue with --once, or when a hangup fault drops the line. A fault's K counts "
    "its\n"
    "step's replies since the start, across writes. The summary names any --fault that never "
    "fired.";

// The raw text of each option, checked and converted after CLI11 has read
// the line, with reasons that name what was wrong.
struct RawArgs {
  // An option that was not given leaves its string empty. ParseServerArgs then skips it, so the
  // default in Options stands; only cpu, which CLI11 requires, has no such case. The text is kept
  // as typed so that an error can quote it.
  std::string cpu, clock, rates, erase_ms, program_ms, final_reply, max_rate;
  std::string usb_latency, rate_error, sci_loop;
  // One entry for each --fault, in the order given.
  std::vector<std::string> faults;
  std::string dir;  // taken as every program of kakikomi takes it; not used
};

// Flags and paths go straight into the config, while values that need a check of their own go to
// raw as text. CLI11 keeps references to these variables and writes them while it parses, so raw
// and c must live as long as the app is used. Help and parsing both come through here, so they
// cannot list different options.
void Declare(CLI::App& app, RawArgs* raw, ServerConfig* c) {
  cmdline::SetUp(app, "kakikomi-sim", true, "--cpu CHIP --link PATH");
  app.add_option("--cpu", raw->cpu, "3048F, 3052F, 3067F or 3069F")->type_name("CHIP")->required();
  app.add_option("--link", c->link, "the symbolic link to make")->type_name("PATH")->required();
  app.add_option("--clock", raw->clock,
                 "the target's clock (default 20); an H8/3069F told another clock at its "
                 "bit-rate selection may set a rate its own clock does not make")
      ->type_name("MHZ");
  // Taken as one string with its commas; ParseServerArgs splits it.
  app.add_option("--rates", raw->rates,
                 "bit rates the boot mode answers (default 19200,9600,4800; 9600,19200 for the "
                 "3069F)")
      ->type_name("R,R,...");
  app.add_flag("--line-time", c->line_time,
               "pace the bytes at the host's bit rate in both directions");
  app.add_flag("--any-frame", c->options.any_frame, "answer frames other than 8N1 too");
  app.add_option("--erase-ms", raw->erase_ms,
                 "3069F: time the erase takes before 0x40 is acknowledged (2000)")
      ->type_name("MS");
  app.add_option("--program-ms", raw->program_ms, "time one block takes to program (5)")
      ->type_name("MS");
  app.add_option("--final-reply", raw->final_reply, "3048F writer's final reply: 06, 07 or 30 (06)")
      ->type_name("HEX");
  app.add_option("--max-rate", raw->max_rate,
                 "3069F: refuse a bit-rate selection above BPS (0xBF 0x24)")
      ->type_name("BPS");
  app.add_option("--usb-latency", raw->usb_latency,
                 "each byte the board sends reaches the host MS later, as through a USB "
                 "adapter (0 to 1000; default 0)")
      ->type_name("MS");
  app.add_option("--rate-error", raw->rate_error,
                 "the board's bit rate PCT percent below the host's (0 to 10; default 0)")
      ->type_name("PCT");
  app.add_flag("--sci", c->options.sci,
               "serve the older chips' writers on the chip's serial unit: one receive and one "
               "transmit data register; a byte that overruns the receive register silences "
               "the writer");
  app.add_option("--sci-loop", raw->sci_loop,
                 "with --sci, the writer's echo loop: tdre (writes the echo once the transmit "
                 "register is free; default) or tend (also waits until the echo has left the "
                 "line)")
      ->type_name("tdre|tend");
  // The step names are appended from FaultStepNames, so this list needs no copy kept by hand.
  app.add_option("--fault", raw->faults,
                 "a fault on the K-th reply of a step; KIND silence, wrong[:HEX], delay:MS, "
                 "hangup, garbage[:HEX] or, for sum and read, flip[:N] (data byte N inverted, "
                 "the checksum kept right) (may be given often). STEP is one of: " +
                     FaultStepNames())
      ->type_name("STEP[:K]=KIND[:ARG]");
  app.add_option("--flash-out", c->flash_out, "write the flash array here at the end")
      ->type_name("FILE");
  app.add_option("--writer-out", c->writer_out,
                 "write the downloaded writer program here at the end")
      ->type_name("FILE");
  app.add_option("--transcript", c->transcript, "write both directions with times here at the end")
      ->type_name("FILE");
  app.add_flag("--keep-state", c->keep_state,
               "when the host closes the terminal, leave the board where it was, even after its "
               "dialogue's end (by default it is reset into boot mode, its flash kept)");
  app.add_flag("--once", c->once,
               "end once a dialogue has reached its end and the host has taken its last reply, "
               "rather than wait for the next write");
  app.add_flag("--verbose", c->verbose, "tell the host's line settings as they change (stderr)");
  app.add_option("--dir", raw->dir, "accepted as by every program of kakikomi; not used")
      ->type_name("FOLDER");
  app.footer(kFooter);
}

}  // namespace

// Nothing is parsed here: raw and c exist only because Declare needs variables to bind the options
// to.
std::string ServerUsage() {
  RawArgs raw;
  ServerConfig c;
  CLI::App app(kDescription, "kakikomi-sim");
  Declare(app, &raw, &c);
  return cmdline::Help(app);
}

namespace {

// The whole text has to be a number: strtod stops at the first character it cannot use, so "20x"
// leaves end at the 'x' and is refused. The result is written only on success, and the range is
// left to the caller.
bool ParseNumber(const std::string& text, double* out) {
  // Without this an empty text would pass as 0: strtod converts nothing and leaves end at the
  // closing '\0', just where the test below wants it.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would refuse a good number.
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // errno catches what does not fit a double, such as "1e999".
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// Reads decimal only, so "010" is 10 and "12.5" is refused at its point. A negative number is
// refused here, but 0 passes: callers for whom 0 makes no sense test for it themselves.
bool ParseWhole(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

}  // namespace

// True has two meanings: run with *config, or, when the parser had something to print, show *print
// and do not run. *config is written only at the very end, after the last check, so a refused line
// or a request for help leaves the caller's copy as it was. The first bad value ends the reading,
// with its reason in *error.
bool ParseServerArgs(const std::vector<std::string>& args, ServerConfig* config, std::string* print,
                     std::string* error) {
  // Cleared first, so that text from an earlier call is not taken for a request to print.
  print->clear();
  RawArgs raw;
  ServerConfig c;
  CLI::App app(kDescription, "kakikomi-sim");
  Declare(app, &raw, &c);
  // Fills raw and c through the bindings Declare made; nothing below may read them before this.
  const cmdline::Result r = cmdline::Parse(app, args);
  switch (r.kind) {
    case cmdline::Result::Kind::kRun:
      break;
    case cmdline::Result::Kind::kPrint:
      *print = r.text;
      return true;
    case cmdline::Result::Kind::kError:
      *error = r.text;
      return false;
  }
  // CLI11 has only made sure that --cpu is there; whether it names a chip is decided here.
  if (!ChipFromText(raw.cpu, &c.options.chip)) {
    *error = "unknown chip '" + raw.cpu + "' (3048F, 3052F, 3067F or 3069F)";
    return false;
  }
  // ParseNumber writes straight into c, and the test for 0 and below then reads that value, so
  // their order matters. A bad value left in c does no harm, as c is dropped on return.
  if (!raw.clock.empty() &&
      (!ParseNumber(raw.clock, &c.options.clock_mhz) || c.options.clock_mhz <= 0)) {
    *error = "--clock needs a number of MHz above 0, not '" + raw.clock + "'";
    return false;
  }
  // Left empty, the list makes the target fall back on its chip's default rates.
  if (!raw.rates.empty()) {
    const std::string& v = raw.rates;
    std::size_t start = 0;
    // The bound is <= so that a trailing comma is noticed: for "9600," the comma is at 4, start
    // becomes 5, which equals the size, and the empty last part is refused by ParseWhole. For
    // "9600,19200" the second part starts at 5, finds no comma and ends the loop.
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      std::string part =
          v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      long rate = 0;
      if (!ParseWhole(part, &rate) || rate == 0) {
        *error = "--rates needs bit rates such as 9600,19200, not '" + v + "'";
        return false;
      }
      c.options.rates.push_back(static_cast<uint32_t>(rate));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The tuples hold pointers, so although each is copied into the loop's variables, *out still
  // writes into c. Both entries must have the same types to share one list, here int as the
  // target.
  for (auto [name, text, out] :
       {std::tuple{"--erase-ms", &raw.erase_ms, &c.options.erase_ms},
        std::tuple{"--program-ms", &raw.program_ms, &c.options.program_ms}}) {
    if (text->empty()) continue;
    long ms = 0;
    // 0 is allowed and means no delay. The upper limit, ten minutes, also keeps the value well
    // inside an int for the cast below.
    if (!ParseWhole(*text, &ms) || ms > 600000) {
      *error = std::string(name) + " needs milliseconds, not '" + *text + "'";
      return false;
    }
    *out = static_cast<int>(ms);
  }
  if (!raw.final_reply.empty()) {
    const std::string& v = raw.final_reply;
    // Compared as text, so the two digits must be written out: "6" and "0x06" are refused.
    if (v == "06" || v == "07" || v == "30") {
      // Base 16, so "30" becomes 0x30 and not thirty. Only the three texts above get here, so stoi
      // cannot throw.
      c.options.final_reply = static_cast<uint8_t>(std::stoi(v, nullptr, 16));
    } else {
      *error = "--final-reply is 06, 07 or 30, not '" + v + "'";
      return false;
    }
  }
  if (!raw.max_rate.empty()) {
    long rate = 0;
    // 0 is refused because Options::max_rate uses it for no limit at all.
    if (!ParseWhole(raw.max_rate, &rate) || rate == 0 || rate > 4000000) {
      *error = "--max-rate needs a bit rate such as 19200, not '" + raw.max_rate + "'";
      return false;
    }
    c.options.max_rate = static_cast<uint32_t>(rate);
  }
  // A loop of its own, as these two are doubles and take fractions, each with its own upper limit.
  for (auto [name, text, out, top] :
       {std::tuple{"--usb-latency", &raw.usb_latency, &c.options.usb_latency_ms, 1000.0},
        std::tuple{"--rate-error", &raw.rate_error, &c.options.rate_error_pct, 10.0}}) {
    if (text->empty()) continue;
    double v = 0;
    // Written as !(v >= 0) rather than v < 0 because strtod reads "nan" as a number, and NaN fails
    // every comparison: this form refuses it.
    if (!ParseNumber(*text, &v) || !(v >= 0) || v > top) {
      *error = fmt::format("{} needs a number from 0 to {}, not '{}'", name, top, *text);
      return false;
    }
    *out = v;
  }
  // "tdre" and an option not given both fall through with the default, Tdre, in place.
  if (raw.sci_loop == "tend") {
    c.options.sci_loop = Options::SciLoop::Tend;
  } else if (!raw.sci_loop.empty() && raw.sci_loop != "tdre") {
    *error = "--sci-loop is tdre or tend, not '" + raw.sci_loop + "'";
    return false;
  }
  // The program plays a board with a clock of its own, the one --clock names.
  c.options.serial_clock_mhz = c.options.clock_mhz;
  // ParseFault puts its own reason into *error, so it is passed on as it is.
  for (const std::string& v : raw.faults) {
    Fault f;
    if (!ParseFault(v, &f, error)) return false;
    c.options.faults.push_back(f);
  }
  *config = std::move(c);
  return true;
}

}  // namespace kakikomi::sim
