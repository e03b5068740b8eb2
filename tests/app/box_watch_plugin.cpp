// A test's hands inside the real kakikomi: loaded as a Qt generic plugin
// (QT_QPA_GENERIC_PLUGINS=kakikomi_box_watch, from QT_PLUGIN_PATH), it
// presses 書込み once the main window shows and writes "BOX <text>" on
// stderr for each message box that comes up, so that a test can act on the
// running program while a given box is up. The offscreen platform takes no
// input from outside; this is the way in.
#include <QApplication>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

class Hands final : public QObject {
 public:
  Hands() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }

 private:
  void Look() {
    if (!pressed_) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != "Flash" || !w->isVisible()) continue;
        auto* write0 = w->findChild<QPushButton*>("Write0");
        if (write0 == nullptr || !write0->isEnabled()) continue;
        pressed_ = true;
        // Queued: the click runs the boxes' loops, which must not run
        // inside this timer's own call.
        QMetaObject::invokeMethod(write0, &QPushButton::click, Qt::QueuedConnection);
      }
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr && box->isVisible() && box != told_) {
      told_ = box;
      std::fprintf(stderr, "BOX %s\n", box->text().toUtf8().constData());
      std::fflush(stderr);
    }
  }

  QTimer timer_;
  bool pressed_ = false;
  QPointer<QMessageBox> told_;
};

}  // namespace

class BoxWatchPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_watch_plugin.json")

 public:
  QObject* create(const QString&, const QString&) override { return new Hands; }
};

#include "box_watch_plugin.moc"
