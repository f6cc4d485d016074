// The installed speech engines as one: espeak-ng's voices and Flite's in one list, each piece
// synthesised by the engine of its voice.
#ifndef QUILLORN_SPEECH_PLATFORM_INSTALLED_ENGINES_H_
#define QUILLORN_SPEECH_PLATFORM_INSTALLED_ENGINES_H_

#include <map>
#include <string>
#include <vector>

#include "speech/platform/synthesis_engine.h"

namespace quillorn {

class InstalledEngines : public SynthesisEngine {
 public:
  // Both engines when both start, else the one that does; nullptr when neither does.
  static InstalledEngines* Instance();

  // Either may be nullptr, not both. Flite is left out when its sample rate is not espeak-ng's.
  InstalledEngines(SynthesisEngine* espeak, SynthesisEngine* flite);

  int SampleRate() const override { return sampleRate_; }
  // espeak-ng's English voices, Flite's voices, then espeak-ng's other voices. espeak-ng's
  // English voices keep their positions, and the others move on by the number of Flite's.
  const std::vector<EngineVoice>& Voices() const override { return voices_; }
  // espeak-ng's (English (Great Britain)) when it runs, else Flite's.
  int DefaultVoice() const override { return defaultVoice_; }

  // Goes to the engine of the settings' voice; an unknown voice gives a failed result.
  std::shared_ptr<SynthesisStream> Synthesize(std::string utf8, SynthesisSettings settings,
                                              bool endPause, bool urgent,
                                              CancelFlags cancelled = {}) override;

 private:
  int sampleRate_ = 0;
  std::vector<EngineVoice> voices_;
  int defaultVoice_ = 0;
  std::map<std::string, SynthesisEngine*, std::less<>> engineOfVoice_;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_INSTALLED_ENGINES_H_
