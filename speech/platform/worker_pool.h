// The speech of one long export, synthesised by worker processes. espeak-ng keeps global state
// (one synthesis at a time in a process), so an export spread over the machine's cores needs a
// process per core: each worker (the program quillorn-speech-worker) runs the installed engines
// and answers the pieces it is sent, in order, over a pair of pipes (worker_protocol.h).
//
// The pool is itself an engine: a piece goes to the worker with the fewest pieces still to
// answer, and its stream is finished when that worker's reply comes. The voice that writes the
// file asks for pieces some way ahead and takes them in order, so the file and its events come
// out as from one engine.
//
// When a worker ends or answers garbage, every worker is ended and every piece still to come
// fails with the reason; so does a piece that a worker could not synthesise. Destroying the pool
// ends the workers: at once (SIGKILL) when pieces are still being made, else by closing their
// input.
#ifndef QUILLORN_SPEECH_PLATFORM_WORKER_POOL_H_
#define QUILLORN_SPEECH_PLATFORM_WORKER_POOL_H_

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/platform/synthesis_engine.h"

namespace quillorn {

// How exports use workers: how many (0 or 1: none, the export is synthesised in this process),
// from how many pieces of text on, and which program.
struct ExportWorkerPlan {
  int workers = 0;
  std::size_t minimumPieces = 12;
  std::string program;
};

// The plan exports follow: set by SetExportWorkerPlan, else as many workers as the machine has
// cores, at most 4 ($QUILLORN_EXPORT_WORKERS, when set, gives the number), and the program
// found by FindSpeechWorker.
ExportWorkerPlan CurrentExportWorkerPlan();
// For tests and measurements; nullptr returns to the default.
void SetExportWorkerPlan(const ExportWorkerPlan* plan);

// The worker program: $QUILLORN_SPEECH_WORKER when set; else the first that exists of
// quillorn-speech-worker beside the running program, in ../libexec/quillorn from it (an
// installed program) and the one made at build time.
std::string FindSpeechWorker();

class WorkerPool : public SynthesisEngine {
 public:
  // Starts `count` workers of `program`, speaking the voices of `local`; nullptr, with `error`,
  // when one cannot be started.
  static std::unique_ptr<WorkerPool> Start(const SynthesisEngine& local, int count,
                                           const std::string& program, std::string& error);
  ~WorkerPool() override;

  int SampleRate() const override { return local_.SampleRate(); }
  const std::vector<EngineVoice>& Voices() const override { return local_.Voices(); }
  int DefaultVoice() const override { return local_.DefaultVoice(); }
  // `urgent` means nothing here: every piece of an export is as urgent as the others. A
  // cancelled piece is still made (the worker cannot be interrupted) but dropped.
  std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                              bool endPause, bool urgent,
                                              CancelFlags cancelled = {}) override;

  int WorkerCount() const { return static_cast<int>(workers_.size()); }
  // The process ids of the workers, for tests.
  std::vector<pid_t> WorkerIds() const;

 private:
  struct Worker {
    int number = 0;  // from 1, for messages
    pid_t pid = -1;
    int input = -1;       // the worker's standard input: requests
    int output = -1;      // its standard output: replies
    bool reaped = false;  // mutex_
    std::thread reader;
    std::deque<std::pair<std::uint32_t, std::shared_ptr<SynthesisStream>>> waiting;  // mutex_
  };

  explicit WorkerPool(const SynthesisEngine& local) : local_(local) {}
  // Reads one worker's replies until it ends.
  void Read(Worker& worker);
  // Ends every worker and fails every piece still to come with `failure`. The first call counts.
  void Abort(const std::string& failure);
  std::string DescribeEnd(Worker& worker);

  const SynthesisEngine& local_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::uint32_t nextId_ = 1;  // mutex_
  bool aborted_ = false;      // mutex_
  bool closing_ = false;      // mutex_; the destructor ends the workers
  std::string failure_;       // mutex_; why, once aborted
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_WORKER_POOL_H_
