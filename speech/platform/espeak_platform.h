// The speech platform over the speech engines (espeak-ng and Flite), the sound server and WAV
// files.
#ifndef QUILLORN_SPEECH_PLATFORM_ESPEAK_PLATFORM_H_
#define QUILLORN_SPEECH_PLATFORM_ESPEAK_PLATFORM_H_

#include "speech/platform/speech_platform.h"
#include "speech/platform/synthesis_engine.h"

namespace quillorn {

class EspeakPlatform : public SpeechPlatform {
 public:
  // The engines whose voices the platform's voice objects list and speak; nullptr when they
  // cannot start.
  using EngineSource = SynthesisEngine* (*)();

  // Over all installed engines, or (tests) over the one `engines` gives.
  explicit EspeakPlatform(EngineSource engines = nullptr);

  bool SoundServerAvailable() override;

 protected:
  ObjectRef CreateVoice() override;  // no object when no engine can start
  ObjectRef CreateFileStream() override;
  ObjectRef CreateAudioFormat() override;

 private:
  EngineSource engines_;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_ESPEAK_PLATFORM_H_
