// Carries out control changes asked for by worker threads on the window thread, while the
// worker waits, and lets the window thread end all such waiting before it waits for a worker
// itself.
//
// A worker that changes a control waits until the window thread has made the change, so what
// it shows is in order with what it does next. Were the window thread to wait for that worker
// (closing the window, destroying a speech object whose handler is such a worker) both would
// wait for ever; Close() first makes every waiting and later call return at once, unrun.
#ifndef QUILLORN_APP_WINDOW_THREAD_CALLS_H_
#define QUILLORN_APP_WINDOW_THREAD_CALLS_H_

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace quillorn {

class WindowThreadCalls {
 public:
  // `window` lives on the window thread; calls are carried out while it exists.
  explicit WindowThreadCalls(QObject* window);
  ~WindowThreadCalls();

  // Runs `change` on the window thread and returns once it has run (true), or at once without
  // running it after Close() (false). On the window thread itself it runs at once.
  bool Run(std::function<void()> change);

  // From the window thread: no call runs any more, and workers waiting in Run go on at once.
  void Close();

 private:
  struct State;
  QPointer<QObject> window_;
  std::shared_ptr<State> state_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_WINDOW_THREAD_CALLS_H_
