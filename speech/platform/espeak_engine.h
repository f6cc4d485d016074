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
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/platform/synthesis_engine.h"
#include "speech/platform/synthesis_queue.h"

namespace quillorn {

class EspeakEngine : public SynthesisEngine {
 public:
  // The engine, started on first use; nullptr when espeak-ng cannot start (its library or data
  // missing) and no list of its voices is kept for the voice files installed. With such a list
  // espeak-ng itself is loaded when the first piece is synthesised, which then fails when it
  // cannot be.
  static EspeakEngine* Instance();

  ~EspeakEngine() override;

  int SampleRate() const override { return sampleRate_; }
  // The installed voices: English (Great Britain), English (America), the other English voices,
  // then the rest in espeak-ng's order.
  const std::vector<EngineVoice>& Voices() const override { return voices_; }
  // The installed voices as espeak-ng lists them now (every voice file read), in Voices()
  // order; Voices() is this list, kept from an earlier run while the voice files are unchanged.
  // Only while no synthesis runs (espeak-ng's state is global).
  static std::vector<EngineVoice> ListInstalledVoices();
  // The stamp under which the voice list made from `dataFolder` is kept.
  static std::string VoiceListStamp(const std::string& dataFolder);
  // Position of the voice new voice objects start with (English (Great Britain), the first).
  int DefaultVoice() const override { return defaultVoice_; }

  // Queues one piece of UTF-8 text. A flag of `cancelled` set before or during the synthesis
  // ends it early with ok false. `endPause` adds the pause that follows a sentence.
  std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                              bool endPause, bool urgent,
                                              CancelFlags cancelled = {}) override;

  // For tests: called on the engine thread after each buffer a piece's stream receives, with
  // the piece's samples so far; it may hold the engine there. An empty function removes it.
  void SetBufferObserver(std::function<void(std::int64_t samples)> observer);

 private:
  EspeakEngine() = default;
  bool Start();
  // Loads and starts espeak-ng once; false when it cannot be had. Only from the thread that
  // then uses espeak-ng: Start's caller before the engine thread runs, else the engine thread.
  bool Open();
  bool Process(SynthesisRequest& request);

  int sampleRate_ = 0;
  bool opened_ = false;
  std::vector<EngineVoice> voices_;
  int defaultVoice_ = 0;
  std::string currentVoice_;

  std::mutex mutex_;
  std::function<void(std::int64_t)> bufferObserver_;  // guarded by mutex_
  std::unique_ptr<SynthesisQueue> queue_;             // the engine thread
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_ESPEAK_ENGINE_H_
