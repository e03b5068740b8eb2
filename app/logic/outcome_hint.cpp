/*
 * Turns the result of a failed write, or of a port that would not open, into Japanese advice for
 * the second text of a message box. For a write, HintOf judges the result, and the text follows
 * from the hint's id, its chip's row in the chip table and the chips it lists as fits. For a port,
 * the system's reason is both translated and classed, and the class picks the advice. Both
 * functions only build strings: they show no box and keep no state between calls.
 */
#include "app/logic/outcome_hint.h"

#include "app/logic/japanese_reason.h"
#include "flashwrite/outcomes.h"
#include "serial/operator.h"

namespace kakikomi::window {

namespace {

// Making each piece a std::string lets + join literals, fields of the chip row and strings in one
// expression; two bare literals could not be added.
std::string U(const char* text) { return text; }
std::string U(std::string_view text) { return std::string(text); }

}  // namespace

std::string OutcomeHintText(const WriteResult& r, const LineWatch* watch,
                            const std::string& writer_folder) {
  // A null watch is allowed: HintOf then gets nullopt in place of the first reply byte.
  const Hint hint = HintOf(r, watch != nullptr ? watch->first_reply_byte() : std::nullopt);
  // The names and writer files below come from the row of the hint's chip, not from a chip read
  // out of r.
  const ChipRow& row = RowOf(hint.chip);
  switch (hint.id) {
    case HintId::None:
      return {};
    case HintId::LineLost:
      return U("デバイスをつなぎ直し、ブート・モードでリセットしてもう一度書き込んでください。");
    case HintId::PortRefused:
      return U(
          "ポートが通信の設定を受け付けません。シリアルポートか、別のアダプタやポートを"
          "確かめてください。");
    case HintId::NoData:
      return U("ファイルのうち ") + U(row.name) + U(" のフラッシュ (") + U(FlashSizeWords(row)) +
             U(") に入るバイトはすべて 0xFF です。フラッシュの外のデータは書き込まれません。"
               "書き込むファイルと CPU を確かめてください。");
    case HintId::ClockOutOfRange:
      return U("ボードのクロックが書込みプログラムの範囲外です。水晶を確かめてください。");
    case HintId::WriterMissing:
      // With a known folder the text names the place searched and offers --dir; without one it can
      // only point to the program's folder.
      if (!writer_folder.empty()) {
        return U("書込みプログラム ") + U(row.writer_file) + U(" を ") + U(writer_folder) +
               U(" に探しました。ボード用の ") + U(row.writer_file) +
               U(" をそのフォルダに置くか、--dir でそのフォルダを指定してください。");
      }
      return U("ボード用の書込みプログラム ") + U(row.writer_file) +
             U(" をプログラムのフォルダに置いてください。");
    case HintId::FlashDiffers:
      return U(
          "フラッシュの内容が書込みデータと違います。ブート・モードでリセットしてもう一度"
          "書き込んでください。");
    case HintId::BoardSilent:
      return U(
          "ボードのブート・モードのスイッチ（ジャンパ）を確かめてリセットし、ケーブルが"
          "このポートにつながっているか確かめてください。");
    case HintId::BoardGarbled:
      return U("ボードの応答が乱れています。TX/RX の配線（クロス）と通信速度を確かめてください。");
    case HintId::OtherChipAnswers: {
      std::string others;
      for (Chip fit : hint.fits) {
        // The separator goes before each name but the first, so fits A and B read "A、B" and a
        // single fit stands alone.
        others += (others.empty() ? U("") : U("、")) + U(RowOf(fit).name);
      }
      return U("ボードは ") + others + U(" の応答をしています。CPU メニューは ") + U(row.name) +
             U(" です。CPU メニューでボードのチップを選んでください。");
    }
    case HintId::AnswerFitsNoChip:
      return U("ボードのチップは CPU メニューの ") + U(row.name) +
             U(" ですか？ 違うチップの応答か、TX/RX の配線と通信速度を確かめてください。");
    case HintId::WriterNotEchoed:
      return U("書込みプログラムが正しく返ってきません。配線と、CPU メニューのチップ（") +
             U(row.name) + U("）を確かめてください。");
    case HintId::WriterIsStandIn:
      return U("この ") + U(row.writer_file) +
             U(" はシミュレータ用の代用品で、ボードのフラッシュには書き込みません。ボード用の"
               " ") +
             U(row.writer_file) + U(" を ") +
             U(writer_folder.empty() ? std::string("プログラムのフォルダ") : writer_folder) +
             U(" に置いてください。");
    case HintId::WriterGarbled:
      return U(
          "書込みプログラムが送ったとおりに返ってきませんでした。ケーブルと接続を確かめ、"
          "ブート・モードでリセットしてもう一度書き込んでください。");
    case HintId::WriterNotStarted:
      return U("書込みプログラムが起動しません。") + U(row.writer_file) + U(" が ") + U(row.name) +
             U(" 用か確かめてください。");
    case HintId::StoppedMidWrite:
      return U(
          "書込みの途中でボードの応答が止まりました。電源とケーブルを確かめ、ブート・モード"
          "でリセットしてもう一度書き込んでください。");
    case HintId::NotTheChosenChip: {
      std::string others;
      for (Chip fit : hint.fits) {
        // Joined with "or" here, since the sentence asks which of these chips the board may carry.
        others += (others.empty() ? U("") : U(" か ")) + U(RowOf(fit).name);
      }
      return U("ボードは書込みプログラムを動かしましたが、") + U(row.name) +
             U(" の応答をしません。") + others +
             U(" ではありませんか？ CPU メニューでボードのチップを選んでください。");
    }
    case HintId::EchoGarbled:
      return U(
          "送ったバイトと違うバイトが返ってきました。通信が乱れています。ケーブルと接続を"
          "確かめ、ブート・モードでリセットしてもう一度書き込んでください。");
    case HintId::RateNotConfirmed:
      return U(row.name) +
             U(" は通信速度を受け付けましたが、確認に応答しません。VALSET で入力したクロック"
               "がボードのクロックと違うようです。ボードの水晶を確かめてください。");
    case HintId::NotBlank:
      return U(
          "消去の後もフラッシュに書き込まれたセルが残っています。ブート・モードでリセットして"
          "もう一度消去してください。残り続けるセルはフラッシュの劣化です。");
    case HintId::CheckLineLost:
      return U(
          "照合の途中で回線が切れました。ブロックはすべて書き込まれましたが、照合されて"
          "いません。デバイスをつなぎ直し、もう一度書き込んで照合してください。");
  }
  // Reached by an id without a case above: a new HintId gives no advice until it gets its own
  // case.
  return {};
}

std::string PortOpenDetail(std::string_view device, std::string_view reason, PortBox box) {
  // The text has the form "device: reason" in each case; an empty device or reason is replaced by
  // words that say so.
  std::string detail = device.empty() ? U("（このポート番号にはデバイスがありません）") : U(device);
  detail += U(": ") + (reason.empty() ? U("理由は示されていません") : JapaneseSystemError(reason));
  // The class comes from the system's own reason, not from the translation just added, so
  // rewording the Japanese cannot change which advice is picked.
  switch (OpenFailureOf(reason)) {
    case OpenFailure::Denied:
      // Group membership is taken up at login, which is why the advice ends with logging in again.
      detail +=
          U("\n\nシリアル・デバイスはグループ dialout のものです。"
            "'sudo usermod -aG dialout $USER' で自分を加え、ログインし直してください。");
      break;
    // The way to the settings depends on the box: the question leads there by its No button, while
    // after the notice the user has to go through the menu.
    case OpenFailure::Missing:
      // After the notice the window is ready for the next write, and
      // 設定(S) reaches the serial settings at any time.
      detail += U("\n\nボードはつながっていますか？ つながっていれば、") +
                (box == PortBox::ForceQuestion
                     ? U("「いいえ」で開く RS232の設定 で、別のポートか COM1～COM3 の"
                         "デバイスを選んでください。")
                     : U("設定(S) メニューの RS232の設定 で、別のポートか COM1～COM3 の"
                         "デバイスを選び、もう一度書き込んでください。"));
      break;
    case OpenFailure::Busy:
      detail += U("\n\nほかのプログラムがポートを使っています。先にそれを閉じてください。");
      break;
    // No advice fits an unclassed reason, so the text ends after the device and the reason.
    case OpenFailure::Other:
      break;
  }
  return detail;
}

}  // namespace kakikomi::window
