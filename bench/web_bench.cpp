// The web request against the curl command line tool: kRequests sequential POSTs of a
// translation form to a local server (the tests' HTTP server, in this process), with the same
// bytes on the wire both ways (request line, Host, Content-Length, the five default header
// lines and the form).
//
//   kept connection: WebRequest with one request object for every request, against one curl
//   process making all the requests (a config file of transfers separated by "next"), which
//   keeps its connection too.
//   new connection: WebRequest without a request object, as the translation calls it, against
//   one curl process whose requests each ask the server to close the connection.
//
// Two figures for each:
//   median per request: ours timed around each call, curl's its own time_total of each
//   transfer. time_total leaves out what curl does before and after a transfer (making and
//   freeing its handle, closing the connection), which ours includes.
//   whole run per request: ours the wall time of all the requests over their number, curl's
//   the wall time of the process making them less that of a process making one, over one
//   request fewer: everything either side does per request, curl's start-up left out.
// Each kind runs kRounds times, alternating, after one round of each to warm up; medians are
// taken over every request (or every round) of all rounds.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_http_server.h"
#include "translate/web_request.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 200;
constexpr int kRounds = 7;

constexpr const char* kForm =
    "from=en&to=zh&query=The%20river%20ran%20quietly%20past%20the%20old%20mill%2C%20where%20the"
    "%20miller%27s%20children%20used%20to%20play%20on%20summer%20evenings.&transtype=realtime"
    "&simple_means_flag=3";

constexpr const char* kReply =
    "{\"trans_result\":{\"data\":[{\"dst\":\"\\u6cb3\\u6c34\\u9759\\u9759\\u5730\\u6d41\\u8fc7"
    "\\u8001\\u78e8\\u574a\",\"src\":\"The river ran quietly past the old mill, where the "
    "miller\\'s children used to play on summer evenings.\"}],\"from\":\"en\",\"to\":\"zh\"}}";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "web_bench: %s\n", what);
  std::exit(1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Round {
  std::vector<double> requestMs;  // each request
  double wallMs = 0;              // all of them
  int connections = 0;            // opened by the client
};

// The connections the requests from `first` on came over: a new client port is a new one.
int ConnectionsSince(const quillorn::testing::TestHttpServer& server, std::size_t first) {
  const auto requests = server.Requests();
  int connections = 0;
  for (std::size_t i = first; i < requests.size(); ++i) {
    if (i == first || requests[i].remotePort != requests[i - 1].remotePort) ++connections;
  }
  return connections;
}

Round OurRound(const quillorn::testing::TestHttpServer& server, const std::string& url,
               bool keepConnection) {
  Round round;
  const std::size_t first = server.Requests().size();
  const auto start = Clock::now();
  quillorn::HttpRequest request;
  for (int i = 0; i < kRequests; ++i) {
    const auto requestStart = Clock::now();
    const quillorn::ByteArray body =
        quillorn::WebRequest(url, {.method = quillorn::kMethodPost,
                                   .postText = kForm,
                                   .requestObject = keepConnection ? &request : nullptr});
    round.requestMs.push_back(MillisecondsSince(requestStart));
    if (body.empty()) Fail("a request failed");
  }
  round.wallMs = MillisecondsSince(start);
  round.connections = ConnectionsSince(server, first);
  return round;
}

// A curl config file of `count` transfers, each printing its time_total and the connections
// it opened.
std::string CurlConfig(const std::string& url, int count, bool closeConnection) {
  std::string transfer = "url = \"" + url + "\"\ndata-binary = \"" + kForm + "\"\n";
  const std::string headers = quillorn::DefaultHeaderText(url);
  for (std::size_t begin = 0; begin <= headers.size();) {
    const std::size_t end = std::min(headers.find("\r\n", begin), headers.size());
    transfer += "header = \"" + headers.substr(begin, end - begin) + "\"\n";
    begin = end + 2;
  }
  if (closeConnection) transfer += "header = \"Connection: close\"\n";
  transfer += "output = \"/dev/null\"\nwrite-out = \"%{time_total} %{num_connects}\\n\"\n";
  transfer += "silent\nshow-error\n";
  std::string config;
  for (int i = 0; i < count; ++i) config += (i > 0 ? "next\n" : "") + transfer;
  return config;
}

// Runs one curl process over `configPath`, reading what it prints.
Round CurlRound(const std::string& configPath, int expected) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) Fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string config = configPath;
  char program[] = "curl";
  char option[] = "--config";
  char* argv[] = {program, option, config.data(), nullptr};

  Round round;
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", &actions, nullptr, argv, environ) != 0) Fail("no curl");
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  int status = 0;
  waitpid(child, &status, 0);
  round.wallMs = MillisecondsSince(start);
  close(pipeEnds[0]);
  posix_spawn_file_actions_destroy(&actions);

  for (std::size_t begin = 0; begin < output.size();) {
    const std::size_t end = output.find('\n', begin);
    double seconds = 0;
    int connects = 0;
    if (std::sscanf(output.c_str() + begin, "%lf %d", &seconds, &connects) == 2) {
      round.requestMs.push_back(seconds * 1000.0);
      round.connections += connects;
    }
    begin = end == std::string::npos ? output.size() : end + 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      round.requestMs.size() != static_cast<std::size_t>(expected)) {
    Fail("curl did not make every request");
  }
  return round;
}

struct Totals {
  std::vector<double> requestMs;
  std::vector<double> wallMs;
  int connections = 0;

  void Add(const Round& round) {
    requestMs.insert(requestMs.end(), round.requestMs.begin(), round.requestMs.end());
    wallMs.push_back(round.wallMs);
    connections += round.connections;
  }
};

void Print(const char* kind, const Totals& ours, const Totals& curl, const Totals& curlSingle) {
  const double oursMedian = Median(ours.requestMs);
  const double curlMedian = Median(curl.requestMs);
  const double oursWhole = Median(ours.wallMs) / kRequests;
  const double curlWhole = (Median(curl.wallMs) - Median(curlSingle.wallMs)) / (kRequests - 1);
  std::printf("%s (connections opened: ours %d, curl %d)\n", kind, ours.connections,
              curl.connections);
  std::printf("  median per request:    WebRequest %.1f us, curl %.1f us: %.2fx\n",
              oursMedian * 1000, curlMedian * 1000, oursMedian / curlMedian);
  std::printf("  whole run per request: WebRequest %.1f us, curl %.1f us: %.2fx\n",
              oursWhole * 1000, curlWhole * 1000, oursWhole / curlWhole);
}

}  // namespace

int main() {
  quillorn::testing::TestHttpServer server;
  server.SetReply("/api.php", {.body = kReply, .contentType = "application/json"});
  const std::string url = server.Url("/api.php");

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillorn-web-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string keptConfig = (folder / "kept.conf").string();
  const std::string closedConfig = (folder / "closed.conf").string();
  const std::string singleKept = (folder / "single-kept.conf").string();
  const std::string singleClosed = (folder / "single-closed.conf").string();
  std::ofstream(keptConfig) << CurlConfig(url, kRequests, false);
  std::ofstream(closedConfig) << CurlConfig(url, kRequests, true);
  std::ofstream(singleKept) << CurlConfig(url, 1, false);
  std::ofstream(singleClosed) << CurlConfig(url, 1, true);

  OurRound(server, url, true);
  OurRound(server, url, false);
  CurlRound(keptConfig, kRequests);
  CurlRound(closedConfig, kRequests);

  Totals oursKept, oursNew, curlKept, curlClosed, curlSingleKept, curlSingleClosed;
  for (int round = 0; round < kRounds; ++round) {
    oursKept.Add(OurRound(server, url, true));
    curlKept.Add(CurlRound(keptConfig, kRequests));
    curlSingleKept.Add(CurlRound(singleKept, 1));
    oursNew.Add(OurRound(server, url, false));
    curlClosed.Add(CurlRound(closedConfig, kRequests));
    curlSingleClosed.Add(CurlRound(singleClosed, 1));
  }
  std::filesystem::remove_all(folder);

  std::printf("%d sequential POSTs, %d rounds (target: WebRequest at most 1.2x curl)\n", kRequests,
              kRounds);
  Print("kept connection", oursKept, curlKept, curlSingleKept);
  Print("new connection", oursNew, curlClosed, curlSingleClosed);
  return 0;
}
