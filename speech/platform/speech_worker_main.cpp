// quillorn-speech-worker: synthesises pieces of an export for the program that started it
// (see worker_pool.h). Requests come on standard input, replies go to standard output, in the
// order of the requests; it ends when its input does. While one reply is written the engines
// already make the next pieces.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "speech/platform/installed_engines.h"
#include "speech/platform/worker_protocol.h"

int main() {
  using namespace quillorn;
  InstalledEngines* engines = InstalledEngines::Instance();

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::uint32_t, std::shared_ptr<SynthesisStream>>> made;  // in order
  bool inputEnded = false;

  std::thread requests([&] {
    for (;;) {
      PieceRequest request;
      if (!ReadPieceRequest(STDIN_FILENO, request)) break;
      std::shared_ptr<SynthesisStream> stream;
      if (engines != nullptr) {
        stream = engines->Synthesize(std::move(request.utf8), std::move(request.settings),
                                     request.endPause, /*urgent=*/false);
      } else {
        stream = std::make_shared<SynthesisStream>();
        stream->Finish(false, "语音引擎无法启动");
      }
      {
        std::lock_guard lock(mutex);
        made.emplace_back(request.id, std::move(stream));
      }
      changed.notify_one();
    }
    {
      std::lock_guard lock(mutex);
      inputEnded = true;
    }
    changed.notify_one();
  });

  for (;;) {
    std::pair<std::uint32_t, std::shared_ptr<SynthesisStream>> next;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return inputEnded || !made.empty(); });
      if (made.empty()) break;
      next = std::move(made.front());
      made.pop_front();
    }
    PieceReply reply;
    reply.id = next.first;
    while (!next.second->TakeWhole(reply.result, std::chrono::seconds(1))) {
    }
    // The program that asked has gone: nobody wants the rest.
    if (!WritePieceReply(STDOUT_FILENO, reply)) std::_Exit(1);
  }
  requests.join();
  // The engines' threads are not stopped: nothing of theirs needs to be kept.
  std::_Exit(0);
}
