/*
 * Runs a benchmarked command in a forked child and measures it, and builds the prose it reads.
 * RunCommand times the run with a steady clock, takes CPU time from the rusage wait4 fills and,
 * with withChildren, polls every 10 ms, keeping the largest TreeKilobytes sum.
 */
#include "bench/command_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillorn::bench {
namespace {

namespace fs = std::filesystem;

// Resident memory of a process and its children, in KB.
long TreeKilobytes(pid_t root) {
  // Only the root and processes whose parent is the root are summed; grandchildren are not
  // counted.
  long total = 0;
  const auto add = [&](const fs::path& process) {
    std::ifstream statm(process / "statm");
    long pages = 0, resident = 0;
    // The second statm field is resident pages: with 4096-byte pages, 300 pages add 1200 KB.
    if (statm >> pages >> resident) total += resident * (sysconf(_SC_PAGESIZE) / 1024);
  };
  add(fs::path("/proc") / std::to_string(root));
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold spaces, so parsing starts after the last ')' and
    // its space, where the state and then the parent pid come.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == root) add(entry.path());
  }
  return total;
}

}  // namespace

CommandRun RunCommand(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      bool withChildren) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stderr);  // progress bars
    execvp(args[0], args.data());
    // Reached only when execvp fails, so a program missing from the PATH gives status 127.
    _exit(127);
  }
  CommandRun run;
  int status = 0;
  rusage usage{};
  if (withChildren) {
    // With WNOHANG, wait4 returns 0 while the child runs; its exit, or an error, ends the loop.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      run.peakKilobytes = std::max(run.peakKilobytes, TreeKilobytes(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakKilobytes = std::max(run.peakKilobytes, usage.ru_maxrss);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ChapteredText(std::string_view paragraph, std::size_t bytes) {
  std::string text;
  for (int n = 1; text.size() < bytes; ++n) {
    text += "Chapter " + std::to_string(n) + ". ";
    text += paragraph;
  }
  text.resize(bytes);
  // Cutting at the last space drops any partly cut word, so the full stop follows a whole word.
  text.resize(text.rfind(' '));
  return text + ".";
}

}  // namespace quillorn::bench
