// What the voice object needs of a speech engine: its voices, its sample rate, and the
// synthesis of one piece of text at a time into samples and word positions. espeak-ng and
// Flite are the engines; `InstalledEngines` puts them together as one.
#ifndef QUILLORN_SPEECH_PLATFORM_SYNTHESIS_ENGINE_H_
#define QUILLORN_SPEECH_PLATFORM_SYNTHESIS_ENGINE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillorn {

struct EngineVoice {
  std::string name;                  // "English (Great Britain)"
  std::string identifier;            // "gmw/en"; unique among all engines' voices
  std::string language;              // "en-gb"
  int gender = 0;                    // 0 none, 1 male, 2 female
  int age = 0;                       // 0 when not given
  std::string engine = "espeak-ng";  // the first part of the voice's token id
  std::string vendor = "eSpeak NG";
};

struct SynthesisSettings {
  std::string voiceIdentifier;
  int wordsPerMinute = 175;
  int amplitude = 100;
  bool operator==(const SynthesisSettings&) const = default;
};

// Flags that end a synthesis early once one of them is set.
using CancelFlags = std::vector<std::shared_ptr<std::atomic<bool>>>;

// Whether one of `flags` is set.
inline bool AnyCancelled(const CancelFlags& flags) {
  for (const auto& flag : flags) {
    if (flag && flag->load()) return true;
  }
  return false;
}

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
  std::string failure;  // why it failed, when that is known ("" otherwise)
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
  // `failure` says why a synthesis did not complete, when something more than a cancel is known.
  void Finish(bool ok, std::string failure = {});
  // Appends the whole of a piece made elsewhere and finishes with its outcome.
  void FinishWith(SynthesisResult&& whole);

 private:
  bool TakeLocked(SynthesisResult& into);

  std::mutex mutex_;
  std::condition_variable changed_;
  SynthesisResult fresh_;  // not yet taken
  bool finished_ = false;
  bool awaitingNews_ = false;  // a reader waits for the next buffer
};

class SynthesisEngine {
 public:
  virtual ~SynthesisEngine() = default;

  virtual int SampleRate() const = 0;
  // The voices in list order; never empty.
  virtual const std::vector<EngineVoice>& Voices() const = 0;
  // Position of the voice new voice objects start with.
  virtual int DefaultVoice() const = 0;

  // Queues one piece of UTF-8 text. A flag of `cancelled` set before or during the synthesis
  // ends it early with ok false. `endPause` adds the pause that follows a sentence. `urgent`
  // pieces (speech that is heard) go before the others.
  // The stream receives the piece's samples and events as the engine makes them.
  virtual std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                                      bool endPause, bool urgent,
                                                      CancelFlags cancelled = {}) = 0;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_SYNTHESIS_ENGINE_H_
