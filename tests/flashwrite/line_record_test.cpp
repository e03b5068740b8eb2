// The standard dialogues byte for byte and pause for pause: every byte each
// side put on the line, with the virtual time it was complete there, for a
// table of writes (successes and faults at several steps) on every chip.
// Each record is held as a digest; a change to the waits, the sends or the
// order of a dialogue changes it. KAKIKOMI_LINE_RECORDS=DIR writes each
// record to DIR as text, so two builds can be compared line by line.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

struct Case {
  const char* name;
  Chip chip;
  const char* fault;  // empty: none
  uint64_t digest;
};

// An image of data near both ends of the flash and in between, with an
// erased block among them, so sparse dialogues leave blocks out.
std::map<uint32_t, std::vector<uint8_t>> SparseImage(Chip chip) {
  auto image = PatternImage(0, 300);
  const uint32_t end = RowOf(chip).flash_size;
  image[end / 2] = std::vector<uint8_t>(70, 0x5A);
  image[end - 40] = std::vector<uint8_t>(40, 0x11);
  return image;
}

uint64_t Digest(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

class LineRecord : public ::testing::TestWithParam<Case> {};

TEST_P(LineRecord, IsAsRecorded) {
  const Case& c = GetParam();
  RigOptions o;
  o.sim.chip = c.chip;
  if (*c.fault) {
    sim::Fault f;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(c.fault, &f, &error)) << error;
    o.sim.faults.push_back(f);
  }
  Rig rig(o);
  if (c.chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
  rig.SetImage(SparseImage(c.chip));
  rig.CheckThenRun();
  std::string text;
  for (const auto& e : rig.sim->target().Transcript()) {
    text += fmt::format("{} {} {:02X}\n", e.at_us, e.from_host ? "->" : "<-", e.byte);
  }
  text += fmt::format("outcome {}\n", rig.result.code);
  if (const char* dir = std::getenv("KAKIKOMI_LINE_RECORDS")) {
    std::ofstream(fmt::format("{}/{}.txt", dir, c.name)) << text;
  }
  EXPECT_EQ(Digest(text), c.digest) << fmt::format("0x{:016X}ull", Digest(text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Standard, LineRecord,
    ::testing::Values(
        Case{"w3048_ok",        Chip::H8_3048F, "", 0x03DB79D903BB64ADull},
        Case{"w3048_ready",     Chip::H8_3048F, "ready=silence", 0x37A805DA0184E40Dull},
        Case{"w3048_blockreq",  Chip::H8_3048F, "blockreq:2=wrong", 0x4D8AE3C9B7B112EBull},
        Case{"w3052_ok",        Chip::H8_3052F, "", 0xE487B98E609E374Full},
        Case{"w3052_data",      Chip::H8_3052F, "data:40=wrong", 0x4E2EEC7BEA1D9880ull},
        Case{"w3052_blocknum",  Chip::H8_3052F, "blocknum:2=silence", 0x284C04572AAC44D7ull},
        Case{"w3067_ok",        Chip::H8_3067F, "", 0x5FAEA2D2404ADE45ull},
        Case{"w3067_blocknumlo", Chip::H8_3067F, "blocknumlo=wrong", 0x4B5A607B77702B04ull},
        Case{"w3067_clock",     Chip::H8_3067F, "clock=silence", 0xEB43A0CBDC9BE6FEull},
        Case{"w3069_ok",        Chip::H8_3069F, "", 0xB19EA10C075DEB99ull},
        Case{"w3069_confirm",   Chip::H8_3069F, "confirm=silence", 0xEA6D8DB33B37D950ull},
        Case{"w3069_prog",      Chip::H8_3069F, "prog:2=wrong", 0x95E6B428AD0E504Eull},
        Case{"w3052_late",      Chip::H8_3052F, "blockprompt:1=delay:800", 0x98A5EB1AF3722469ull},
        Case{"w3069_match",     Chip::H8_3069F, "match=silence", 0x20B418917B970230ull}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace kakikomi::test
