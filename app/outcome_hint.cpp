/*
 * Turns a failed write's result, or a port that would not open, into Japanese text telling the
 * user what to check. The hint is narrowed in stages: success gives an empty string, a lost line
 * overrides the outcome, then the outcome id decides, and only ids that don't settle the advice go
 * on to the phase the write ended in. The port text is built separately, from the device and the
 * system's reason. Nothing is kept between calls.
 */
#include "app/outcome_hint.h"

#include "flashwrite/outcomes.h"
#include "serial/operator.h"

namespace kakikomi::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }
// The length is passed because a string_view need not end in a null byte.
QString U(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString OutcomeHintText(const WriteResult& r, const LineWatch* watch,
                        const std::string& writer_folder) {
  const ChipRow& row = RowOf(r.chip);
  if (r.id == OutcomeId::Success) return {};
  // Tested before the id: with the line gone, advice picked by outcome could send the user to the
  // wiring or the chip menu instead.
  if (!r.line_lost.empty()) {
    return U("デバイスをつなぎ直し、ブート・モードでリセットしてもう一度書き込んでください。");
  }
  switch (r.id) {
    case OutcomeId::Success:
      return {};
    case OutcomeId::PortSetupFailed:
      return U(
          "ポートが通信の設定を受け付けません。シリアルポートか、別のアダプタやポートを"
          "確かめてください。");
    case OutcomeId::NoData:
      return U("ファイルのうち ") + U(row.name) + U(" のフラッシュ (") + U(row.scale_end) +
             U(") に入るバイトはすべて 0xFF です。フラッシュの外のデータは書き込まれません。"
               "書き込むファイルと CPU を確かめてください。");
    case OutcomeId::ClockOutOfRange:
      return U("ボードのクロックが書込みプログラムの範囲外です。水晶を確かめてください。");
    case OutcomeId::WriterUnreadable:
    case OutcomeId::WriterMalformed:
      if (!writer_folder.empty()) {
        return U("書込みプログラム ") + U(row.writer_file) + U(" を ") + U(writer_folder) +
               U(" に探しました。ボードのキットの ") + U(row.writer_file) +
               U(" をそのフォルダに置くか、--dir でそのフォルダを指定してください。");
      }
      return U("ボードのキットの書込みプログラム ") + U(row.writer_file) +
             U(" をプログラムのフォルダに置いてください。");
    case OutcomeId::VerifyMismatch:
      return U(
          "フラッシュの内容が書込みデータと違います。ブート・モードでリセットしてもう一度"
          "書き込んでください。");
    // These ids don't tell what to check by themselves; the phase below does.
    case OutcomeId::NoAnswer:
    case OutcomeId::WrongAnswer:
    case OutcomeId::StartAgain:
      break;
  }
  switch (PhaseOf(r.chip, r.code)) {
    case OutcomePhase::Match:
      // Silence points to the boot switch or cable; the other ids mean something did arrive, so
      // wiring and speed are suspected.
      return r.id == OutcomeId::NoAnswer
                 ? U("ボードのブート・モードのスイッチ（ジャンパ）を確かめてリセットし、ケーブルが"
                     "このポートにつながっているか確かめてください。")
                 : U("ボードの応答が乱れています。TX/RX の配線（クロス）と通信速度を確かめて"
                     "ください。");
    case OutcomePhase::Answer55:
      // Looks for other chips whose expected answer equals the first byte received. Several rows
      // may share that answer, so all are named: two matches A and B give "A、B". With no watch, no
      // byte or no match, the general question below is used.
      if (watch != nullptr && watch->first_reply_byte()) {
        QString others;
        for (const ChipRow& other : kChips) {
          if (other.chip == r.chip || other.answer_to_55 != *watch->first_reply_byte()) continue;
          others += (others.isEmpty() ? U("") : U("、")) + U(other.name);
        }
        if (!others.isEmpty()) {
          return U("ボードは ") + others + U(" の応答をしています。CPU メニューは ") + U(row.name) +
                 U(" です。CPU メニューでボードのチップを選んでください。");
        }
      }
      return U("ボードのチップは CPU メニューの ") + U(row.name) +
             U(" ですか？ 違うチップの応答か、TX/RX の配線と通信速度を確かめてください。");
    case OutcomePhase::Download:
      return U("書込みプログラムが正しく返ってきません。配線と、CPU メニューのチップ（") +
             U(row.name) + U("）を確かめてください。");
    case OutcomePhase::WriterStart:
      return U("書込みプログラムが起動しません。") + U(row.writer_file) + U(" が ") + U(row.name) +
             U(" 用か確かめてください。");
    case OutcomePhase::Dialogue:
      return U(
          "書込みの途中でボードの応答が止まりました。電源とケーブルを確かめ、ブート・モード"
          "でリセットしてもう一度書き込んでください。");
  }
  return {};
}

QString PortOpenDetail(std::string_view device, std::string_view reason) {
  QString detail = device.empty() ? U("（このポート番号にはデバイスがありません）") : U(device);
  detail += U(": ") + (reason.empty() ? U("理由は示されていません") : U(reason));
  // The advice is chosen from the reason's own text, so it must arrive here untranslated; Other
  // adds nothing to the device and reason.
  switch (OpenFailureOf(reason)) {
    case OpenFailure::Denied:
      detail += U(
          "\n\nシリアル・デバイスはグループ dialout のものです。"
          "'sudo usermod -aG dialout $USER' で自分を加え、ログインし直してください。");
      break;
    case OpenFailure::Missing:
      detail += U(
          "\n\nボードはつながっていますか？ つながっていれば、シリアル設定で別のポートを選ぶか、"
          "Mon0.ini の [COM] の COM1～COM3 にデバイスを書いてください。");
      break;
    case OpenFailure::Busy:
      detail += U("\n\nほかのプログラムがポートを使っています。先にそれを閉じてください。");
      break;
    case OpenFailure::Other:
      break;
  }
  return detail;
}

}  // namespace kakikomi::app
