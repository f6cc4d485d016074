// quillorn-speech-worker: synthesises pieces of an export for the program that started it
// (see worker_pool.h). Requests come on standard input, replies go to standard output, in the
// order of the requests; it ends when its input does. While one reply is written the engines
// already make the next pieces.
//
// One thread talks to the program: after each reply it takes the requests that have come
// meanwhile, and waits for input only when nothing is being made. A thread of its own for the
// requests would wake for every one of them, taking the processor from the engine's thread.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

#include "speech/platform/installed_engines.h"
#include "speech/platform/worker_protocol.h"

namespace {

// Whether a request has come that has not been read; false when nothing is there yet.
bool RequestWaiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0;
}

}  // namespace

int main() {
  using namespace quillorn;
  InstalledEngines* engines = InstalledEngines::Instance();
  std::deque<std::pair<std::uint32_t, std::shared_ptr<SynthesisStream>>> made;  // in order
  bool inputEnded = false;
  for (;;) {
    while (!inputEnded && (made.empty() || RequestWaiting())) {
      PieceRequest request;
      if (!ReadPieceRequest(STDIN_FILENO, request)) {
        inputEnded = true;
        break;
      }
      std::shared_ptr<SynthesisStream> stream;
      if (engines != nullptr) {
        stream = engines->Synthesize(std::move(request.utf8), std::move(request.settings),
                                     request.endPause, /*urgent=*/false);
      } else {
        stream = std::make_shared<SynthesisStream>();
        stream->Finish(false, "语音引擎无法启动");
      }
      made.emplace_back(request.id, std::move(stream));
    }
    if (made.empty()) break;
    PieceReply reply;
    reply.id = made.front().first;
    while (!made.front().second->TakeWhole(reply.result, std::chrono::seconds(1))) {
    }
    made.pop_front();
    // The program that asked has gone: nobody wants the rest.
    if (!WritePieceReply(STDOUT_FILENO, reply)) std::_Exit(1);
  }
  // The engines' threads are not stopped: nothing of theirs needs to be kept.
  std::_Exit(0);
}
