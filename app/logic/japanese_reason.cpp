/*
 * Turns English failure texts into Japanese, rebuilding each sentence around the paths, numbers
 * and quoted bytes its pattern captures. Control runs downward: a settings reason hands its inner
 * cause to the file rules, which pass a numbered line's remainder to the line rules and an
 * operating system error to an exact-match table. The tables are function-local statics, built on
 * first use and not changed afterwards. Text that no rule knows passes through as it came, so a
 * result can mix both languages.
 */
#include "app/logic/japanese_reason.h"

#include <array>
#include <regex>
#include <utility>
#include <vector>

namespace kakikomi::window {

namespace {

// The rule lambdas must return std::string to convert to the function pointer in Rule; with a bare
// literal they would return const char*, and the conversion would not compile.
std::string U(const char* text) { return text; }
std::string U(std::string_view text) { return std::string(text); }

using Match = std::smatch;

struct Rule {
  std::regex pattern;
  // Given the captures (0 is the whole match), the Japanese words.
  std::string (*words)(const Match& m);
};

// A group that took no part in the match reads as an empty string here; to tell it from an empty
// capture, test matched on the group.
std::string Cap(const Match& m, int i) { return m[static_cast<std::size_t>(i)].str(); }

// The field names the S-record reader quotes.
std::string FieldName(const std::string& english) {
  // The array size must equal the number of rows: a larger one leaves null pointers at the end,
  // and comparing a string with null is undefined.
  static const std::array<std::pair<const char*, const char*>, 4> kFields{{
      {"the byte count", "バイト数"},
      {"the address", "アドレス"},
      {"a data byte", "データ・バイト"},
      {"the checksum", "チェックサム"},
  }};
  for (const auto& [en, ja] : kFields) {
    if (english == en) return U(ja);
  }
  return english;
}

// What a line of a text format holds wrong: the part after "line N: ".
const std::vector<Rule>& LineRules() {
  static const std::vector<Rule> rules{
      {std::regex("^the file ends before an end record$"),
       [](const Match&) { return U("終わりのレコードの前にファイルが終わっています"); }},
      {std::regex("^the file ends before an end record \\(S7, S8 or S9\\); add one, for "
                  "example with (.+)$"),
       [](const Match& m) {
         return U("終わりのレコードの前にファイルが終わっています（S7、S8、S9 "
                  "のどれもありません）。"
                  "たとえば ") +
                Cap(m, 1) + U(" で加えてください");
       }},
      {std::regex("^more than (\\d+) characters( after its S)?$"),
       [](const Match& m) { return U("行が ") + Cap(m, 1) + U(" 文字を超えています"); }},
      {std::regex("^a data record that does not begin its line \\(a character before its S\\)$"),
       [](const Match&) {
         return U("データ・レコードが行の先頭から始まっていません（S の前に文字があります）");
       }},
      {std::regex("^the line begins with '(.*)', not with the S of a record$"),
       [](const Match& m) {
         // The greedy group runs to the last quote that fits, so a line that begins with a quote
         // character still matches: ''' gives '.
         return U("行が '") + Cap(m, 1) + U("' で始まっています。レコードは S で始まります");
       }},
      {std::regex("^the line begins with '(.*)', not with the colon of a record$"),
       [](const Match& m) {
         return U("行が '") + Cap(m, 1) +
                U("' で始まっています。レコードはコロン (:) で始まります");
       }},
      {std::regex("^(.+) holds '(.*)', not two hex digits$"),
       [](const Match& m) {
         return FieldName(Cap(m, 1)) + U(" が '") + Cap(m, 2) +
                U("' で、2 桁の16進数ではありません");
       }},
      {std::regex("^'(.*)' at column (\\d+) is not two hex digits$"),
       [](const Match& m) {
         // The captures swap places, as Japanese names the column first: '0G' at column 5 comes
         // out as 5 桁目の '0G'.
         return Cap(m, 2) + U(" 桁目の '") + Cap(m, 1) + U("' は 2 桁の16進数ではありません");
       }},
      {std::regex("^the record has no byte count$"),
       [](const Match&) { return U("レコードにバイト数がありません"); }},
      {std::regex("^the byte count (\\d+) asks for (\\d+) characters, the line holds (\\d+)$"),
       [](const Match& m) {
         return U("バイト数 ") + Cap(m, 1) + U(" には ") + Cap(m, 2) +
                U(" 文字が要りますが、行は ") + Cap(m, 3) + U(" 文字です");
       }},
      {std::regex(
           "^the byte count (\\d+) calls for (\\d+) bytes after the colon, the line holds (\\d+)$"),
       [](const Match& m) {
         return U("バイト数 ") + Cap(m, 1) + U(" にはコロンの後に ") + Cap(m, 2) +
                U(" バイトが要りますが、行は ") + Cap(m, 3) + U(" バイトです");
       }},
      {std::regex(
           "^the byte count (\\d+) leaves no room for a (\\d+)-byte address and the checksum$"),
       [](const Match& m) {
         return U("バイト数 ") + Cap(m, 1) + U(" では ") + Cap(m, 2) +
                U(" バイトのアドレスとチェックサムが入りません");
       }},
      {std::regex("^address (0x[0-9A-Fa-f]+) lies outside the image$"),
       [](const Match& m) { return U("アドレス ") + Cap(m, 1) + U(" はイメージの外です"); }},
      {std::regex(
           "^the record's checksum is (0x[0-9A-Fa-f]+), its bytes call for (0x[0-9A-Fa-f]+)$"),
       [](const Match& m) {
         return U("レコードのチェックサムは ") + Cap(m, 1) + U(" ですが、そのバイトからは ") +
                Cap(m, 2) + U(" になります");
       }},
      {std::regex("^(\\d+) hex digits after the colon; a record has an even number, 10 at least$"),
       [](const Match& m) {
         return U("コロンの後の16進数字が ") + Cap(m, 1) +
                U(" 個です。レコードは偶数個、10 個以上です");
       }},
      {std::regex("^record type ([0-9A-Fa-f]+) is no Intel HEX record$"),
       [](const Match& m) {
         return U("レコード型 ") + Cap(m, 1) + U(" は Intel HEX のレコードではありません");
       }},
  };
  return rules;
}

// The first rule that matches wins, so a narrower pattern must stand before a broader one that
// also fits. regex_match needs the whole text to fit, not a part of it. The match holds iterators
// into text, which must outlive it; the words copy what they use into a new string.
std::string Apply(const std::vector<Rule>& rules, const std::string& text, bool* matched) {
  for (const Rule& rule : rules) {
    Match m;
    if (std::regex_match(text, m, rule.pattern)) {
      *matched = true;
      return rule.words(m);
    }
  }
  *matched = false;
  return text;
}

const std::vector<Rule>& FileRules() {
  static const std::vector<Rule> rules{
      {std::regex("^cannot open (.+): ([^:]+)$"),
       [](const Match& m) {
         // The path group is greedy and the error group bars colons, so the split falls at the
         // last colon: "cannot open C:/a.mot: Permission denied" gives C:/a.mot and Permission
         // denied.
         return Cap(m, 1) + U(" を開けません（") + JapaneseSystemError(Cap(m, 2)) + U("）");
       }},
      {std::regex("^cannot read (.+): ([^:]+)$"),
       [](const Match& m) {
         return Cap(m, 1) + U(" を読めません（") + JapaneseSystemError(Cap(m, 2)) + U("）");
       }},
      {std::regex("^(.+) is not a regular file$"),
       [](const Match& m) { return Cap(m, 1) + U(" は普通のファイルではありません"); }},
      {std::regex("^line (\\d+): (.+)$"),
       [](const Match& m) {
         bool matched = false;
         const std::string rest = Apply(LineRules(), Cap(m, 2), &matched);
         return Cap(m, 1) + U(" 行目: ") + rest;
       }},
      {std::regex("^the file is in none of the formats the window takes \\(.*?\\); a raw "
                  "binary needs a base address, which the window does not take"
                  "(?:; read as S-records: (.+))?$"),
       [](const Match& m) {
         std::string s = U(
             "ファイルはウィンドウが読める形式（Sレコード、Intel HEX、ELF (H8/300)、COFF (H8/300、"
             "H8/300H)）のどれでもありません。生のバイナリはベース・アドレスが要るため、"
             "ウィンドウでは読めません");
         if (m[1].matched) {
           s += U("。Sレコードとして読むと、") + JapaneseFileReason(Cap(m, 1));
         }
         return s;
       }},
      {std::regex("^this looks like (ELF|Intel HEX): convert it with objcopy -O srec$"),
       [](const Match& m) {
         return Cap(m, 1) + U(" のようです。objcopy -O srec で変換してください");
       }},
      {std::regex("^the (ELF|COFF) header is cut short: the file holds (\\d+) of its (\\d+) "
                  "bytes$"),
       [](const Match& m) {
         // Japanese names the total first, hence group 3 before group 2: "20 of its 52 bytes"
         // reads 52 バイトのうち 20 バイト.
         return Cap(m, 1) + U(" のヘッダが途中で切れています（") + Cap(m, 3) + U(" バイトのうち ") +
                Cap(m, 2) + U(" バイト）");
       }},
      {std::regex("^an ELF object file, not a linked program: no loadable segment$"),
       [](const Match&) {
         return U(
             "ELF のオブジェクト・ファイルで、リンクしたプログラムではありません"
             "（ロードするセグメントがありません）");
       }},
      {std::regex("^a COFF object file, not a linked program: link it first$"),
       [](const Match&) {
         return U(
             "COFF のオブジェクト・ファイルで、リンクしたプログラムではありません。"
             "先にリンクしてください");
       }},
      {std::regex("^ELF for machine (\\d+), not the H8/300 family \\((\\d+)\\)$"),
       [](const Match& m) {
         return U("マシン番号 ") + Cap(m, 1) + U(" の ELF で、H8/300 ファミリ (") + Cap(m, 2) +
                U(") のものではありません");
       }},
      {std::regex("^COFF magic (0x[0-9A-Fa-f]+) is of another H8 .*$"),
       [](const Match& m) {
         return U("COFF のマジック ") + Cap(m, 1) +
                U(" は別の H8 (H8S か H8SX) のものです。0x8300 (H8/300) と 0x8301 (H8/300H) "
                  "を読みます");
       }},
  };
  return rules;
}

}  // namespace

std::string JapaneseSystemError(std::string_view error) {
  static const std::array<std::pair<const char*, const char*>, 13> kErrors{{
      {"No such file or directory", "ファイルもデバイスもありません"},
      {"Permission denied", "アクセスが許可されていません"},
      {"Operation not permitted", "操作が許可されていません"},
      {"Device or resource busy", "ほかのプログラムが使用中です"},
      {"Resource temporarily unavailable", "ほかのプログラムがロックしています"},
      {"Input/output error", "入出力エラーです"},
      {"Is a directory", "フォルダです"},
      {"Not a directory", "パスの途中がフォルダではありません"},
      {"No such device", "デバイスがありません"},
      {"No such device or address", "デバイスが応答しません"},
      {"Too many levels of symbolic links", "シンボリック・リンクが多すぎます"},
      {"Inappropriate ioctl for device", "シリアル・デバイスではありません"},
      {"File name too long", "ファイル名が長すぎます"},
  }};
  for (const auto& [en, ja] : kErrors) {
    // The whole text is compared, so "No such device" does not catch "No such device or address"
    // and the order of the rows does not matter. Other wording, such as another locale's, falls
    // through.
    if (error == en) return U(ja);
  }
  static const std::regex kNoDevice("^port index (-?\\d+) names no device$");
  const std::string text(error);
  Match m;
  if (std::regex_match(text, m, kNoDevice)) {
    return U("ポート番号 ") + Cap(m, 1) + U(" にはデバイスがありません");
  }
  return U(error);
}

std::string JapaneseFileReason(std::string_view reason) {
  bool matched = false;
  return Apply(FileRules(), U(reason), &matched);
}

std::string JapaneseSettingsReason(std::string_view reason) {
  static const std::regex kUnreadable(
      "^the settings file cannot be read: (.+?); put a readable Mon0.ini there.*$");
  const std::string text(reason);
  Match m;
  // A text in another shape returns whole: it gets no advice and is not tried against the file
  // rules.
  if (!std::regex_match(text, m, kUnreadable)) return text;
  // Only the cause between the fixed opening and "; put a readable" is kept; the English advice
  // after it gives way to the Japanese below. The cause "cannot open Mon0.ini: Permission denied"
  // comes out as "Mon0.ini を開けません（アクセスが許可されていません）".
  return JapaneseFileReason(Cap(m, 1)) +
         U("。\n読める Mon0.ini を置くか、この Mon0.ini を取り除くか（なければ既定の設定で"
           "動きます）、--dir で別のプログラム・フォルダを指定してください。");
}

}  // namespace kakikomi::window
