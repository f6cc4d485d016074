// The dictionary service's figures, with the index made at build time:
//
//   BM_LoadIndex: Dictionary::LoadFile of the index, in this process (it maps the file: the
//   figure does not grow with its size).
//   BM_LookupsOneCore: POST /api.php answered by a DictionaryServer in this process, the
//   client asking over a kept-alive connection, cycling through common words, a few phrases,
//   sentences and Chinese texts. The process (server threads and client) is held to one CPU,
//   so the figure is what one core serves. The counter "connections" is how many the client
//   opened: the server ends a kept-alive connection after a number of requests of its own.
//   BM_StartToFirstAnswer: the quillorn-service program started with a free port, asked
//   again and again until its first 200 answer; the time from spawning it to that answer,
//   and its resident memory (VmRSS) then, as the counter "rss_MB".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "service/dictionary.h"
#include "service/server.h"
#include "tests/support/free_port.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quillorn::service::Dictionary;
using quillorn::service::DictionaryServer;

constexpr const char* kFormType = "application/x-www-form-urlencoded";

constexpr const char* kQueries[] = {
    "the",
    "book",
    "cat",
    "dog",
    "water",
    "eat",
    "go",
    "run",
    "house",
    "car",
    "apple",
    "good",
    "big",
    "small",
    "happy",
    "love",
    "friend",
    "school",
    "teacher",
    "student",
    "money",
    "time",
    "day",
    "year",
    "woman",
    "man",
    "child",
    "eye",
    "hand",
    "head",
    "heart",
    "city",
    "country",
    "tree",
    "flower",
    "sun",
    "moon",
    "rain",
    "computer",
    "telephone",
    "table",
    "chair",
    "door",
    "window",
    "red",
    "white",
    "black",
    "new",
    "old",
    "beautiful",
    "books",
    "went",
    "running",
    "rose",
    "saw",
    "discharge",
    "businesses",
    "serendipity",
    "thank you",
    "ice cream",
    "take off",
    "I went to school yesterday.",
    "The government announced new measures to support small businesses.",
    "The patient was discharged from hospital yesterday.",
    "The river ran quietly past the old mill, where the children used to play.",
    "She reads a book every evening before she goes to bed.",
    "我爱书",
    "我们去学校学习中文。"};

// `text` as a form value: everything but letters and digits percent-encoded.
std::string FormValue(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string FormFor(std::string_view query) { return "q=" + FormValue(query) + "&type=auto"; }

const Dictionary* RealDictionary() {
  static const Dictionary* dictionary = [] {
    auto* loaded = new Dictionary;
    std::string error;
    if (!loaded->LoadFile(QUILLORN_DICTIONARY_INDEX, error)) {
      std::fprintf(stderr, "service_bench: %s\n", error.c_str());
      delete loaded;
      return static_cast<Dictionary*>(nullptr);
    }
    return loaded;
  }();
  return dictionary;
}

void BM_LoadIndex(benchmark::State& state) {
  for (auto _ : state) {
    Dictionary dictionary;
    std::string error;
    if (!dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(dictionary.EntryCount());
  }
}
BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond);

// Holds the calling thread, and the threads it makes from then on, to the first CPU it may
// use; the previous set comes back at the end.
class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&previous_);
    if (sched_getaffinity(0, sizeof previous_, &previous_) != 0) return;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (!CPU_ISSET(i, &previous_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(i, &one);
      if (sched_setaffinity(0, sizeof one, &one) == 0) cpu_ = i;
      return;
    }
  }
  ~OneCpu() {
    if (cpu_ >= 0) sched_setaffinity(0, sizeof previous_, &previous_);
  }
  int Cpu() const { return cpu_; }

 private:
  cpu_set_t previous_;
  int cpu_ = -1;
};

void BM_LookupsOneCore(benchmark::State& state) {
  const Dictionary* dictionary = RealDictionary();
  if (dictionary == nullptr) {
    state.SkipWithError("no index");
    return;
  }
  std::vector<std::string> forms;
  for (const char* query : kQueries) forms.push_back(FormFor(query));

  const OneCpu pin;  // before the server makes its threads, so they share the CPU
  if (pin.Cpu() < 0) {
    state.SkipWithError("cannot hold the process to one CPU");
    return;
  }
  DictionaryServer server(*dictionary);
  std::string error;
  if (!server.Start("127.0.0.1", 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  httplib::Client client("127.0.0.1", server.Port());
  client.set_keep_alive(true);
  // The request's header and body go out as two writes; without this the second waits for
  // the server's delayed acknowledgement.
  client.set_tcp_nodelay(true);
  int connections = 0;
  client.set_socket_options([&connections](int) { ++connections; });

  std::size_t next = 0;
  for (auto _ : state) {
    const httplib::Result result = client.Post("/api.php", forms[next], kFormType);
    if (!result || result->status != 200) {
      state.SkipWithError("a request failed");
      break;
    }
    benchmark::DoNotOptimize(result->body.data());
    next = (next + 1) % forms.size();
  }
  client.stop();
  server.Stop();
  state.SetItemsProcessed(state.iterations());
  state.counters["connections"] = connections;
  state.SetLabel("server and client on CPU " + std::to_string(pin.Cpu()) + " only");
}
BENCHMARK(BM_LookupsOneCore)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The VmRSS line of /proc/PID/status in megabytes (2^20 bytes), -1 when unreadable.
double ResidentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // in kB
  }
  return -1;
}

// The service program and index to start: this build's, or another build's named by
// $QUILLORN_BENCH_SERVICE and $QUILLORN_BENCH_INDEX (to measure two builds side by side).
std::string FromEnvironment(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

pid_t StartService(int port) {
  std::string listen = "127.0.0.1:" + std::to_string(port);
  std::string program = FromEnvironment("QUILLORN_BENCH_SERVICE", QUILLORN_SERVICE_PROGRAM);
  std::string index = FromEnvironment("QUILLORN_BENCH_INDEX", QUILLORN_DICTIONARY_INDEX);
  char listenOption[] = "--listen";
  char indexOption[] = "--index";
  char* argv[] = {program.data(), listenOption, listen.data(), indexOption, index.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its "listening on" line would mix with the figures.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void BM_StartToFirstAnswer(benchmark::State& state) {
  const std::string form = FormFor("book");
  for (auto _ : state) {
    const int port = quillorn::testing::FreePort();
    const auto start = Clock::now();
    const pid_t pid = StartService(port);
    if (port <= 0 || pid < 0) {
      state.SkipWithError("cannot start quillorn-service");
      break;
    }
    bool answered = false;
    bool exited = false;
    while (!answered && !exited && Clock::now() - start < std::chrono::seconds(10)) {
      httplib::Client client("127.0.0.1", port);
      const httplib::Result result = client.Post("/api.php", form, kFormType);
      answered = result && result->status == 200;
      if (!answered) {
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double megabytes = ResidentMegabytes(pid);
    if (!exited) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!answered) {
      state.SkipWithError("quillorn-service gave no answer");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["rss_MB"] = megabytes;
  }
}
BENCHMARK(BM_StartToFirstAnswer)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
