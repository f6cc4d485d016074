// A piece's samples and events, handed from the engine thread to the one reader of the piece.
#include "speech/platform/synthesis_engine.h"

namespace quillorn {

bool SynthesisStream::Take(SynthesisResult& into, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Set only for the wait: Append then notifies only while a Take is waiting, and a TakeWhole
  // reader is woken by Finish alone.
  awaitingNews_ = true;
  changed_.wait_for(lock, timeout,
                    [&] { return finished_ || !fresh_.samples.empty() || !fresh_.events.empty(); });
  awaitingNews_ = false;
  return TakeLocked(into);
}

bool SynthesisStream::TakeWhole(SynthesisResult& into, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return finished_; });
  return TakeLocked(into);
}

bool SynthesisStream::TakeLocked(SynthesisResult& into) {
  if (into.samples.empty()) {
    into.samples.swap(fresh_.samples);  // most often the whole piece at once: no copy
  } else {
    into.samples.insert(into.samples.end(), fresh_.samples.begin(), fresh_.samples.end());
  }
  into.events.insert(into.events.end(), fresh_.events.begin(), fresh_.events.end());
  fresh_.samples.clear();
  fresh_.events.clear();
  // ok is true only after the end: a piece still coming reads false, like a cancelled or failed
  // one; failure is copied only at the end, so an earlier call leaves into.failure as it was.
  into.ok = finished_ && fresh_.ok;
  if (finished_) into.failure = fresh_.failure;
  return finished_;
}

void SynthesisStream::Append(const std::int16_t* samples, std::size_t count,
                             std::vector<EngineEvent>& events) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (count > 0) fresh_.samples.insert(fresh_.samples.end(), samples, samples + count);
    fresh_.events.insert(fresh_.events.end(), events.begin(), events.end());
    wake = awaitingNews_;
  }
  // The caller's vector is emptied so the engine thread can fill it again with the next buffer's
  // events without passing any twice.
  events.clear();
  if (wake) changed_.notify_all();
}

void SynthesisStream::Finish(bool ok, std::string failure) {
  {
    std::lock_guard lock(mutex_);
    fresh_.ok = ok;
    fresh_.failure = std::move(failure);
    finished_ = true;
  }
  // Wakes every waiter whether or not it asked for news, since both Take and TakeWhole stop at the
  // end.
  changed_.notify_all();
}

void SynthesisStream::FinishWith(SynthesisResult&& whole) {
  {
    std::lock_guard lock(mutex_);
    // Moves the whole vector when nothing is waiting to be taken, as TakeLocked does.
    if (fresh_.samples.empty()) {
      fresh_.samples = std::move(whole.samples);
    } else {
      fresh_.samples.insert(fresh_.samples.end(), whole.samples.begin(), whole.samples.end());
    }
    fresh_.events.insert(fresh_.events.end(), whole.events.begin(), whole.events.end());
    fresh_.ok = whole.ok;
    fresh_.failure = std::move(whole.failure);
    finished_ = true;
  }
  changed_.notify_all();
}

}  // namespace quillorn
