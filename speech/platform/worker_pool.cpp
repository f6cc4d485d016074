#include "speech/platform/worker_pool.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "speech/platform/worker_protocol.h"

extern char** environ;

namespace quillorn {
namespace {

std::mutex planMutex;
std::optional<ExportWorkerPlan> chosenPlan;  // planMutex

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

int DefaultWorkerCount() {
  if (const char* configured = std::getenv("QUILLORN_EXPORT_WORKERS");
      configured != nullptr && *configured != '\0') {
    return std::clamp(std::atoi(configured), 0, 64);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(cores, 4u));
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

ExportWorkerPlan CurrentExportWorkerPlan() {
  {
    std::lock_guard lock(planMutex);
    if (chosenPlan) return *chosenPlan;
  }
  ExportWorkerPlan plan;
  plan.workers = DefaultWorkerCount();
  if (plan.workers > 1) plan.program = FindSpeechWorker();
  return plan;
}

void SetExportWorkerPlan(const ExportWorkerPlan* plan) {
  std::lock_guard lock(planMutex);
  if (plan != nullptr) {
    chosenPlan = *plan;
  } else {
    chosenPlan.reset();
  }
}

std::string FindSpeechWorker() {
  if (const char* configured = std::getenv("QUILLORN_SPEECH_WORKER");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::vector<std::filesystem::path> candidates;
  if (const std::string folder = ProgramFolder(); !folder.empty()) {
    const std::filesystem::path here(folder);
    candidates.push_back(here / "quillorn-speech-worker");
    candidates.push_back(here.parent_path() / "libexec" / "quillorn" / "quillorn-speech-worker");
  }
  candidates.emplace_back(QUILLORN_BUILT_SPEECH_WORKER);
  for (const std::filesystem::path& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return candidates.back().string();
}

std::unique_ptr<WorkerPool> WorkerPool::Start(const SynthesisEngine& local, int count,
                                              const std::string& program, std::string& error) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool(local));
  for (int i = 0; i < count; ++i) {
    int ends[2];
    // A socket, not a pipe: writing to a worker that has ended then fails with EPIPE (sent with
    // MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      error = "socketpair: " + ErrorText(errno);
      return nullptr;
    }
    // Room for a few pieces' replies, so that a worker seldom waits for this process.
    const int bufferBytes = 1 << 20;
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
      ::close(ends[0]);
      error = program + ": " + ErrorText(spawned);
      return nullptr;  // the workers started are ended by the pool's destructor
    }
    auto worker = std::make_unique<Worker>();
    worker->number = i + 1;
    worker->pid = pid;
    worker->input = ends[0];
    worker->output = ends[0];
    pool->workers_.push_back(std::move(worker));
  }
  for (auto& worker : pool->workers_) {
    Worker* w = worker.get();
    w->reader = std::thread([pool = pool.get(), w] { pool->Read(*w); });
  }
  return pool;
}

WorkerPool::~WorkerPool() {
  bool busy = false;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& worker : workers_) busy |= !worker->waiting.empty();
  }
  if (busy) {
    Abort({});  // what is still being made is not wanted
  } else {
    // Nothing left to make: the workers end when their input does.
    for (const auto& worker : workers_) ::shutdown(worker->input, SHUT_WR);
  }
  for (const auto& worker : workers_) {
    if (worker->reader.joinable()) worker->reader.join();
  }
  for (const auto& worker : workers_) {
    if (!worker->reaped) {
      int status = 0;
      while (::waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(worker->input);
  }
}

std::vector<pid_t> WorkerPool::WorkerIds() const {
  std::vector<pid_t> ids;
  for (const auto& worker : workers_) ids.push_back(worker->pid);
  return ids;
}

std::shared_ptr<SynthesisStream> WorkerPool::Synthesize(std::string utf8,
                                                        SynthesisSettings settings, bool endPause,
                                                        bool /*urgent*/, CancelFlags cancelled) {
  auto stream = std::make_shared<SynthesisStream>();
  if (AnyCancelled(cancelled)) {
    stream->Finish(false);
    return stream;
  }
  std::unique_lock lock(mutex_);
  if (aborted_) {
    const std::string failure = failure_;
    lock.unlock();
    stream->Finish(false, failure);
    return stream;
  }
  Worker& worker = **std::min_element(
      workers_.begin(), workers_.end(),
      [](const auto& a, const auto& b) { return a->waiting.size() < b->waiting.size(); });
  PieceRequest request;
  request.id = nextId_++;
  request.settings = std::move(settings);
  request.endPause = endPause;
  request.utf8 = std::move(utf8);
  worker.waiting.emplace_back(request.id, stream);
  // Written under the lock, so that each worker's requests go out in the order of its list. A
  // worker reads its requests as they come, so this does not wait for its synthesis. A worker
  // that has ended fails the write; its reader, seeing the end, fails this piece with the rest.
  WritePieceRequest(worker.input, request);
  return stream;
}

void WorkerPool::Read(Worker& worker) {
  for (;;) {
    PieceReply reply;
    bool ended = false;
    const bool read = ReadPieceReply(worker.output, reply, &ended);
    std::shared_ptr<SynthesisStream> stream;
    bool expected = false;  // the pool is ending its workers itself
    {
      std::lock_guard lock(mutex_);
      if (read && !worker.waiting.empty() && worker.waiting.front().first == reply.id) {
        stream = std::move(worker.waiting.front().second);
        worker.waiting.pop_front();
      }
      // A worker that ends while idle fails the export too: the next piece would go to it.
      expected = aborted_ || closing_;
    }
    if (stream) {
      stream->FinishWith(std::move(reply.result));
      continue;
    }
    if (!expected) {
      const std::string failure =
          ended ? DescribeEnd(worker)
                : "语音合成进程 " + std::to_string(worker.number) + " 的回复无法读取";
      Abort(failure);
    }
    return;
  }
}

std::string WorkerPool::DescribeEnd(Worker& worker) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(worker.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const std::string name = "语音合成进程 " + std::to_string(worker.number);
  if (got != worker.pid) return name + " 意外结束";
  {
    std::lock_guard lock(mutex_);
    worker.reaped = true;  // its id may now be another process's: Abort must not signal it
  }
  if (WIFSIGNALED(status)) {
    return name + " 意外结束（被信号 " + std::to_string(WTERMSIG(status)) + " 终止）";
  }
  return name + " 意外结束（退出码 " + std::to_string(WEXITSTATUS(status)) + "）";
}

void WorkerPool::Abort(const std::string& failure) {
  std::vector<std::shared_ptr<SynthesisStream>> failed;
  {
    std::lock_guard lock(mutex_);
    if (aborted_) return;
    aborted_ = true;
    failure_ = failure;
    for (const auto& worker : workers_) {
      for (auto& [id, stream] : worker->waiting) failed.push_back(std::move(stream));
      worker->waiting.clear();
      if (!worker->reaped) ::kill(worker->pid, SIGKILL);
    }
  }
  for (const auto& stream : failed) stream->Finish(false, failure);
}

}  // namespace quillorn
