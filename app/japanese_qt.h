// Qt's own words (the buttons of a message box, the file dialog) in
// Japanese, as the rest of the window is.
#pragma once

class QCoreApplication;
class QTranslator;

namespace kakikomi::app {

// Loads Qt's Japanese catalogue from the system's Qt translations, whatever
// the locale says, and installs it in application, which owns it. Gives the
// translator, or nullptr when the catalogue is not there (the words stay in
// English: qt6-translations-l10n is not installed).
QTranslator* InstallJapaneseQtTranslations(QCoreApplication& application);

}  // namespace kakikomi::app
