// Quillorn: starts the speech objects and the main window, and runs until the window closes.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/settings_file.h"
#include "app/window_fit.h"
#include "app/window_placement.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillorn"));
  QApplication::setApplicationName(QStringLiteral("quillorn"));
  // Qt's own texts (dialogs, context menus, standard buttons) in Chinese; English without the
  // catalogue.
  quillorn::InstallQtTranslations(application);
  // Which open copy this is, for where its window opens; held until the program ends.
  const quillorn::WindowSlot slot = quillorn::WindowSlot::Take();

  // The process-wide speech objects: the reading voice, and the engine of the voice list and
  // the export (its voice is made when the window is created).
  auto reader = std::make_unique<quillorn::ReaderVoice>();
  auto engine = std::make_unique<quillorn::SpeechEngine>();
  {
    quillorn::MainWindow window(
        *reader, *engine,
        quillorn::SettingsFile::LocateFile(QCoreApplication::applicationDirPath()),
        quillorn::DesktopServices());
    window.OnCreated();
    if (const QString sample = qEnvironmentVariable("QUILLORN_SAMPLE_TEXT"); !sample.isEmpty()) {
      window.findChild<QWidget*>(QStringLiteral("编辑框1"))->setProperty("plainText", sample);
    }
    // Fitted to the screen it opens on (scrolling when too large for it), centred there for
    // the first copy and cascaded down and right for each further one.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      quillorn::PlaceOnScreen(&window, window.findChild<QWidget*>(QStringLiteral("状态条1")),
                              screen->availableGeometry(), slot.Number());
    }
    window.show();
    // For scripts: QUILLORN_SCREENSHOT=FILE saves the window as it is shown into FILE and quits.
    if (const QString shot = qEnvironmentVariable("QUILLORN_SCREENSHOT"); !shot.isEmpty()) {
      QTimer::singleShot(1000, &window, [&window, shot] {
        const QRect frame = window.frameGeometry();
        window.screen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(shot);
        QCoreApplication::exit(0);
      });
    }
    QApplication::exec();
    // The window ends its workers as it goes.
  }
  // The exit routine's order: the reading voice, then the engine.
  reader.reset();
  engine.reset();
  return 0;
}
