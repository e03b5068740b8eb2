// Qt's own words in the window's language, whatever the locale.
#include "app/japanese_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <memory>

namespace kakikomi::app {
namespace {

// Installs the catalogue for one test and takes it out again, so that the
// other tests of the program see Qt as it starts.
class JapaneseQt : public ::testing::Test {
 protected:
  void SetUp() override {
    // With English as the default locale, Japanese words can come only from the installed
    // catalogue and not from the machine's own language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The fixture owns the translator returned here and keeps it alive while it is installed.
    translator_.reset(InstallJapaneseQtTranslations(*QCoreApplication::instance()));
    ASSERT_NE(translator_, nullptr) << "Qt's Japanese catalogue (qt6-translations-l10n) is missing";
  }
  // Runs even when the assertion in SetUp fails, hence the test for null. The translator is taken
  // out before the fixture's destructor deletes it.
  void TearDown() override {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    QLocale::setDefault(QLocale::system());
  }
  std::unique_ptr<QTranslator> translator_;
};

// A missing button gives a text that matches no expected word, so the check fails with a readable
// message instead of a null pointer being followed.
QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which) {
  QAbstractButton* b = box.button(which);
  return b ? b->text() : QString("(none)");
}

TEST_F(JapaneseQt, MessageBoxButtonsSpeakJapaneseInAnEnglishLocale) {
  QMessageBox box(QMessageBox::NoIcon, "t", "x",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Abort |
                      QMessageBox::Retry | QMessageBox::Ignore);
  // OK is OK in Japanese too.
  struct Case {
    QMessageBox::StandardButton button;
    const char* japanese;
  };
  for (const Case& c : {Case{QMessageBox::Yes, "はい"}, Case{QMessageBox::No, "いいえ"},
                        Case{QMessageBox::Ok, "OK"}, Case{QMessageBox::Abort, "中止"},
                        Case{QMessageBox::Retry, "再試行"}, Case{QMessageBox::Ignore, "無視"}}) {
    const QString text = ButtonText(box, c.button);
    // Only the beginning is compared, because a translation may add a shortcut after the word, as
    // in はい(&Y).
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.japanese))) << text.toStdString();
  }
}

TEST_F(JapaneseQt, TheFileDialogsLabelsSpeakJapanese) {
  QFileDialog dialog(nullptr, "t", QDir::tempPath(), "*.mot");
  // A native dialog has no Qt child widgets. This must come before the lookups below, which would
  // otherwise find nothing.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* look_in = dialog.findChild<QLabel*>("lookInLabel");
  auto* file_name = dialog.findChild<QLabel*>("fileNameLabel");
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(look_in, nullptr);
  ASSERT_NE(file_name, nullptr);
  ASSERT_NE(buttons, nullptr);
  EXPECT_NE(look_in->text(), QString("Look in:"));
  EXPECT_NE(file_name->text(), QString("File &name:"));
  // A label in Japanese holds characters beyond Latin-1.
  auto japanese = [](const QString& s) {
    for (QChar ch : s) {
      // Kana and the common kanji lie above this bound: キ is 0x30AD and passes, while the C of
      // "Cancel" is 0x43 and does not. One such character is enough.
      if (ch.unicode() >= 0x3000) return true;
    }
    return false;
  };
  EXPECT_TRUE(japanese(look_in->text())) << look_in->text().toStdString();
  EXPECT_TRUE(japanese(file_name->text())) << file_name->text().toStdString();
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(japanese(cancel->text())) << cancel->text().toStdString();
}

}  // namespace
}  // namespace kakikomi::app
