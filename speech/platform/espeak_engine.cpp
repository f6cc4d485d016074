#include "speech/platform/espeak_engine.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>

#include "speech/platform/espeak_voice_cache.h"

namespace quillorn {
namespace {

// Where the synthesis callback sends each buffer. Only the engine thread synthesises, so one
// pointer, set for the length of each espeak_Synth call, is enough.
struct Collector {
  SynthesisStream* stream;
  const CancelFlags* cancelled;
  const std::function<void(std::int64_t)>* observer;
  std::int64_t delivered = 0;  // samples of the piece handed on so far
  std::vector<EngineEvent> events;
};
Collector* activeCollector = nullptr;

bool AnySet(const CancelFlags& flags) {
  return std::any_of(flags.begin(), flags.end(),
                     [](const auto& flag) { return flag && flag->load(); });
}

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  Collector* collector = activeCollector;
  if (collector == nullptr) return 0;
  if (AnySet(*collector->cancelled)) return 1;
  const std::int64_t base = collector->delivered;
  if (wav == nullptr || count < 0) count = 0;
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    EngineEvent event;
    switch (e->type) {
      case espeakEVENT_WORD:
        event.kind = EngineEvent::kWord;
        break;
      case espeakEVENT_SENTENCE:
        event.kind = EngineEvent::kSentence;
        break;
      case espeakEVENT_END:
        event.kind = EngineEvent::kEnd;
        break;
      default:
        continue;
    }
    event.textPosition = e->text_position;
    event.length = e->length;
    // `sample` counts from the start of the message; clamp it into what has been delivered.
    event.sample = std::clamp<std::int64_t>(e->sample, 0, base + count);
    collector->events.push_back(event);
  }
  // Handed on at once: the reader may play this buffer while the rest of the piece is made.
  collector->stream->Append(wav, static_cast<std::size_t>(count), collector->events);
  collector->delivered += count;
  if (*collector->observer) (*collector->observer)(collector->delivered);
  return 0;
}

// Where a voice goes in the list. The texts read are English, so the English voices
// come first, British (the voice new voice objects start with) then American; the rest keep
// espeak-ng's order. Only the installed voices decide it, so a position names the same voice
// from run to run.
int VoiceRank(const EngineVoice& voice) {
  if (voice.identifier == "gmw/en") return 0;
  if (voice.identifier == "gmw/en-US") return 1;
  if (voice.language == "en" || voice.language.starts_with("en-")) return 2;
  return 3;
}

}  // namespace

std::vector<EngineVoice> EspeakEngine::ListInstalledVoices() {
  std::vector<EngineVoice> voices;
  const espeak_VOICE** listed = espeak_ListVoices(nullptr);
  for (int i = 0; listed != nullptr && listed[i] != nullptr; ++i) {
    const espeak_VOICE* v = listed[i];
    EngineVoice voice;
    voice.name = v->name ? v->name : "";
    voice.identifier = v->identifier ? v->identifier : "";
    voice.language = (v->languages && v->languages[0]) ? v->languages + 1 : "";
    voice.gender = v->gender;
    voice.age = v->age;
    voices.push_back(std::move(voice));
  }
  std::stable_sort(voices.begin(), voices.end(), [](const EngineVoice& a, const EngineVoice& b) {
    return VoiceRank(a) < VoiceRank(b);
  });
  return voices;
}

EspeakEngine* EspeakEngine::Instance() {
  static EspeakEngine* const engine = [] {
    auto* started = new EspeakEngine();
    if (!started->Start()) {
      delete started;
      return static_cast<EspeakEngine*>(nullptr);
    }
    return started;
  }();
  return engine;
}

bool EspeakEngine::Start() {
  // DONT_EXIT: a missing data folder must be reported, not end the process.
  sampleRate_ =
      espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (sampleRate_ <= 0) return false;
  espeak_SetSynthCallback(OnSynth);
  // The list kept from an earlier run while the voice files are unchanged; listing them anew
  // opens every one.
  const char* dataFolder = nullptr;
  const char* version = espeak_Info(&dataFolder);
  const std::string stamp = VoiceFolderStamp(dataFolder ? dataFolder : "", version ? version : "");
  if (!ReadVoiceCache(VoiceCachePath(), stamp, voices_)) {
    voices_ = ListInstalledVoices();
    if (!voices_.empty()) WriteVoiceCache(VoiceCachePath(), stamp, voices_);
  }
  if (voices_.empty()) {
    espeak_Terminate();
    return false;
  }
  const auto british = std::find_if(voices_.begin(), voices_.end(),
                                    [](const EngineVoice& v) { return v.identifier == "gmw/en"; });
  defaultVoice_ = british == voices_.end() ? 0 : static_cast<int>(british - voices_.begin());
  thread_ = std::thread([this] { Run(); });
  return true;
}

EspeakEngine::~EspeakEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<SynthesisStream> EspeakEngine::Synthesize(std::string utf8,
                                                          SynthesisSettings settings, bool endPause,
                                                          bool urgent, CancelFlags cancelled) {
  Request request;
  request.utf8 = std::move(utf8);
  request.settings = std::move(settings);
  request.endPause = endPause;
  request.cancelled = std::move(cancelled);
  request.stream = std::make_shared<SynthesisStream>();
  auto stream = request.stream;
  {
    std::lock_guard lock(mutex_);
    (urgent ? urgent_ : normal_).push_back(std::move(request));
  }
  wake_.notify_one();
  return stream;
}

void EspeakEngine::SetBufferObserver(std::function<void(std::int64_t)> observer) {
  std::lock_guard lock(mutex_);
  bufferObserver_ = std::move(observer);
}

void EspeakEngine::Run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !urgent_.empty() || !normal_.empty(); });
      if (stopping_) {
        // Nobody waits for ever on a piece that will not be made.
        for (auto* queue : {&urgent_, &normal_}) {
          for (Request& left : *queue) left.stream->Finish(false);
        }
        return;
      }
      auto& queue = urgent_.empty() ? normal_ : urgent_;
      request = std::move(queue.front());
      queue.pop_front();
    }
    request.stream->Finish(Process(request));
  }
}

bool EspeakEngine::Process(Request& request) {
  if (AnySet(request.cancelled)) return false;
  if (request.settings.voiceIdentifier != currentVoice_) {
    if (espeak_SetVoiceByName(request.settings.voiceIdentifier.c_str()) != EE_OK) return false;
    currentVoice_ = request.settings.voiceIdentifier;
  }
  espeak_SetParameter(espeakRATE, request.settings.wordsPerMinute, 0);
  espeak_SetParameter(espeakVOLUME, request.settings.amplitude, 0);
  std::function<void(std::int64_t)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = bufferObserver_;
  }
  Collector collector{request.stream.get(), &request.cancelled, &observer, 0, {}};
  activeCollector = &collector;
  unsigned int flags = espeakCHARS_UTF8;
  if (request.endPause) flags |= espeakENDPAUSE;
  const espeak_ERROR error = espeak_Synth(request.utf8.c_str(), request.utf8.size() + 1, 0,
                                          POS_CHARACTER, 0, flags, nullptr, nullptr);
  activeCollector = nullptr;
  return error == EE_OK && !AnySet(request.cancelled);
}

}  // namespace quillorn
