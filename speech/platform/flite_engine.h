// The Flite engine of the process, run on a thread of its own like espeak-ng's: one synthesis
// at a time (Flite's voices keep their settings, and its lexicon, in shared state), urgent
// requests (speech that is heard) before the others. Its English voices are kal and kal16
// (diphone voices, 8 and 16 kHz), awb, rms and slt (statistical CLUSTERGEN voices, 16 kHz).
// Their speech comes out resampled to espeak-ng's 22,050 Hz, so that one sound output or file
// takes the speech of either engine, also when the voice changes within a text.
#ifndef QUILLORN_SPEECH_PLATFORM_FLITE_ENGINE_H_
#define QUILLORN_SPEECH_PLATFORM_FLITE_ENGINE_H_

#include <memory>
#include <string>
#include <vector>

#include "speech/platform/synthesis_engine.h"
#include "speech/platform/synthesis_queue.h"

namespace quillorn {

class FliteEngine : public SynthesisEngine {
 public:
  static constexpr int kSampleRate = 22050;

  // The engine, started on first use; nullptr when no Flite voice can be loaded.
  static FliteEngine* Instance();

  ~FliteEngine() override;

  int SampleRate() const override { return kSampleRate; }
  // slt, rms, awb, kal16, kal: the voices that sound most natural first. Named
  // "English (US, slt) — Flite", identified "cmu_us_slt" (token "flite/cmu_us_slt").
  const std::vector<EngineVoice>& Voices() const override { return voices_; }
  int DefaultVoice() const override { return 0; }  // slt

  // Word events come from the utterance's word and segment times; `endPause` is not needed,
  // each utterance already ends in a pause.
  std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                              bool endPause, bool urgent,
                                              CancelFlags cancelled = {}) override;

 private:
  FliteEngine() = default;
  bool Start();
  SynthesisResult Process(const SynthesisRequest& request);

  std::vector<EngineVoice> voices_;
  // Flite's cst_voice of each voice, in the same order; registered on first use, on the
  // engine thread only.
  std::vector<void*> handles_;

  std::unique_ptr<SynthesisQueue> queue_;  // the engine thread
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_FLITE_ENGINE_H_
