// The chip table: one row per chip with every fact that differs between the
// chips, and the outcome table each row's write ends with. Nothing here
// computes; the layers above read the rows instead of asking which chip
// they have.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kakikomi {

enum class Chip : uint8_t { H8_3048F = 0, H8_3052F = 1, H8_3067F = 2, H8_3069F = 3 };

// What an outcome means, whatever its words: the front ends that do not
// show the Japanese message (the command line's English line, its exit
// status) go by this.
enum class OutcomeId : uint8_t {
  PortSetupFailed,   // the line settings were refused
  NoAnswer,          // the target stayed silent at a step
  WrongAnswer,       // the target answered at a step, but not as it should
  StartAgain,        // an error: the user starts again from the beginning
  Success,           // the image is written
  WriterUnreadable,  // the writer program file cannot be read
  WriterMalformed,   // the writer program file cannot be placed
  NoData,            // the image holds no byte to write
  ClockOutOfRange,   // the writer's timing values cannot be built for the clock
  VerifyMismatch,    // the flash, checked after the write, does not hold the image
  WriterGarbled,     // the writer program came back altered from its download
  Erased,            // an erase ended with every step answered (the 3069F's flash blank)
  NotBlank,          // the 3069F's blank check after an erase found written cells
  WriterIsStandIn,   // the writer program is the simulator's stand-in, the board a real one
};

// Where a write ends: each place in the boot-mode entry or a dialogue that
// can end it, by what went wrong there, and the ends that are no reply of
// the board. The names hold for every chip whose write has that step; each
// chip's outcome table gives the step its code.
enum class Step : uint8_t {
  // The boot-mode entry.
  RateRefused,       // the port refused a bit rate of the matching
  MatchSilent,       // no rate brought an answer
  MatchNotZero,      // the matching's answer was not 0x00
  Answer55Wrong,     // 0x55 was not answered by the chip's byte
  WriterUnreadable,  // the writer program file cannot be read
  WriterMalformed,   // the writer program file cannot be placed
  WriterIsStandIn,   // it is the simulator's stand-in, and the line leads to no simulated board
  DownloadUnechoed,  // the writer's bytes did not all come back
  DownloadGarbled,   // they came back, but not as they were sent
  ReadySilent,       // nothing more came while the writer's ready byte was awaited
  ReadyNotSeen,      // two further reads without the ready byte
  // The writers' clock query, and the timing values built for its answer.
  ClockSilent,
  ClockOutOfRange,
  // The 3048F's writer: the write command, the block requests, the end.
  WriteStartSilent,
  WriteStartWrong,
  BlockRequestSilent,
  BlockRequestWrong,
  EndRequestSilent,
  EndRequestWrong,
  FinalReplySilent,
  FinalReplyWrong,
  // The 3052F's and 3067F's writers: the '?' before a block, the 'R' once
  // told yes, the block number's echo (both bytes, or the high one when each
  // is echoed alone), the low byte's, the data's, and the '?' at the end.
  BlockQuerySilent,
  BlockQueryWrong,
  BlockReadySilent,
  BlockReadyWrong,
  BlockNumberSilent,
  BlockNumberWrong,
  BlockNumberLowSilent,
  BlockNumberLowWrong,
  DataEchoSilent,
  DataEchoWrong,
  EndQuerySilent,
  EndQueryWrong,
  // The 3069F's boot program: each command's acknowledgement.
  DeviceSilent,
  DeviceRefused,
  ClockModeSilent,
  ClockModeRefused,
  BitRateSilent,
  BitRateRefused,
  ConfirmSilent,
  ConfirmRefused,
  EraseSilent,
  EraseRefused,
  ProgramSelectSilent,
  ProgramSelectRefused,
  BlockSilent,
  BlockRefused,
  EndSilent,
  EndRefused,
  // The ends that are no step of the dialogue.
  Success,         // every block taken (and the check after it, if any, agreed)
  VerifyMismatch,  // the check after the write found the flash holding something else
  NoData,          // the image holds no byte to write
  // An erase: its end, and the 3069F's blank check after it.
  Erased,       // every step of the erase answered (and the flash blank)
  BlankSilent,  // no answer to the blank check
  BlankWrong,   // an answer to it that is neither blank nor not blank
  NotBlank,     // the blank check found written cells
};

// One row of a chip's outcome table: the code the write ends with, the step
// that ends with it, what it means, the step number the message ends with
// (empty for none) and the message the window shows.
struct OutcomeRow {
  uint8_t code;
  Step at;
  OutcomeId id;
  std::string_view step;
  std::string_view message;
};

struct ChipRow {
  Chip chip;
  std::string_view menu_caption;        // the CPU menu's item
  std::string_view name;                // Text3(1)
  std::string_view scale_end;           // Label1(4)
  std::string_view writer_file;         // the writer program; empty: the built-in boot program
  std::string_view writer_loader;       // the loader that places it, as its failure names it
  uint32_t writer_base;                 // the RAM address the writer file's cell 0 stands for
  uint32_t flash_size;                  // bytes of flash
  int block_size;                       // bytes a block of the dialogue carries
  int blocks;                           // blocks of the bar (every one drawn)
  float bar_step;                       // twips from one block's line to the next
  bool erased_blocks_left_out;          // a block of nothing but 0xFF is not sent
  std::array<uint32_t, 3> rates_tried;  // bit rates the matching tries, in order; 0: none
  uint8_t answer_to_55;                 // the boot mode's answer to 0x55
  // The ready byte: after a pause of 1000 ms at most two further reads of
  // all that waits (true), or one byte at a time with no pause (false).
  bool ready_reads_limited;
  bool timer_shown_first;     // Text2 shows the timer as the write begins
  bool pointer_before_close;  // the report restores the pointer before it closes the port
  bool clock_from_user;       // the clock is settled with the user (else measured)
  // The clocks in whole MHz a measured clock must lie in (0, 0: the clock is
  // the user's): a reply outside says the reply is garbage, and pulse
  // times set from it would program the flash wrongly.
  int clock_min_mhz;
  int clock_max_mhz;
  // Fast mode: the bit rates a bit-rate selection may raise the line to,
  // highest first (0: none), and how far the chip's serial unit may miss
  // one, its register counting the clock in steps of rate_clock_steps.
  // The 3069F's list is what common USB serial adapters (FTDI, CP210x,
  // CH340, PL2303) hold: the rates with a termios code and 76800 and 153600,
  // which they are set to by number. The in-between rates are there because
  // a crystal rarely makes two neighbours of a doubling within tolerance:
  // 25 MHz makes 153600, 76800 and 38400 but neither 115200 nor 57600.
  std::array<uint32_t, 6> fast_rates;
  double fast_rate_tolerance;
  int rate_clock_steps;
  std::span<const OutcomeRow> outcomes;  // every code the write can end with, ascending
  // Every step the chip's write can end at: its boot-mode entry's, its
  // dialogue's and the ends before and after them. Each has one row in
  // outcomes.
  std::span<const Step> ends;
};

// The outcome tables. Codes 1 to 7 (1 to 6 for the 3067F, 1 to 3 for the
// 3069F) and the writer file's come from the boot-mode entry; the rest from
// each chip's dialogue. The 3069F's code 21
// comes after its success: the boot program took every block, and the check
// that followed found the flash holding something else. Every chip's "no
// data" is found before the port is opened, from the file alone; only the
// 3048F's dialogue can also come to it, for a file that changed since.
// An erase (no file, every block left erased) ends with a code of its own
// after the write's codes; the 3069F's blank check after it adds three.
// clang-format off
inline constexpr OutcomeRow kOutcomes3048[] = {
    {.code = 1,  .at = Step::RateRefused,          .id = OutcomeId::PortSetupFailed,  .step = "",     .message = "通信ポートの設定に失敗しました。"},
    {.code = 2,  .at = Step::MatchSilent,          .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 3,  .at = Step::MatchNotZero,         .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 4,  .at = Step::Answer55Wrong,        .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 5,  .at = Step::DownloadUnechoed,     .id = OutcomeId::NoAnswer,         .step = "88",   .message = "H8から応答がありません。88"},
    {.code = 6,  .at = Step::ReadySilent,          .id = OutcomeId::NoAnswer,         .step = "005",  .message = "H8から応答がありません。005"},
    {.code = 7,  .at = Step::ReadyNotSeen,         .id = OutcomeId::NoAnswer,         .step = "006",  .message = "H8から応答がありません。006"},
    {.code = 8,  .at = Step::ClockSilent,          .id = OutcomeId::NoAnswer,         .step = "0031", .message = "H8から応答がありません。0031"},
    {.code = 9,  .at = Step::WriteStartSilent,     .id = OutcomeId::NoAnswer,         .step = "003",  .message = "H8から応答がありません。003"},
    {.code = 10, .at = Step::WriteStartWrong,      .id = OutcomeId::WrongAnswer,      .step = "003",  .message = "H8からの応答が正しくありません。003"},
    {.code = 11, .at = Step::BlockRequestSilent,   .id = OutcomeId::NoAnswer,         .step = "010",  .message = "H8から応答がありません。010"},
    {.code = 12, .at = Step::EndRequestSilent,     .id = OutcomeId::NoAnswer,         .step = "011",  .message = "H8から応答がありません。011"},
    {.code = 13, .at = Step::FinalReplySilent,     .id = OutcomeId::NoAnswer,         .step = "012",  .message = "H8から応答がありません。012"},
    {.code = 14, .at = Step::Success,              .id = OutcomeId::Success,          .step = "",     .message = "書き込みが成功しました。"},
    {.code = 15, .at = Step::WriterUnreadable,     .id = OutcomeId::WriterUnreadable, .step = "",     .message = "書込みプログラム RAMWR48.MOT を読み込めません。"},
    {.code = 16, .at = Step::WriterMalformed,      .id = OutcomeId::WriterMalformed,  .step = "",     .message = "書込みプログラム RAMWR48.MOT の内容が正しくありません。"},
    {.code = 17, .at = Step::BlockRequestWrong,    .id = OutcomeId::WrongAnswer,      .step = "010",  .message = "H8からの応答が正しくありません。010"},
    {.code = 18, .at = Step::EndRequestWrong,      .id = OutcomeId::WrongAnswer,      .step = "011",  .message = "H8からの応答が正しくありません。011"},
    {.code = 19, .at = Step::FinalReplyWrong,      .id = OutcomeId::WrongAnswer,      .step = "012",  .message = "H8からの応答が正しくありません。012"},
    {.code = 20, .at = Step::NoData,               .id = OutcomeId::NoData,           .step = "",     .message = "書き込むデータがありません。"},
    {.code = 21, .at = Step::DownloadGarbled,      .id = OutcomeId::WriterGarbled,    .step = "88",   .message = "書込みプログラムが通信中に化けました。88"},
    {.code = 22, .at = Step::ClockOutOfRange,      .id = OutcomeId::ClockOutOfRange,  .step = "0031", .message = "H8のクロックが範囲外です。0031"},
    {.code = 23, .at = Step::Erased,               .id = OutcomeId::Erased,           .step = "",     .message = "消去が成功しました。"},
    {.code = 24, .at = Step::WriterIsStandIn,      .id = OutcomeId::WriterIsStandIn,  .step = "",     .message = "書込みプログラム RAMWR48.MOT はシミュレータ用の代用品です。"},
};

inline constexpr OutcomeRow kOutcomes3052[] = {
    {.code = 1,  .at = Step::RateRefused,          .id = OutcomeId::PortSetupFailed,  .step = "",     .message = "通信ポートの設定に失敗しました。"},
    {.code = 2,  .at = Step::MatchSilent,          .id = OutcomeId::NoAnswer,         .step = "000",  .message = "H8から応答がありません。000"},
    {.code = 3,  .at = Step::MatchNotZero,         .id = OutcomeId::StartAgain,       .step = "000",  .message = "エラーが発生しました。もう一度最初からお願いします。000"},
    {.code = 4,  .at = Step::Answer55Wrong,        .id = OutcomeId::StartAgain,       .step = "002",  .message = "エラーが発生しました。もう一度最初からお願いします。002"},
    {.code = 5,  .at = Step::DownloadUnechoed,     .id = OutcomeId::NoAnswer,         .step = "88",   .message = "H8から応答がありません。88"},
    {.code = 6,  .at = Step::ReadySilent,          .id = OutcomeId::NoAnswer,         .step = "005",  .message = "H8から応答がありません。005"},
    {.code = 7,  .at = Step::ReadyNotSeen,         .id = OutcomeId::NoAnswer,         .step = "006",  .message = "H8から応答がありません。006"},
    {.code = 8,  .at = Step::ClockSilent,          .id = OutcomeId::NoAnswer,         .step = "0031", .message = "H8から応答がありません。0031"},
    {.code = 9,  .at = Step::BlockQuerySilent,     .id = OutcomeId::NoAnswer,         .step = "100",  .message = "H8から応答がありません。100"},
    {.code = 10, .at = Step::BlockQueryWrong,      .id = OutcomeId::StartAgain,       .step = "100",  .message = "エラーが発生しました。もう一度最初からお願いします。100"},
    {.code = 11, .at = Step::BlockReadySilent,     .id = OutcomeId::NoAnswer,         .step = "101",  .message = "H8から応答がありません。101"},
    {.code = 12, .at = Step::BlockReadyWrong,      .id = OutcomeId::StartAgain,       .step = "101",  .message = "エラーが発生しました。もう一度最初からお願いします。101"},
    {.code = 13, .at = Step::BlockNumberSilent,    .id = OutcomeId::NoAnswer,         .step = "102",  .message = "H8から応答がありません。102"},
    {.code = 14, .at = Step::BlockNumberWrong,     .id = OutcomeId::StartAgain,       .step = "102",  .message = "エラーが発生しました。もう一度最初からお願いします。102"},
    {.code = 15, .at = Step::DataEchoSilent,       .id = OutcomeId::NoAnswer,         .step = "110",  .message = "H8から応答がありません。110"},
    {.code = 16, .at = Step::DataEchoWrong,        .id = OutcomeId::StartAgain,       .step = "110",  .message = "エラーが発生しました。もう一度最初からお願いします。110"},
    {.code = 17, .at = Step::EndQuerySilent,       .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 18, .at = Step::EndQueryWrong,        .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 19, .at = Step::Success,              .id = OutcomeId::Success,          .step = "",     .message = "書き込みが成功しました。"},
    {.code = 20, .at = Step::WriterUnreadable,     .id = OutcomeId::WriterUnreadable, .step = "",     .message = "書込みプログラム RAMWR52.MOT を読み込めません。"},
    {.code = 21, .at = Step::WriterMalformed,      .id = OutcomeId::WriterMalformed,  .step = "",     .message = "書込みプログラム RAMWR52.MOT の内容が正しくありません。"},
    {.code = 22, .at = Step::ClockOutOfRange,      .id = OutcomeId::ClockOutOfRange,  .step = "0031", .message = "H8のクロックが範囲外です。0031"},
    {.code = 23, .at = Step::NoData,               .id = OutcomeId::NoData,           .step = "",     .message = "書き込むデータがありません。"},
    {.code = 24, .at = Step::DownloadGarbled,      .id = OutcomeId::WriterGarbled,    .step = "88",   .message = "書込みプログラムが通信中に化けました。88"},
    {.code = 25, .at = Step::Erased,               .id = OutcomeId::Erased,           .step = "",     .message = "消去が成功しました。"},
    {.code = 26, .at = Step::WriterIsStandIn,      .id = OutcomeId::WriterIsStandIn,  .step = "",     .message = "書込みプログラム RAMWR52.MOT はシミュレータ用の代用品です。"},
};

inline constexpr OutcomeRow kOutcomes3067[] = {
    {.code = 1,  .at = Step::RateRefused,          .id = OutcomeId::PortSetupFailed,  .step = "",     .message = "通信ポートの設定に失敗しました。"},
    {.code = 2,  .at = Step::MatchSilent,          .id = OutcomeId::NoAnswer,         .step = "000",  .message = "H8から応答がありません。000"},
    {.code = 3,  .at = Step::MatchNotZero,         .id = OutcomeId::StartAgain,       .step = "000",  .message = "エラーが発生しました。もう一度最初からお願いします。000"},
    {.code = 4,  .at = Step::Answer55Wrong,        .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 5,  .at = Step::DownloadUnechoed,     .id = OutcomeId::NoAnswer,         .step = "88",   .message = "H8から応答がありません。88"},
    {.code = 6,  .at = Step::ReadySilent,          .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 7,  .at = Step::ClockSilent,          .id = OutcomeId::NoAnswer,         .step = "0031", .message = "H8から応答がありません。0031"},
    {.code = 8,  .at = Step::BlockQuerySilent,     .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 9,  .at = Step::BlockQueryWrong,      .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 10, .at = Step::BlockReadySilent,     .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 11, .at = Step::BlockReadyWrong,      .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 12, .at = Step::BlockNumberSilent,    .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 13, .at = Step::BlockNumberWrong,     .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 14, .at = Step::BlockNumberLowSilent, .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 15, .at = Step::BlockNumberLowWrong,  .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 16, .at = Step::DataEchoSilent,       .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 17, .at = Step::DataEchoWrong,        .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 18, .at = Step::EndQuerySilent,       .id = OutcomeId::NoAnswer,         .step = "",     .message = "H8から応答がありません。"},
    {.code = 19, .at = Step::EndQueryWrong,        .id = OutcomeId::StartAgain,       .step = "",     .message = "エラーが発生しました。もう一度最初からお願いします。"},
    {.code = 20, .at = Step::Success,              .id = OutcomeId::Success,          .step = "",     .message = "書き込みが成功しました。"},
    {.code = 21, .at = Step::WriterUnreadable,     .id = OutcomeId::WriterUnreadable, .step = "",     .message = "書込みプログラム RAMWR67.MOT を読み込めません。"},
    {.code = 22, .at = Step::WriterMalformed,      .id = OutcomeId::WriterMalformed,  .step = "",     .message = "書込みプログラム RAMWR67.MOT の内容が正しくありません。"},
    {.code = 23, .at = Step::ClockOutOfRange,      .id = OutcomeId::ClockOutOfRange,  .step = "0031", .message = "H8のクロックが範囲外です。0031"},
    {.code = 24, .at = Step::NoData,               .id = OutcomeId::NoData,           .step = "",     .message = "書き込むデータがありません。"},
    {.code = 25, .at = Step::DownloadGarbled,      .id = OutcomeId::WriterGarbled,    .step = "88",   .message = "書込みプログラムが通信中に化けました。88"},
    {.code = 26, .at = Step::Erased,               .id = OutcomeId::Erased,           .step = "",     .message = "消去が成功しました。"},
    {.code = 27, .at = Step::WriterIsStandIn,      .id = OutcomeId::WriterIsStandIn,  .step = "",     .message = "書込みプログラム RAMWR67.MOT はシミュレータ用の代用品です。"},
};

inline constexpr OutcomeRow kOutcomes3069[] = {
    {.code = 1,  .at = Step::MatchSilent,          .id = OutcomeId::NoAnswer,         .step = "000",  .message = "H8から応答がありません。000"},
    {.code = 2,  .at = Step::MatchNotZero,         .id = OutcomeId::StartAgain,       .step = "001",  .message = "エラーが発生しました。もう一度最初からお願いします。001"},
    {.code = 3,  .at = Step::Answer55Wrong,        .id = OutcomeId::StartAgain,       .step = "002",  .message = "エラーが発生しました。もう一度最初からお願いします。002"},
    {.code = 4,  .at = Step::DeviceSilent,         .id = OutcomeId::NoAnswer,         .step = "199",  .message = "H8から応答がありません。199"},
    {.code = 5,  .at = Step::DeviceRefused,        .id = OutcomeId::StartAgain,       .step = "199",  .message = "エラーが発生しました。もう一度最初からお願いします。199"},
    {.code = 6,  .at = Step::ClockModeSilent,      .id = OutcomeId::NoAnswer,         .step = "198",  .message = "H8から応答がありません。198"},
    {.code = 7,  .at = Step::ClockModeRefused,     .id = OutcomeId::StartAgain,       .step = "198",  .message = "エラーが発生しました。もう一度最初からお願いします。198"},
    {.code = 8,  .at = Step::BitRateSilent,        .id = OutcomeId::NoAnswer,         .step = "197",  .message = "H8から応答がありません。197"},
    {.code = 9,  .at = Step::BitRateRefused,       .id = OutcomeId::StartAgain,       .step = "197",  .message = "エラーが発生しました。もう一度最初からお願いします。197"},
    {.code = 10, .at = Step::ConfirmSilent,        .id = OutcomeId::NoAnswer,         .step = "196",  .message = "H8から応答がありません。196"},
    {.code = 11, .at = Step::ConfirmRefused,       .id = OutcomeId::StartAgain,       .step = "196",  .message = "エラーが発生しました。もう一度最初からお願いします。196"},
    {.code = 12, .at = Step::EraseSilent,          .id = OutcomeId::NoAnswer,         .step = "100",  .message = "H8から応答がありません。100"},
    {.code = 13, .at = Step::EraseRefused,         .id = OutcomeId::StartAgain,       .step = "101",  .message = "エラーが発生しました。もう一度最初からお願いします。101"},
    {.code = 14, .at = Step::ProgramSelectSilent,  .id = OutcomeId::NoAnswer,         .step = "102",  .message = "H8から応答がありません。102"},
    {.code = 15, .at = Step::ProgramSelectRefused, .id = OutcomeId::StartAgain,       .step = "102",  .message = "エラーが発生しました。もう一度最初からお願いします。102"},
    {.code = 16, .at = Step::BlockSilent,          .id = OutcomeId::NoAnswer,         .step = "110",  .message = "H8から応答がありません。110"},
    {.code = 17, .at = Step::BlockRefused,         .id = OutcomeId::StartAgain,       .step = "110",  .message = "エラーが発生しました。もう一度最初からお願いします。110"},
    {.code = 18, .at = Step::EndSilent,            .id = OutcomeId::NoAnswer,         .step = "999",  .message = "H8から応答がありません。999"},
    {.code = 19, .at = Step::EndRefused,           .id = OutcomeId::StartAgain,       .step = "999",  .message = "エラーが発生しました。もう一度最初からお願いします。999"},
    {.code = 20, .at = Step::Success,              .id = OutcomeId::Success,          .step = "",     .message = "書き込みが成功しました。"},
    {.code = 21, .at = Step::VerifyMismatch,       .id = OutcomeId::VerifyMismatch,   .step = "",     .message = "書き込んだ内容が一致しません。"},
    {.code = 22, .at = Step::NoData,               .id = OutcomeId::NoData,           .step = "",     .message = "書き込むデータがありません。"},
    {.code = 23, .at = Step::Erased,               .id = OutcomeId::Erased,           .step = "",     .message = "消去が成功しました。"},
    {.code = 24, .at = Step::BlankSilent,          .id = OutcomeId::NoAnswer,         .step = "",     .message = "ブランク・チェックに応答がありません。"},
    {.code = 25, .at = Step::BlankWrong,           .id = OutcomeId::WrongAnswer,      .step = "",     .message = "ブランク・チェックの応答が正しくありません。"},
    {.code = 26, .at = Step::NotBlank,             .id = OutcomeId::NotBlank,         .step = "",     .message = "消去後のフラッシュが空ではありません。"},
};

// The steps each chip's write can end at.
inline constexpr Step kEnds3048[] = {
    Step::RateRefused, Step::MatchSilent, Step::MatchNotZero, Step::Answer55Wrong,
    Step::WriterUnreadable, Step::WriterMalformed, Step::DownloadUnechoed, Step::ReadySilent,
    Step::ReadyNotSeen, Step::ClockSilent, Step::WriteStartSilent, Step::WriteStartWrong,
    Step::BlockRequestSilent, Step::BlockRequestWrong, Step::EndRequestSilent,
    Step::EndRequestWrong, Step::FinalReplySilent, Step::FinalReplyWrong, Step::Success,
    Step::NoData, Step::DownloadGarbled, Step::ClockOutOfRange, Step::Erased,
    Step::WriterIsStandIn,
};

// The 3052F sends the block number in one send, with one echo of both bytes.
inline constexpr Step kEnds3052[] = {
    Step::RateRefused, Step::MatchSilent, Step::MatchNotZero, Step::Answer55Wrong,
    Step::WriterUnreadable, Step::WriterMalformed, Step::DownloadUnechoed, Step::ReadySilent,
    Step::ReadyNotSeen, Step::ClockSilent, Step::ClockOutOfRange, Step::BlockQuerySilent,
    Step::BlockQueryWrong, Step::BlockReadySilent, Step::BlockReadyWrong, Step::BlockNumberSilent,
    Step::BlockNumberWrong, Step::DataEchoSilent, Step::DataEchoWrong, Step::EndQuerySilent,
    Step::EndQueryWrong, Step::Success, Step::NoData, Step::DownloadGarbled, Step::Erased,
    Step::WriterIsStandIn,
};

// The 3067F reads its ready byte one byte at a time, without a count of
// reads to give up after, and echoes each byte of the block number alone.
inline constexpr Step kEnds3067[] = {
    Step::RateRefused, Step::MatchSilent, Step::MatchNotZero, Step::Answer55Wrong,
    Step::WriterUnreadable, Step::WriterMalformed, Step::DownloadUnechoed, Step::ReadySilent,
    Step::ClockSilent, Step::ClockOutOfRange, Step::BlockQuerySilent, Step::BlockQueryWrong,
    Step::BlockReadySilent, Step::BlockReadyWrong, Step::BlockNumberSilent,
    Step::BlockNumberWrong, Step::BlockNumberLowSilent, Step::BlockNumberLowWrong,
    Step::DataEchoSilent, Step::DataEchoWrong, Step::EndQuerySilent, Step::EndQueryWrong,
    Step::Success, Step::NoData, Step::DownloadGarbled, Step::Erased, Step::WriterIsStandIn,
};

// The 3069F's boot program is matched at one rate and takes no writer.
inline constexpr Step kEnds3069[] = {
    Step::MatchSilent, Step::MatchNotZero, Step::Answer55Wrong, Step::DeviceSilent,
    Step::DeviceRefused, Step::ClockModeSilent, Step::ClockModeRefused, Step::BitRateSilent,
    Step::BitRateRefused, Step::ConfirmSilent, Step::ConfirmRefused, Step::EraseSilent,
    Step::EraseRefused, Step::ProgramSelectSilent, Step::ProgramSelectRefused, Step::BlockSilent,
    Step::BlockRefused, Step::EndSilent, Step::EndRefused, Step::Success,
    Step::VerifyMismatch, Step::NoData, Step::Erased, Step::BlankSilent, Step::BlankWrong, Step::NotBlank,
};

inline constexpr std::array<ChipRow, 4> kChips{{
    {.chip = Chip::H8_3048F, .menu_caption = "3048F", .name = "H8/3048F", .scale_end = "128kB", .writer_file = "RAMWR48.MOT", .writer_loader = "SetRamImage",   .writer_base = 0xFFF300, .flash_size = 128 * 1024, .block_size = 64,  .blocks = 2048, .bar_step = 1.46f, .erased_blocks_left_out = false, .rates_tried = {19200, 9600, 4800}, .answer_to_55 = 0xAA, .ready_reads_limited = true,  .timer_shown_first = true,  .pointer_before_close = true,  .clock_from_user = false, .clock_min_mhz = 2, .clock_max_mhz = 25, .fast_rates = {},                  .fast_rate_tolerance = 0,    .rate_clock_steps = 0, .outcomes = kOutcomes3048, .ends = kEnds3048},
    {.chip = Chip::H8_3052F, .menu_caption = "3052F", .name = "H8/3052F", .scale_end = "512kB", .writer_file = "RAMWR52.MOT", .writer_loader = "SetRamImage52", .writer_base = 0xFFE710, .flash_size = 512 * 1024, .block_size = 128, .blocks = 4096, .bar_step = 0.73f, .erased_blocks_left_out = true,  .rates_tried = {19200, 9600, 4800}, .answer_to_55 = 0xAA, .ready_reads_limited = true,  .timer_shown_first = false, .pointer_before_close = false, .clock_from_user = false, .clock_min_mhz = 2, .clock_max_mhz = 25, .fast_rates = {},                  .fast_rate_tolerance = 0,    .rate_clock_steps = 0,   .outcomes = kOutcomes3052, .ends = kEnds3052},
    {.chip = Chip::H8_3067F, .menu_caption = "3067F", .name = "H8/3067F", .scale_end = "128kB", .writer_file = "RAMWR67.MOT", .writer_loader = "SetRamImage67", .writer_base = 0xFFF400, .flash_size = 128 * 1024, .block_size = 32,  .blocks = 4096, .bar_step = 0.73f, .erased_blocks_left_out = true,  .rates_tried = {19200, 9600, 4800}, .answer_to_55 = 0xAA, .ready_reads_limited = false, .timer_shown_first = false, .pointer_before_close = false, .clock_from_user = false, .clock_min_mhz = 2, .clock_max_mhz = 25, .fast_rates = {},                  .fast_rate_tolerance = 0,    .rate_clock_steps = 0,   .outcomes = kOutcomes3067, .ends = kEnds3067},
    {.chip = Chip::H8_3069F, .menu_caption = "3069F", .name = "H8/3069F", .scale_end = "512kB", .writer_file = "",            .writer_loader = "",              .writer_base = 0,        .flash_size = 512 * 1024, .block_size = 128, .blocks = 4096, .bar_step = 0.73f, .erased_blocks_left_out = true,  .rates_tried = {0, 0, 0},           .answer_to_55 = 0xE6, .ready_reads_limited = false, .timer_shown_first = false, .pointer_before_close = false, .clock_from_user = true, .clock_min_mhz = 0, .clock_max_mhz = 0,  .fast_rates = {230400, 153600, 115200, 76800, 57600, 38400}, .fast_rate_tolerance = 0.02, .rate_clock_steps = 32,  .outcomes = kOutcomes3069, .ends = kEnds3069},
}};
// clang-format on

inline constexpr std::array<Chip, 4> kAllChips{Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                               Chip::H8_3069F};

inline const ChipRow& RowOf(Chip c) { return kChips[static_cast<std::size_t>(c)]; }

// The chip a stored CPUName names. The value is taken as an unsigned byte, as
// the window holds it; the program stores only 0 to 3, and anything else from
// a hand-edited file would name no chip, so it counts as the first chip.
Chip ChipFromCpuName(int32_t stored);

// "3048F", "H8/3048F", "3048f" ... to a chip; false when none matches.
bool ChipFromText(std::string_view text, Chip* chip);

// The row of a chip's outcome code; nullptr for a code the chip has not.
const OutcomeRow* FindOutcome(Chip chip, uint8_t code);
// The row a chip's write that ends at step reports; nullptr for a step the
// chip's write never ends at.
const OutcomeRow* OutcomeAt(Chip chip, Step step);
// The code of that row; 0 for none.
uint8_t CodeAt(Chip chip, Step step);

}  // namespace kakikomi
