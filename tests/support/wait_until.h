// Waiting on a condition with a deadline, for tests of work on other threads.
#ifndef QUILLORN_TESTS_SUPPORT_WAIT_UNTIL_H_
#define QUILLORN_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <chrono>
#include <thread>

namespace quillorn::testing {

// Polls `condition` every millisecond until it holds (true) or `timeout` has passed (false).
template <typename Condition>
bool WaitUntil(Condition condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quillorn::testing

#endif  // QUILLORN_TESTS_SUPPORT_WAIT_UNTIL_H_
