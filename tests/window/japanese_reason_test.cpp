// The layers' reasons in the window's words.
#include "app/logic/japanese_reason.h"

#include <gtest/gtest.h>

namespace kakikomi::window {
namespace {

// Expects a translation to rebuild the sentence, not swap words: in "cannot open /w/a b.mot: No
// such file or directory" the path, space included, moves to the front and the system's reason
// goes into full-width brackets at the end. Numbers, addresses and quoted characters pass through
// unchanged, as 0x81000 does.
TEST(JapaneseReason, TheLayersReasonsInTheWindowsWords) {
  struct Case {
    // The translator under test, held as a plain function pointer so that one table serves system,
    // file and settings reasons alike.
    std::string (*say)(std::string_view);
    // Typed out here, not taken from the layer that says it, so a rewording there must be copied
    // into its row by hand.
    const char* english;
    // The whole result, compared exactly: brackets, full stops and the line break in the settings
    // row all count.
    const char* japanese;
  } cases[] = {
      {JapaneseSystemError, "Permission denied", "アクセスが許可されていません"},
      {JapaneseSystemError, "port index 3 names no device",
       "ポート番号 3 にはデバイスがありません"},
      // Words the window has none for are shown as the system gave them.
      {JapaneseSystemError, "Access is denied. (error 5)", "Access is denied. (error 5)"},
      {JapaneseFileReason, "cannot open /w/a b.mot: No such file or directory",
       "/w/a b.mot を開けません（ファイルもデバイスもありません）"},
      {JapaneseFileReason, "cannot read C:\\w\\a.mot: Is a directory",
       "C:\\w\\a.mot を読めません（フォルダです）"},
      {JapaneseFileReason, "/dev/zero is not a regular file",
       "/dev/zero は普通のファイルではありません"},
      {JapaneseFileReason, "line 12: the checksum holds 'G1', not two hex digits",
       "12 行目: チェックサム が 'G1' で、2 桁の16進数ではありません"},
      {JapaneseFileReason, "line 3: address 0x81000 lies outside the image",
       "3 行目: アドレス 0x81000 はイメージの外です"},
      {JapaneseFileReason, "line 4: record type 07 is no Intel HEX record",
       "4 行目: レコード型 07 は Intel HEX のレコードではありません"},
      // A line's fault the window has no words for keeps its line number.
      {JapaneseFileReason, "line 9: something new", "9 行目: something new"},
      {JapaneseFileReason,
       "the file is in none of the formats the window takes (S-record, Intel HEX, ELF (H8/300), "
       "COFF (H8/300, H8/300H)); a raw binary needs a base address, which the window does not "
       "take; read as S-records: line 1: the line begins with 'B', not with the S of a record",
       "ファイルはウィンドウが読める形式（Sレコード、Intel HEX、ELF (H8/300)、COFF (H8/300、"
       "H8/300H)）のどれでもありません。生のバイナリはベース・アドレスが要るため、ウィンドウでは"
       "読めません。Sレコードとして読むと、1 行目: 行が 'B' で始まっています。レコードは S で"
       "始まります"},
      {JapaneseSettingsReason,
       "the settings file cannot be read: cannot read /p/Mon0.ini: Permission denied; put a "
       "readable Mon0.ini there or take this one away (without one the defaults are used), or "
       "name another program folder with --dir",
       "/p/Mon0.ini を読めません（アクセスが許可されていません）。\n読める Mon0.ini を置くか、"
       "この Mon0.ini を取り除くか（なければ既定の設定で動きます）、--dir で別のプログラム・"
       "フォルダを指定してください。"},
  };
  // A mismatch does not end the loop; the English printed with it tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.say(c.english), std::string(c.japanese)) << c.english;
  }
}

}  // namespace
}  // namespace kakikomi::window
