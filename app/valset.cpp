/*
 * Builds the value entry dialog: three label lines, two buttons and a text box filled with the
 * value the model offers. Enter in the box and the 設定 button both hand the text to the model's Ok
 * and close the dialog; cancelling closes it without calling the model.
 */
#include "app/valset.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/twips.h"

namespace kakikomi::app {

Valset::Valset(window::ValsetModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      model_(model) {
  const std::array<std::string, 3>& labels = model.Labels();
  setModal(true);
  setObjectName("VALSET");
  setWindowTitle("VALUE SET");
  StyleFixedWindow(this, 9, 3120, 1260, 4380, 1740);

  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(QString::fromStdString(labels[static_cast<std::size_t>(i)]), this);
    label->setObjectName(QString("Label1(%1)").arg(i));
    label->setAttribute(Qt::WA_TranslucentBackground);
    // The rows stand 240 twips apart, at 60, 300 and 540.
    label->move(TwipsX(this, 90), TwipsY(this, 60 + i * 240));
    label->adjustSize();
  }

  auto* ok = new QPushButton(QString::fromUtf8("設定"), this);
  ok->setObjectName("Command1(0)");
  // Otherwise Enter in the text box could also press this button, and Ok would run a second time
  // beside the returnPressed handler.
  ok->setAutoDefault(false);
  PlaceInTwips(ok, 2070, 60, 900, 330);
  connect(ok, &QPushButton::clicked, this, [this] {
    model_.Ok(text1_->text().toStdString());
    accept();
  });

  auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("Command1(1)");
  cancel->setAutoDefault(false);
  PlaceInTwips(cancel, 2070, 420, 900, 330);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  text1_ = new QLineEdit(QString::fromStdString(model.Offered()), this);
  text1_->setObjectName("Text1");
  PlaceInTwips(text1_, 90, 810, 2880, 300);
  // Marks the first SelectLength characters, so typing replaces just those.
  text1_->setSelection(0, model.SelectLength());
  text1_->setFocus();
  connect(text1_, &QLineEdit::returnPressed, this, [this] {
    model_.Ok(text1_->text().toStdString());
    accept();
  });
}

}  // namespace kakikomi::app
