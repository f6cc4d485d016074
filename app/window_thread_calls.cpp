/*
 * Lets worker threads run changes on the window object's thread and wait for them. Run queues the
 * change there and blocks on a condition variable until the change has run or Close has set the
 * shared closed flag. The state is shared by the object and each queued lambda, so a lambda that
 * runs after destruction still finds the mutex and sees closed.
 */
#include "app/window_thread_calls.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

namespace quillorn {

struct WindowThreadCalls::State {
  std::mutex mutex;
  std::condition_variable ran;
  bool closed = false;
};

WindowThreadCalls::WindowThreadCalls(QObject* window)
    : window_(window), state_(std::make_shared<State>()) {}

WindowThreadCalls::~WindowThreadCalls() { Close(); }

bool WindowThreadCalls::Run(std::function<void()> change) {
  const std::shared_ptr<State> state = state_;
  QObject* window = window_.data();
  if (window == nullptr) return false;
  if (QThread::currentThread() == window->thread()) {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return false;
    }
    // The change runs with the mutex released, so a change that itself calls Close does not block.
    change();
    return true;
  }
  struct Call {
    bool done = false;
  };
  // The done flag is per call and is set under the mutex, so the waiter cannot miss its
  // notification.
  auto call = std::make_shared<Call>();
  // The queued call holds the state, not this object: it may run after the object is gone.
  const bool queued = QMetaObject::invokeMethod(
      window,
      [state, call, change = std::move(change)] {
        {
          std::lock_guard lock(state->mutex);
          if (state->closed) return;
        }
        change();
        {
          std::lock_guard lock(state->mutex);
          call->done = true;
        }
        state->ran.notify_all();
      },
      Qt::QueuedConnection);
  if (!queued) return false;
  std::unique_lock lock(state->mutex);
  // The predicate covers spurious wake-ups. If Close comes first, the result is false and the
  // queued change will return unrun.
  state->ran.wait(lock, [&] { return call->done || state->closed; });
  return call->done;
}

void WindowThreadCalls::Close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->ran.notify_all();
}

}  // namespace quillorn
