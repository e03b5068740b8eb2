#include "app/japanese_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kakikomi::app {

QTranslator* InstallJapaneseQtTranslations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  // "qt" is the catalogue that pulls in qtbase's and the other modules'.
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qt", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace kakikomi::app
