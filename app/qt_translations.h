// Qt's own texts (the save dialog, context menus, standard buttons) in Chinese, like the
// program's.
#ifndef QUILLORN_APP_QT_TRANSLATIONS_H_
#define QUILLORN_APP_QT_TRANSLATIONS_H_

class QCoreApplication;

namespace quillorn {

// Loads Qt's zh_CN catalogue (qtbase_zh_CN.qm from Qt's translations folder) into a translator
// that `application` owns, and installs it. Returns false when the catalogue is not there (Qt's
// texts then stay English).
bool InstallQtTranslations(QCoreApplication& application);

}  // namespace quillorn

#endif  // QUILLORN_APP_QT_TRANSLATIONS_H_
