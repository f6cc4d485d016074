// Running a command as the benchmarks measure it, and the English prose they give it.
#ifndef QUILLORN_BENCH_COMMAND_RUN_H_
#define QUILLORN_BENCH_COMMAND_RUN_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillorn::bench {

struct CommandRun {
  double seconds = 0;
  double cpuSeconds = 0;   // user and system, of the command and the children it waited for
  long peakKilobytes = 0;  // see RunCommand
  int status = -1;         // the exit status; -1 when it did not exit
};

// Runs `argv` (found on the PATH; its standard error, the progress bars, goes to /dev/null) with
// `environment` added, and waits for it. The peak memory is the command's own largest resident
// memory, or, with `withChildren`, the largest sum of the resident memory of it and its
// children, sampled every 10 ms.
CommandRun RunCommand(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      bool withChildren = false);

// About `bytes` bytes of English prose: "Chapter 1. ", `paragraph`, "Chapter 2. ", ..., cut at
// its last space within `bytes` and ended with a full stop.
//   ChapteredText("One two. ", 30) == "Chapter 1. One two. Chapter."  (the 40 bytes of two
//   chapters cut to 30, then at the last space, before "2.")
std::string ChapteredText(std::string_view paragraph, std::size_t bytes);

}  // namespace quillorn::bench

#endif  // QUILLORN_BENCH_COMMAND_RUN_H_
