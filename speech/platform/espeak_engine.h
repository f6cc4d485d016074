// The one espeak-ng engine of the process, run on a thread of its own. espeak-ng keeps global
// state and is not thread-safe, so every synthesis goes through this service: callers submit
// one piece of text at a time and get its samples and events back as a stream, buffer by buffer
// as espeak-ng makes them, so that speech can be heard before its piece is wholly synthesised.
// Urgent requests (speech that is heard) go before the others, so a reading starts promptly
// while an export runs.
#ifndef QUILLORN_SPEECH_PLATFORM_ESPEAK_ENGINE_H_
#define QUILLORN_SPEECH_PLATFORM_ESPEAK_ENGINE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillorn {

struct EngineVoice {
  std::string name;        // "English (Great Britain)"
  std::string identifier;  // "gmw/en"
  std::string language;    // "en-gb"
  int gender = 0;          // 0 none, 1 male, 2 female
  int age = 0;             // 0 when not given
};

struct SynthesisSettings {
  std::string voiceIdentifier;
  int wordsPerMinute = 175;
  int amplitude = 100;
  bool operator==(const SynthesisSettings&) const = default;
};

// Flags that end a synthesis early once one of them is set.
using CancelFlags = std::vector<std::shared_ptr<std::atomic<bool>>>;

struct EngineEvent {
  enum Kind { kWord, kSentence, kEnd };
  Kind kind = kWord;
  int textPosition = 0;     // 1-based code point of the piece
  int length = 0;           // code points (words only)
  std::int64_t sample = 0;  // index in the piece's samples
};

struct SynthesisResult {
  bool ok = false;
  std::vector<std::int16_t> samples;  // mono, at SampleRate()
  std::vector<EngineEvent> events;
};

// One piece's samples and events as the engine thread delivers them; one reader takes them.
class SynthesisStream {
 public:
  // Appends to `into` what has come since the last call, waiting up to `timeout` when nothing
  // has. True once the synthesis has ended and all of it is taken; `into.ok` then says whether
  // it completed (false: cancelled or failed, `into` holding what came before).
  bool Take(SynthesisResult& into, std::chrono::milliseconds timeout);
  // The same, waiting up to `timeout` for the end of the synthesis rather than for news: a reader
  // that wants the whole piece is not woken for every buffer.
  bool TakeWhole(SynthesisResult& into, std::chrono::milliseconds timeout);

  // For the engine thread.
  void Append(const std::int16_t* samples, std::size_t count, std::vector<EngineEvent>& events);
  void Finish(bool ok);

 private:
  bool TakeLocked(SynthesisResult& into);

  std::mutex mutex_;
  std::condition_variable changed_;
  SynthesisResult fresh_;  // not yet taken
  bool finished_ = false;
  bool awaitingNews_ = false;  // a reader waits for the next buffer
};

class EspeakEngine {
 public:
  // The engine, started on first use; nullptr when espeak-ng cannot start (its data missing).
  static EspeakEngine* Instance();

  ~EspeakEngine();

  int SampleRate() const { return sampleRate_; }
  // The installed voices: English (Great Britain), English (America), the other English voices,
  // then the rest in espeak-ng's order.
  const std::vector<EngineVoice>& Voices() const { return voices_; }
  // Position of the voice new voice objects start with (English (Great Britain), the first).
  int DefaultVoice() const { return defaultVoice_; }

  // Queues one piece of UTF-8 text. A flag of `cancelled` set before or during the synthesis
  // ends it early with ok false. `endPause` adds the pause that follows a sentence.
  std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                              bool endPause, bool urgent,
                                              CancelFlags cancelled = {});

  // For tests: called on the engine thread after each buffer a piece's stream receives, with
  // the piece's samples so far; it may hold the engine there. An empty function removes it.
  void SetBufferObserver(std::function<void(std::int64_t samples)> observer);

 private:
  struct Request {
    std::string utf8;
    SynthesisSettings settings;
    bool endPause = false;
    CancelFlags cancelled;
    std::shared_ptr<SynthesisStream> stream;
  };

  EspeakEngine() = default;
  bool Start();
  void Run();
  bool Process(Request& request);

  int sampleRate_ = 0;
  std::vector<EngineVoice> voices_;
  int defaultVoice_ = 0;
  std::string currentVoice_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> urgent_;
  std::deque<Request> normal_;
  bool stopping_ = false;
  std::function<void(std::int64_t)> bufferObserver_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_ESPEAK_ENGINE_H_
