// The yardstick of the window's start-up: the least a Qt Widgets program with a text box does,
// started by window_bench exactly as its own start-up children are. Given the CLOCK_MONOTONIC
// milliseconds of the fork that started it, it prints "to-main painted rss libraries":
// milliseconds from the fork to main() and to the box's first paint after show(), its VmRSS in
// kilobytes after that paint and the shared libraries it has loaded then.
#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long ResidentKilobytes() {
  std::ifstream file("/proc/self/status");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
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

class WatchedBox : public QPlainTextEdit {
 public:
  bool painted = false;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QPlainTextEdit::event(event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double mainMs = NowMs();
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_window FORK-MILLISECONDS\n");
    return 2;
  }
  const double forkMs = std::stod(argv[1]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  WatchedBox box;
  box.resize(640, 480);
  box.show();
  const double deadline = NowMs() + 5000;
  while (!box.painted && NowMs() < deadline) QCoreApplication::processEvents();
  const double paintedMs = NowMs() - forkMs;
  std::printf("%.3f %.3f %ld %d\n", mainMs - forkMs, paintedMs, ResidentKilobytes(),
              LoadedLibraries());
  return box.painted ? 0 : 1;
}
