// The one thread on which an engine synthesises, a piece at a time: espeak-ng and Flite keep
// state of their own for the whole process, so neither may make two pieces at once. Pieces of
// speech that is heard go before the others.
#ifndef QUILLORN_SPEECH_PLATFORM_SYNTHESIS_QUEUE_H_
#define QUILLORN_SPEECH_PLATFORM_SYNTHESIS_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "speech/platform/synthesis_engine.h"

namespace quillorn {

struct SynthesisRequest {
  std::string utf8;
  SynthesisSettings settings;
  bool endPause = false;
  CancelFlags cancelled;
  std::shared_ptr<SynthesisStream> stream;  // to be finished by whoever makes the piece
};

class SynthesisQueue {
 public:
  // Starts the thread, which hands each request in turn to `make`; `make` fills the request's
  // stream and finishes it.
  explicit SynthesisQueue(std::function<void(SynthesisRequest&)> make);
  // Ends the thread after the piece under way; the pieces still queued fail, so that nobody
  // waits for ever on a piece that will not be made.
  ~SynthesisQueue();
  SynthesisQueue(const SynthesisQueue&) = delete;
  SynthesisQueue& operator=(const SynthesisQueue&) = delete;

  // Queues a piece (`urgent`: before every piece that is not) and returns its stream.
  std::shared_ptr<SynthesisStream> Add(std::string utf8, SynthesisSettings settings, bool endPause,
                                       bool urgent, CancelFlags cancelled);

 private:
  void Run();

  std::function<void(SynthesisRequest&)> make_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SynthesisRequest> urgent_;  // mutex_
  std::deque<SynthesisRequest> normal_;  // mutex_
  bool stopping_ = false;                // mutex_
  std::thread thread_;                   // last: it runs with everything above in place
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_SYNTHESIS_QUEUE_H_
