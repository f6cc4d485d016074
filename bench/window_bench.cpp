// The window's measurements, on the offscreen platform:
//   start-up: the program is started afresh kStartups times, each child making the window the
//   way main.cpp does; each reports its time from the fork that started it to main(), to the end
//   of MainWindow::OnCreated() and to the first paint after show(), and its resident memory and
//   shared libraries after that paint; minimal_window, a Qt Widgets program with only a text
//   box, is started in turn with each and measured the same way, and the medians of both are
//   printed side by side;
//   read latency: from the click on the read button (QTest::mouseClick on 工具条1.0) to the
//   first sample the reader's voice hands to the sound output, for the first click after
//   start-up and for kClicks more, stopped and done in between;
//   sentence step: from Alt+Right (QTest::keyClick on the window) during a reading to the
//   voice's word event of the next sentence's first word, which the voice raises when the sound
//   output has played up to that word; kClicks steps, each in a reading of its own;
//   word popup: the program's own dictionary service, started by the window on a free port, asked
//   for each of kPopupWords words straight (its answer time), then the same word double-clicked
//   in 编辑框1 (QTest::mouseDClick): the time to the popup shown, saying it looks the word up, and
//   to the popup filled with the entry (MainWindow::WordEntryShown).
// Run it through scripts/bench, which starts the private sound server.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/spoken_text.h"
#include "service/local_service.h"
#include "speech/platform/espeak_voice.h"
#include "speech/platform/speech_platform.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"
#include "translate/translation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartups = 15;
constexpr int kClicks = 20;
constexpr const char* kPopupWords[] = {"river",   "quietly",  "mill",      "miller",    "children",
                                       "summer",  "evenings", "remembers", "wheel",     "turning",
                                       "village", "families", "city",      "factories", "orchards",
                                       "hills",   "visitors", "water",     "signs",     "story"};
constexpr const char* kStartupFlag = "--startup";
constexpr const char* kWordPopupFlag = "--word-popup";

constexpr const char* kParagraph =
    "The river ran quietly past the old mill, where the miller's children used to play on summer "
    "evenings. Nobody remembers exactly when the wheel stopped turning, but everyone agrees that "
    "the village changed after that. Some families moved to the city, looking for work in the "
    "new factories; others stayed and planted orchards on the hills. Today, visitors walk along "
    "the water and read the signs that tell the story of the place.";

double NowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds since the kernel started this process, from /proc/self/stat's starttime (clock
// ticks since boot, so whole ticks of usually 10 ms) against CLOCK_BOOTTIME.
double MsSinceProcessStart() {
  std::ifstream file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the command's name
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: starttime
  return NowMs(CLOCK_BOOTTIME) - std::stod(field) * 1e3 / sysconf(_SC_CLK_TCK);
}

// Distinct shared objects mapped into this process.
int LoadedLibraries() {
  std::ifstream file("/proc/self/maps");
  std::set<std::string> libraries;
  for (std::string line; std::getline(file, line);) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
      libraries.insert(line.substr(path));
    }
  }
  return static_cast<int>(libraries.size());
}

long ResidentKilobytes() {
  std::ifstream file("/proc/self/status");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

quillorn::WindowServices QuietServices(std::vector<QString>& messages) {
  quillorn::WindowServices services;
  services.showMessage = [&messages](const QString& text, const QString&, quillorn::MessageIcon) {
    messages.push_back(text);
  };
  services.askSaveFileName = [] { return std::optional<QString>(); };
  services.internetConnected = [] { return true; };
  return services;
}

// Runs the window thread's event loop, as the program's own loop would, until `done` or until
// `timeout` has passed; whether `done`.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done() || Clock::now() > deadline) loop.quit();
  });
  check.start();
  if (!done()) loop.exec();
  return done();
}

// Sees the window's first paint.
class PaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// One start-up, in a fresh process: main.cpp's steps with a settings file in a new folder.
// Prints "to-main created-by-fork created-by-stat painted rss libraries" (milliseconds from the
// fork, except created-by-stat, kilobytes and a count).
int StartupChild(int argc, char** argv, double mainMs) {
  const double forkMs = std::stod(argv[2]);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillorn"));
  QApplication::setApplicationName(QStringLiteral("quillorn"));
  auto reader = std::make_unique<quillorn::ReaderVoice>();
  auto engine = std::make_unique<quillorn::SpeechEngine>();
  QTemporaryDir dir;
  std::vector<QString> messages;
  double createdMs = 0, createdStatMs = 0, paintedMs = 0;
  long rss = 0;
  int libraries = 0;
  {
    quillorn::MainWindow window(*reader, *engine, dir.filePath(QStringLiteral("set.ini")),
                                QuietServices(messages));
    window.OnCreated();
    createdMs = NowMs(CLOCK_MONOTONIC) - forkMs;
    createdStatMs = MsSinceProcessStart();
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.show();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!watch.painted && Clock::now() < deadline) QCoreApplication::processEvents();
    paintedMs = NowMs(CLOCK_MONOTONIC) - forkMs;
    rss = ResidentKilobytes();
    libraries = LoadedLibraries();
    window.removeEventFilter(&watch);
  }
  reader.reset();
  engine.reset();
  std::printf("%.3f %.3f %.3f %.3f %ld %d\n", mainMs - forkMs, createdMs, createdStatMs, paintedMs,
              rss, libraries);
  return 0;
}

struct Startup {
  double toMain = 0, created = 0, createdStat = 0, painted = 0, rssKb = 0, libraries = 0;
};

// Runs `program` with `arguments` and the fork's time last, and returns its one line of output.
std::optional<std::string> RunTimed(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const double forkMs = NowMs(CLOCK_MONOTONIC);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(std::to_string(forkMs));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return line;
}

// Starts this program with kStartupFlag and reads its figures.
bool RunStartup(const std::string& self, Startup& out) {
  const std::optional<std::string> line = RunTimed(self, {kStartupFlag});
  if (!line) return false;
  std::istringstream fields(*line);
  fields >> out.toMain >> out.created >> out.createdStat >> out.painted >> out.rssKb >>
      out.libraries;
  return !fields.fail();
}

// Starts the minimal Qt Widgets program and reads its figures.
bool RunMinimal(Startup& out) {
  const std::optional<std::string> line = RunTimed(QUILLORN_MINIMAL_WINDOW, {});
  if (!line) return false;
  std::istringstream fields(*line);
  fields >> out.toMain >> out.painted >> out.rssKb >> out.libraries;
  return !fields.fail();
}

void MeasureStartup(const std::string& self) {
  Startup ignored;
  RunStartup(self, ignored);  // fills the file cache
  RunMinimal(ignored);
  std::vector<double> toMain, created, createdStat, painted, rss, libraries;
  std::vector<double> minimalToMain, minimalPainted, minimalRss, minimalLibraries;
  for (int i = 0; i < kStartups; ++i) {
    // In turn, so that both see the same load of the machine.
    Startup run, minimal;
    if (!RunStartup(self, run) || !RunMinimal(minimal)) {
      std::printf("start-up run %d failed\n", i + 1);
      continue;
    }
    toMain.push_back(run.toMain);
    created.push_back(run.created);
    createdStat.push_back(run.createdStat);
    painted.push_back(run.painted);
    rss.push_back(run.rssKb);
    libraries.push_back(run.libraries);
    minimalToMain.push_back(minimal.toMain);
    minimalPainted.push_back(minimal.painted);
    minimalRss.push_back(minimal.rssKb);
    minimalLibraries.push_back(minimal.libraries);
  }
  std::printf("\nStart-up, %d fresh processes of each (medians):\n", kStartups);
  std::printf("  %-58s %8.1f ms\n", "fork to main()", Median(toMain));
  std::printf("  %-58s %8.1f ms   (aim: under 200 ms)\n", "fork to the end of OnCreated()",
              Median(created));
  std::printf("  %-58s %8.1f ms\n", "  the same from /proc/self/stat starttime (10 ms ticks)",
              Median(createdStat));
  std::printf("  %-58s %8.1f ms\n", "fork to the first paint after show()", Median(painted));
  std::printf("  %-58s %8.1f MB   (aim: under 80 MB)\n", "resident memory (VmRSS) after that paint",
              Median(rss) / 1024);
  std::printf("  %-58s %8.0f\n", "shared libraries loaded then", Median(libraries));
  std::printf("\nSide by side with minimal_window (Qt Widgets, one text box), same run:\n");
  std::printf("  %-34s %10s %10s %8s\n", "", "quillorn", "minimal", "ratio");
  const auto row = [](const char* what, double ours, double theirs, const char* unit,
                      const char* aim) {
    std::printf("  %-34s %7.1f %-2s %7.1f %-2s %7.2fx%s\n", what, ours, unit, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0, aim);
  };
  row("fork to main()", Median(toMain), Median(minimalToMain), "ms", "");
  row("fork to the first paint", Median(painted), Median(minimalPainted), "ms",
      "   (aim: at most 2x)");
  row("resident memory after it", Median(rss) / 1024, Median(minimalRss) / 1024, "MB",
      "   (aim: at most 1.6x)");
  row("shared libraries then", Median(libraries), Median(minimalLibraries), "", "");
}

// Clicks the read button and returns the milliseconds to the voice's first sample; negative
// when no sample came within five seconds.
double ClickToFirstSample(QToolButton& read, const quillorn::EspeakVoice& voice) {
  const auto before = voice.FirstSampleTime();
  const auto start = Clock::now();
  QTest::mouseClick(&read, Qt::LeftButton);
  if (!RunEventsUntil([&] { return voice.FirstSampleTime() != before; }, std::chrono::seconds(5))) {
    return -1;
  }
  return std::chrono::duration<double, std::milli>(voice.FirstSampleTime() - start).count();
}

// Alt+Right while the first sentence is heard, to the word event of the second sentence's first
// word; kClicks readings.
void MeasureSentenceStep(quillorn::MainWindow& window, QToolButton& read, QPlainTextEdit& box,
                         const quillorn::VoiceRef& voice) {
  window.activateWindow();
  // Alt+Right goes to the focused window; an inactive one is measured all the same.
  if (!QTest::qWaitForWindowActive(&window)) std::fprintf(stderr, "window not active\n");
  const int second = static_cast<int>(box.toPlainText().indexOf(QStringLiteral("Nobody")));
  std::mutex mutex;
  std::optional<Clock::time_point> firstHeard, secondHeard;
  const int connection = voice->ConnectEvents([&](const quillorn::VoiceEvent& e) {
    if (e.number != quillorn::kEventWord) return;
    const auto* position = std::get_if<std::int32_t>(&e.arguments.at(2));
    std::lock_guard lock(mutex);
    if (position && *position == 0) firstHeard = Clock::now();
    if (position && *position == second) secondHeard = Clock::now();
  });
  const auto seen = [&](std::optional<Clock::time_point>& at) {
    std::lock_guard lock(mutex);
    return at.has_value();
  };
  std::vector<double> ms;
  for (int i = 0; i < kClicks; ++i) {
    {
      std::lock_guard lock(mutex);
      firstHeard.reset();
      secondHeard.reset();
    }
    box.moveCursor(QTextCursor::Start);
    QTest::mouseClick(&read, Qt::LeftButton);
    RunEventsUntil([&] { return seen(firstHeard); }, std::chrono::seconds(5));
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));  // well inside it
    const auto start = Clock::now();
    QTest::keyClick(&window, Qt::Key_Right, Qt::AltModifier);
    if (RunEventsUntil([&] { return seen(secondHeard); }, std::chrono::seconds(5))) {
      std::lock_guard lock(mutex);
      ms.push_back(std::chrono::duration<double, std::milli>(*secondHeard - start).count());
    }
    window.OnToolbarClick(quillorn::kStop);
    voice->WaitUntilDone(2000);
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  voice->DisconnectEvents(connection);
  std::printf(
      "\nSentence step, Alt+Right during the first sentence to the voice's word event of the\n"
      "next sentence's first word (raised when the sound output has played up to it):\n");
  std::printf("  %-58s %8.1f ms\n", ("median of " + std::to_string(ms.size()) + " steps").c_str(),
              Median(ms));
  if (!ms.empty()) {
    std::printf("  %-58s %8.1f ms\n", "worst of them", *std::max_element(ms.begin(), ms.end()));
  }
}

// The word popup's figures, in a window of its own that starts the program's own service on a
// free port as the program does on its default one.
void MeasureWordPopup(quillorn::ReaderVoice& reader, quillorn::SpeechEngine& engine,
                      const QTemporaryDir& dir) {
  using Ms = std::chrono::duration<double, std::milli>;
  quillorn::service::LocalService local(
      "127.0.0.1", 0, quillorn::service::FindDictionaryIndex(quillorn::service::ProgramFolder()));
  std::string address, failure;
  if (!local.EnsureAnswering(failure, &address)) {
    std::printf("\nword popup: the dictionary service did not start: %s\n", failure.c_str());
    return;
  }
  qputenv("QUILLORN_SERVICE_HOST", QByteArray::fromStdString(address));
  std::vector<QString> messages;
  quillorn::WindowServices services = QuietServices(messages);
  services.prepareService = [&local](std::string& at, std::string& why) {
    return local.EnsureAnswering(why, &at);
  };
  quillorn::MainWindow window(reader, engine, dir.filePath(QStringLiteral("set.ini")), services);
  window.OnCreated();
  window.show();
  QCoreApplication::processEvents();
  auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
  box->setPlainText(QString::fromUtf8(kParagraph));
  QSignalSpy filled(&window, &quillorn::MainWindow::WordEntryShown);
  const auto popupShown = [&window] {
    const auto* popup = window.findChild<QWidget*>(QStringLiteral("词条弹窗"));
    return popup != nullptr && popup->isVisible();
  };
  std::vector<double> answers, shown, entries, overheads;
  for (const char* word : kPopupWords) {
    const QString text = QString::fromUtf8(word);
    // The service's own answer for the word, as the lookup asks it.
    const quillorn::Text body =
        quillorn::TranslationRequestBody(quillorn::SpokenText(text.toStdU16String()).VoiceText());
    const auto asked = Clock::now();
    const quillorn::TranslationReply reply =
        quillorn::PostTranslationForm(quillorn::TranslationEndpoint(address), body);
    const double answer = Ms(Clock::now() - asked).count();
    if (!reply.ok) continue;
    // The double-click on the word, as the user makes it.
    const int at = static_cast<int>(box->toPlainText().indexOf(text));
    QTextCursor start(box->document()), end(box->document());
    start.setPosition(at);
    end.setPosition(at + static_cast<int>(text.size()));
    box->setTextCursor(start);
    box->ensureCursorVisible();
    const QPoint point = box->cursorRect(start).united(box->cursorRect(end)).center();
    const qsizetype before = filled.count();
    const auto clicked = Clock::now();
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, point);
    if (!RunEventsUntil(popupShown, std::chrono::seconds(5))) continue;
    const double appeared = Ms(Clock::now() - clicked).count();
    if (!RunEventsUntil([&] { return filled.count() > before; }, std::chrono::seconds(5))) {
      continue;
    }
    const double complete = Ms(Clock::now() - clicked).count();
    answers.push_back(answer);
    shown.push_back(appeared);
    entries.push_back(complete);
    overheads.push_back(complete - answer);
    window.findChild<QWidget*>(QStringLiteral("词条弹窗"))->close();
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  qunsetenv("QUILLORN_SERVICE_HOST");
  std::printf(
      "\nWord popup, %zu words of the paragraph double-clicked in 编辑框1 (QTest::mouseDClick),\n"
      "the program's own dictionary service on 127.0.0.1 (medians):\n",
      entries.size());
  std::printf("  %-58s %8.2f ms\n", "the service's answer to the word, asked straight",
              Median(answers));
  std::printf("  %-58s %8.2f ms\n", "double-click to the popup shown, looking the word up",
              Median(shown));
  std::printf("  %-58s %8.2f ms\n", "double-click to the popup filled with the entry",
              Median(entries));
  std::printf("  %-58s %8.2f ms   (aim: under 50 ms)\n", "filled minus the service's answer",
              Median(overheads));
  if (!overheads.empty()) {
    std::printf("  %-58s %8.2f ms\n", "worst of them",
                *std::max_element(overheads.begin(), overheads.end()));
  }
}

int MeasureReadLatency(quillorn::ReaderVoice& reader, quillorn::SpeechEngine& engine,
                       const QTemporaryDir& dir) {
  std::vector<QString> messages;
  quillorn::MainWindow window(reader, engine, dir.filePath(QStringLiteral("set.ini")),
                              QuietServices(messages));
  window.OnCreated();
  window.show();
  QCoreApplication::processEvents();

  const quillorn::VoiceRef object = reader.GetObject();
  const auto* voice = dynamic_cast<const quillorn::EspeakVoice*>(object.get());
  auto* read = window.findChild<QToolButton*>(QStringLiteral("工具条1.0"));
  auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
  if (voice == nullptr || read == nullptr || box == nullptr) {
    std::printf("\nread latency: no espeak-ng voice or no read button\n");
    return 1;
  }
  box->setPlainText(QString::fromUtf8(kParagraph));
  std::printf("\nsound server reachable: %s\n",
              quillorn::CurrentSpeechPlatform().SoundServerAvailable() ? "yes" : "no");

  std::vector<double> ms;
  for (int i = 0; i <= kClicks; ++i) {
    ms.push_back(ClickToFirstSample(*read, *voice));
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(150));  // a little sound
    window.OnToolbarClick(quillorn::kStop);
    object->WaitUntilDone(2000);
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(100));  // the worker ends
  }
  const double first = ms.front();
  ms.erase(ms.begin());
  const bool allHeard = std::none_of(ms.begin(), ms.end(), [](double v) { return v < 0; });
  std::printf(
      "\nRead latency, QTest::mouseClick on the read button (工具条1.0) to the first sample\n"
      "handed to the sound output, %zu characters of English in 编辑框1:\n",
      std::strlen(kParagraph));
  std::printf("  %-58s %8.1f ms\n", "first click after start-up", first);
  std::printf("  %-58s %8.1f ms   (aim: at most 3 ms)\n",
              ("median of the next " + std::to_string(kClicks) + " clicks").c_str(), Median(ms));
  std::printf("  %-58s %8.1f ms%s\n", "worst of them", *std::max_element(ms.begin(), ms.end()),
              allHeard ? "   (aim: at most 20 ms)" : "   (some click brought no sound within 5 s)");
  MeasureSentenceStep(window, *read, *box, object);
  return 0;
}

// The measurements made in a window of the program: read latency, sentence step, word popup.
int MeasureInWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillorn"));
  QApplication::setApplicationName(QStringLiteral("quillorn"));
  quillorn::ReaderVoice reader;
  quillorn::SpeechEngine engine;
  QTemporaryDir dir;
  // --word-popup: that measurement alone.
  const bool popupOnly = argc > 1 && std::string(argv[1]) == kWordPopupFlag;
  const int result = popupOnly ? 0 : MeasureReadLatency(reader, engine, dir);
  MeasureWordPopup(reader, engine, dir);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double mainMs = NowMs(CLOCK_MONOTONIC);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::string(argv[1]) == kStartupFlag) return StartupChild(argc, argv, mainMs);

  std::printf("window measurements, platform %s\n", qgetenv("QT_QPA_PLATFORM").constData());
  std::fflush(stdout);
  if (argc < 2 || std::string(argv[1]) != kWordPopupFlag) {
    MeasureStartup(std::filesystem::canonical("/proc/self/exe").string());
  }
  std::fflush(stdout);
  return MeasureInWindow(argc, argv);
}
