/*
 * Merges the espeak-ng and Flite engines into one SynthesisEngine. The constructor builds a single
 * voice list and a map from each voice identifier to the engine that owns it, and Synthesize sends
 * each request to its voice's engine through that map. Instance builds the combined object on its
 * first call and returns the same pointer afterwards.
 */
#include "speech/platform/installed_engines.h"

#include "speech/platform/espeak_engine.h"
#include "speech/platform/flite_engine.h"

namespace quillorn {
namespace {

// Only "en" itself or a tag with an "en-" subtag counts; "eng" or "english" does not.
bool IsEnglish(const EngineVoice& voice) {
  return voice.language == "en" || voice.language.starts_with("en-");
}

}  // namespace

InstalledEngines* InstalledEngines::Instance() {
  // The language runs this lambda exactly once, even with concurrent callers; when neither engine
  // starts, nullptr is kept and every later call returns it without trying again.
  static InstalledEngines* const engines = []() -> InstalledEngines* {
    SynthesisEngine* espeak = EspeakEngine::Instance();
    SynthesisEngine* flite = FliteEngine::Instance();
    if (espeak == nullptr && flite == nullptr) return nullptr;
    return new InstalledEngines(espeak, flite);
  }();
  return engines;
}

InstalledEngines::InstalledEngines(SynthesisEngine* espeak, SynthesisEngine* flite) {
  // All voices share one sample rate, so a mismatch drops Flite's voices entirely rather than
  // mixing rates.
  if (espeak != nullptr && flite != nullptr && flite->SampleRate() != espeak->SampleRate()) {
    flite = nullptr;
  }
  const auto add = [&](SynthesisEngine* engine, const EngineVoice& voice) {
    voices_.push_back(voice);
    engineOfVoice_[voice.identifier] = engine;
  };
  // espeak-ng lists its English voices first.
  std::size_t espeakEnglish = 0;
  if (espeak != nullptr) {
    const auto& voices = espeak->Voices();
    // Stops at the first voice that is not English, so an English voice listed after it lands
    // behind Flite's voices.
    while (espeakEnglish < voices.size() && IsEnglish(voices[espeakEnglish])) {
      add(espeak, voices[espeakEnglish++]);
    }
  }
  if (flite != nullptr) {
    for (const EngineVoice& voice : flite->Voices()) add(flite, voice);
  }
  if (espeak != nullptr) {
    const auto& voices = espeak->Voices();
    for (std::size_t i = espeakEnglish; i < voices.size(); ++i) add(espeak, voices[i]);
  }
  if (espeak != nullptr) {
    sampleRate_ = espeak->SampleRate();
    const int position = espeak->DefaultVoice();
    // Example: espeak-ng has 3 English voices and Flite has 5; a default at position 1 stays 1,
    // while a default at position 4 becomes 4 + 5 = 9.
    defaultVoice_ = position < static_cast<int>(espeakEnglish)
                        ? position
                        : position + static_cast<int>(flite ? flite->Voices().size() : 0);
  } else {
    sampleRate_ = flite->SampleRate();
    // Without espeak-ng, espeakEnglish is 0, so Flite's own default position is used unchanged.
    defaultVoice_ = static_cast<int>(espeakEnglish) + flite->DefaultVoice();
  }
}

std::shared_ptr<SynthesisStream> InstalledEngines::Synthesize(std::string utf8,
                                                              SynthesisSettings settings,
                                                              bool endPause, bool urgent,
                                                              CancelFlags cancelled) {
  const auto found = engineOfVoice_.find(settings.voiceIdentifier);
  // An identifier no engine listed gets a stream that has already finished unsuccessfully, instead
  // of a null pointer.
  if (found == engineOfVoice_.end()) {
    auto failed = std::make_shared<SynthesisStream>();
    failed->Finish(false);
    return failed;
  }
  return found->second->Synthesize(std::move(utf8), std::move(settings), endPause, urgent,
                                   std::move(cancelled));
}

}  // namespace quillorn
