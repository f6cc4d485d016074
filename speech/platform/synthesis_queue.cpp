/*
 * Runs the one thread on which pieces are made. Add wraps a piece in a request with a new stream,
 * queues it under the mutex on the urgent or normal deque and wakes the thread. Run takes urgent
 * requests first, each in the order added, and hands each to make_ outside the lock. The
 * destructor sets stopping_, and Run then finishes every queued stream with failure before
 * returning.
 */
#include "speech/platform/synthesis_queue.h"

namespace quillorn {

SynthesisQueue::SynthesisQueue(std::function<void(SynthesisRequest&)> make)
    : make_(std::move(make)), thread_([this] { Run(); }) {}

SynthesisQueue::~SynthesisQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<SynthesisStream> SynthesisQueue::Add(std::string utf8, SynthesisSettings settings,
                                                     bool endPause, bool urgent,
                                                     CancelFlags cancelled) {
  SynthesisRequest request;
  request.utf8 = std::move(utf8);
  request.settings = std::move(settings);
  request.endPause = endPause;
  request.cancelled = std::move(cancelled);
  request.stream = std::make_shared<SynthesisStream>();
  // The stream is kept before the request is moved into the queue, where the thread may take it at
  // once.
  auto stream = request.stream;
  {
    std::lock_guard lock(mutex_);
    (urgent ? urgent_ : normal_).push_back(std::move(request));
  }
  wake_.notify_one();
  return stream;
}

void SynthesisQueue::Run() {
  for (;;) {
    SynthesisRequest request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !urgent_.empty() || !normal_.empty(); });
      if (stopping_) {
        for (auto* queue : {&urgent_, &normal_}) {
          for (SynthesisRequest& left : *queue) left.stream->Finish(false);
          queue->clear();
        }
        return;
      }
      auto& queue = urgent_.empty() ? normal_ : urgent_;
      request = std::move(queue.front());
      queue.pop_front();
    }
    // Called without the lock, so Add can queue pieces while this one is made.
    make_(request);
  }
}

}  // namespace quillorn
