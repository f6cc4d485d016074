// Quillorn: starts the speech objects and the main window, and runs until the window closes.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "app/settings_file.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillorn"));
  QApplication::setApplicationName(QStringLiteral("quillorn"));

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
    // Centred on the screen it opens on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect placed = window.frameGeometry();
      placed.moveCenter(screen->availableGeometry().center());
      window.move(placed.topLeft());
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
