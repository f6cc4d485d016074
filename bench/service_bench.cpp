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
//
// Against a quillorn-service program started for each measurement (this build's, or the one
// $QUILLORN_BENCH_SERVICE names, so that two builds can be measured side by side):
//   BM_ProgramLookups/keep: lookups over one kept-alive connection, the service and the client
//   held to one CPU; BM_ProgramLookups/new: the same with a new connection for each lookup.
//   BM_NewClientWhileIdleAndTrickling: 500 connections that send nothing and 8 that send a
//   byte of a request head every second are opened; then the time a new client waits for its
//   answer (at most kPatience: "answered" is 0 when it got none).
//   BM_QuietClientClosed: a kept-alive client that got its answer and then sends nothing; the
//   time until the service closes its connection.
//   BM_HeaderFlood/1 and /8: one (or eight at once) requests with 1,000,000 header lines
//   (103 MB each), sent until the service answers or closes; the service's peak resident
//   memory (VmHWM) then, as "peak_MB", and after a second, as "rss_MB".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// A line of /proc/PID/status ("VmRSS:", "VmHWM:") in megabytes (2^20 bytes), -1 when
// unreadable.
double StatusMegabytes(pid_t pid, std::string_view field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stod(line.substr(field.size())) / 1024.0;  // in kB
    }
  }
  return -1;
}

double ResidentMegabytes(pid_t pid) { return StatusMegabytes(pid); }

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

// A quillorn-service program on a free port, answering, ended with the object.
class RunningService {
 public:
  RunningService() : port_(quillorn::testing::FreePort()) {
    pid_ = port_ > 0 ? StartService(port_) : -1;
    const auto start = Clock::now();
    while (pid_ > 0 && !answering_ && Clock::now() - start < std::chrono::seconds(10)) {
      httplib::Client client("127.0.0.1", port_);
      const httplib::Result result = client.Post("/api.php", FormFor("book"), kFormType);
      answering_ = result && result->status == 200;
      if (!answering_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~RunningService() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  bool Answering() const { return answering_; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool answering_ = false;
};

// A connected TCP socket to 127.0.0.1:port, -1 when it cannot be made.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes or `timeout` passes; true when it closed.
bool ReadUntilClosed(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  char buffer[65536];
  while (Clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) != 1) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
  return false;
}

void BM_ProgramLookups(benchmark::State& state) {
  const bool keep = state.range(0) == 1;
  std::vector<std::string> forms;
  for (const char* query : kQueries) forms.push_back(FormFor(query));
  const OneCpu pin;  // before the service is started, so it is held to the same CPU
  RunningService service;
  if (!service.Answering()) {
    state.SkipWithError("quillorn-service gave no answer");
    return;
  }
  auto client = std::make_unique<httplib::Client>("127.0.0.1", service.Port());
  client->set_keep_alive(keep);
  client->set_tcp_nodelay(true);
  std::size_t next = 0;
  for (auto _ : state) {
    const httplib::Result result = client->Post("/api.php", forms[next], kFormType);
    if (!result || result->status != 200) {
      state.SkipWithError("a request failed");
      break;
    }
    benchmark::DoNotOptimize(result->body.data());
    next = (next + 1) % forms.size();
  }
  client.reset();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(keep ? "one kept-alive connection" : "a new connection each");
}
BENCHMARK(BM_ProgramLookups)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

constexpr auto kPatience = std::chrono::seconds(30);

void BM_NewClientWhileIdleAndTrickling(benchmark::State& state) {
  for (auto _ : state) {
    RunningService service;
    if (!service.Answering()) {
      state.SkipWithError("quillorn-service gave no answer");
      break;
    }
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) idle.push_back(Connect(service.Port()));
    std::atomic<bool> done{false};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 8; ++i) {
      tricklers.emplace_back([&] {
        const int fd = Connect(service.Port());
        const std::string head =
            "POST /api.php HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a') + "\r\n";
        for (std::size_t at = 0; at < head.size() && !done; ++at) {
          if (send(fd, head.data() + at, 1, MSG_NOSIGNAL) != 1) break;
          for (int wait = 0; wait < 100 && !done; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
        close(fd);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them under way

    httplib::Client client("127.0.0.1", service.Port());
    client.set_connection_timeout(kPatience);
    client.set_read_timeout(kPatience);
    const auto start = Clock::now();
    const httplib::Result result = client.Post("/api.php", FormFor("cat"), kFormType);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    for (std::thread& trickler : tricklers) trickler.join();
    for (const int fd : idle) close(fd);
    state.SetIterationTime(seconds);
    state.counters["answered"] = result && result->status == 200 ? 1 : 0;
  }
}
BENCHMARK(BM_NewClientWhileIdleAndTrickling)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_QuietClientClosed(benchmark::State& state) {
  for (auto _ : state) {
    RunningService service;
    const int fd = service.Answering() ? Connect(service.Port()) : -1;
    if (fd < 0) {
      state.SkipWithError("quillorn-service gave no answer");
      break;
    }
    const std::string form = FormFor("cat");
    const std::string request =
        "POST /api.php HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(kFormType) +
        "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto start = Clock::now();
    const bool closed = ReadUntilClosed(fd, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    state.SetIterationTime(seconds);
    state.counters["closed"] = closed ? 1 : 0;
  }
}
BENCHMARK(BM_QuietClientClosed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sends a request whose head has 1,000,000 header lines, in pieces of 1 MB, until the service
// stops reading; then reads until it closes.
void SendHeaderFlood(int port) {
  const int fd = Connect(port);
  if (fd < 0) return;
  std::string piece;
  for (int line = 0; line < 10000; ++line) {
    char text[128];
    std::snprintf(text, sizeof text, "X-Header-%07d: %-82s\r\n", line, "value");
    piece += text;
  }
  const std::string head = "POST /api.php HTTP/1.1\r\nHost: x\r\n";
  bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
  for (int sent = 0; sent < 100 && open; ++sent) {  // 100 pieces of 10,000 lines
    for (std::size_t at = 0; at < piece.size() && open;) {
      const ssize_t n = send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL);
      open = n > 0;
      if (open) at += static_cast<std::size_t>(n);
    }
  }
  if (open) send(fd, "\r\n", 2, MSG_NOSIGNAL);
  ReadUntilClosed(fd, std::chrono::seconds(60));
  close(fd);
}

void BM_HeaderFlood(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    RunningService service;
    if (!service.Answering()) {
      state.SkipWithError("quillorn-service gave no answer");
      break;
    }
    const double before = StatusMegabytes(service.Pid(), "VmHWM:");
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) senders.emplace_back(SendHeaderFlood, service.Port());
    for (std::thread& sender : senders) sender.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["start_peak_MB"] = before;
    state.counters["peak_MB"] = StatusMegabytes(service.Pid(), "VmHWM:");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["rss_MB"] = StatusMegabytes(service.Pid());
  }
}
BENCHMARK(BM_HeaderFlood)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
