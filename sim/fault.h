// The faults a simulated board can be told to make: on which of its
// replies (a step, and which time it comes) and what goes wrong.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kakikomi::sim {

// Every reply a board model sends, by the step of the dialogue it answers.
// The models name their replies by these, so a step spelt wrong does not
// build; --fault names them by kFaultStepNames.
enum class FaultStep : uint8_t {
  Match,        // the boot mode's 0x00 after matching the rate
  Answer55,     // its answer to 0x55
  Echo,         // the echo of each downloaded writer byte
  Ready,        // the writer's 0xAA once it runs
  Clock,        // the writer's N for 'S'
  WriteStart,   // 3048F: 0x06 after 'W' 0x00
  BlockReq,     // 3048F: 0x11 before a block
  EndReq,       // 3048F: 0x11 before the checksum
  End,          // 3048F: the final reply
  BlockPrompt,  // 3052F/3067F: '?'
  Y,            // 3052F/3067F: 'R' for 'Y'
  BlockNum,     // 3052F: the block number's echo; 3067F: its high byte's
  BlockNumLo,   // 3067F: the echo of the block number's low byte
  Data,         // 3052F/3067F: the echo of each data byte
  Inquiry,      // 3069F boot program: the replies of its commands
  Device,
  ClockMode,
  BitRate,
  Confirm,
  ProgState,
  ProgSel,
  Prog,
  ProgEnd,
  Sum,
  Read,
  Blank,
  State,
  Unknown,  // the error reply to an unknown command: no fault is put on it
};

// The steps a fault can be put on, in the order of the enum, by the names
// --fault takes.
inline constexpr std::size_t kFaultSteps = static_cast<std::size_t>(FaultStep::Unknown);
inline constexpr std::array<std::string_view, kFaultSteps> kFaultStepNames{
    "match",   "55",      "echo",        "ready",   "clock",    "writestart", "blockreq",
    "endreq",  "end",     "blockprompt", "Y",       "blocknum", "blocknumlo", "data",
    "inquiry", "device",  "clockmode",   "bitrate", "confirm",  "progstate",  "progsel",
    "prog",    "progend", "sum",         "read",    "blank",    "state"};

// The name of a step ("unknown" for the reply no fault is put on).
std::string_view FaultStepName(FaultStep step);
// The step a name given to --fault stands for; nothing for no step's name.
std::optional<FaultStep> FaultStepNamed(std::string_view name);

// One --fault argument STEP[:K]=KIND[:ARG]: acts on the K-th occurrence
// (from 0) of the reply named by STEP.
struct Fault {
  FaultStep step = FaultStep::Match;
  int k = 0;
  enum class Kind { Silence, Wrong, Delay, Hangup, Garbage, Flip } kind = Kind::Silence;
  std::vector<uint8_t> bytes;  // Wrong/Garbage: bytes given as HEX (empty: default)
  int ms = 0;                  // Delay
  // Flip: the data byte (from 0) of a sum or read reply given inverted, its
  // frame and checksum left right, as a flash cell that lost its charge.
  int at = 0;
  std::string text;  // as given on the command line, to name it in the summary
};
bool ParseFault(std::string_view text, Fault* out, std::string* error);
// The step names a fault can be put on, blank-separated, for --help.
std::string FaultStepNames();

}  // namespace kakikomi::sim
