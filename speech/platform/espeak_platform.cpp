/*
 * Builds the speech objects that holders ask for by prog id, turning away any id put on the
 * refused list. The current platform is the one installed through SetSpeechPlatform, or else a
 * static EspeakPlatform. That platform makes voices over the engine its source gives, file streams
 * as WAV file streams, and audio formats as plain formats.
 */
#include "speech/platform/espeak_platform.h"

#include <atomic>

#include "speech/platform/espeak_voice.h"
#include "speech/platform/installed_engines.h"
#include "speech/platform/plain_audio_format.h"
#include "speech/platform/sound_output.h"
#include "speech/platform/wav_file_stream.h"

namespace quillorn {
namespace {

// Atomic, so installing and reading the platform may happen on different threads; null means the
// espeak-ng platform.
std::atomic<SpeechPlatform*> installed{nullptr};

}  // namespace

void SpeechPlatform::RefuseProgId(std::string_view progId) {
  std::lock_guard lock(mutex_);
  refused_.emplace(progId);
}

void SpeechPlatform::AcceptAllProgIds() {
  std::lock_guard lock(mutex_);
  refused_.clear();
}

ObjectRef SpeechPlatform::CreateObject(std::string_view progId) {
  {
    std::lock_guard lock(mutex_);
    // The lock is released before creating, so the Create calls run without holding it; a refused
    // id gives no object, as an unknown one does.
    if (refused_.contains(progId)) return nullptr;
  }
  if (progId == kProgIdVoice) return CreateVoice();
  if (progId == kProgIdFileStream) return CreateFileStream();
  if (progId == kProgIdAudioFormat) return CreateAudioFormat();
  return nullptr;
}

SpeechPlatform& CurrentSpeechPlatform() {
  static EspeakPlatform espeak;
  SpeechPlatform* platform = installed.load();
  return platform != nullptr ? *platform : espeak;
}

// Returns the platform installed before, so a caller can put it back; null goes back to the
// espeak-ng platform.
SpeechPlatform* SetSpeechPlatform(SpeechPlatform* platform) { return installed.exchange(platform); }

EspeakPlatform::EspeakPlatform(EngineSource engines)
    : engines_(engines != nullptr ? engines : [] {
        return static_cast<SynthesisEngine*>(InstalledEngines::Instance());
      }) {}

bool EspeakPlatform::SoundServerAvailable() { return SoundServerReachable(); }

ObjectRef EspeakPlatform::CreateVoice() {
  SynthesisEngine* engine = engines_();
  // Without an engine, no voice object is made and a holder's Create fails.
  if (engine == nullptr) return nullptr;
  return QueuedVoice::Make<EspeakVoice>(*engine);
}

ObjectRef EspeakPlatform::CreateFileStream() { return std::make_shared<WavFileStream>(); }

ObjectRef EspeakPlatform::CreateAudioFormat() { return std::make_shared<PlainAudioFormat>(); }

}  // namespace quillorn
