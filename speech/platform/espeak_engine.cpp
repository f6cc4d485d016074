#include "speech/platform/espeak_engine.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "loader/dynamic_library.h"
#include "speech/platform/espeak_voice_cache.h"

namespace quillorn {
namespace {

// espeak-ng makes its speech at this rate; the engine says so before the library is opened.
constexpr int kEspeakSampleRate = 22050;

// libespeak-ng, opened when it is first needed: to synthesise the first piece, or to list the
// voices when the kept list does not match the voice files. With it come pcaudio, PulseAudio
// (espeak-ng connects to the sound server as it starts) and its data, which the window's first
// paint does not need.
struct EspeakCalls {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
  decltype(&espeak_Info) info = nullptr;
  decltype(&espeak_ListVoices) listVoices = nullptr;
  decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_SetParameter) setParameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;
  decltype(&espeak_Terminate) terminate = nullptr;
  std::string loadFailure;  // empty when every call above was found
};

const EspeakCalls& Espeak() {
  static const EspeakCalls calls = [] {
    EspeakCalls c;
    DynamicLibrary library("libespeak-ng.so.1");
    library.Bind(c.initialize, "espeak_Initialize");
    library.Bind(c.setSynthCallback, "espeak_SetSynthCallback");
    library.Bind(c.info, "espeak_Info");
    library.Bind(c.listVoices, "espeak_ListVoices");
    library.Bind(c.setVoiceByName, "espeak_SetVoiceByName");
    library.Bind(c.setParameter, "espeak_SetParameter");
    library.Bind(c.synth, "espeak_Synth");
    library.Bind(c.terminate, "espeak_Terminate");
    if (!library.ok()) c.loadFailure = "espeak-ng could not be loaded: " + library.error();
    return c;
  }();
  return calls;
}

// Whether the environment may send espeak-ng to a data folder other than the one it reported
// when the kept list was made (it looks at these before its own folder).
bool DataFolderMayDiffer() {
  if (std::getenv("ESPEAK_DATA_PATH") != nullptr) return true;
  const char* home = std::getenv("HOME");
  std::error_code error;
  return home != nullptr &&
         std::filesystem::is_directory(std::filesystem::path(home) / "espeak-ng-data", error);
}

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

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  Collector* collector = activeCollector;
  if (collector == nullptr) return 0;
  if (AnyCancelled(*collector->cancelled)) return 1;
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
  if (!Espeak().loadFailure.empty()) return voices;
  const espeak_VOICE** listed = Espeak().listVoices(nullptr);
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

std::string EspeakEngine::VoiceListStamp(const std::string& dataFolder) {
  return VoiceFolderStamp(dataFolder, QUILLORN_ESPEAK_VERSION);
}

bool EspeakEngine::Open() {
  if (opened_) return true;
  if (!Espeak().loadFailure.empty()) return false;
  // DONT_EXIT: a missing data folder must be reported, not end the process.
  const int rate =
      Espeak().initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return false;
  if (sampleRate_ != 0 && rate != sampleRate_) {  // the voices were promised at another rate
    Espeak().terminate();
    return false;
  }
  if (sampleRate_ == 0) sampleRate_ = rate;  // Start's, before any other thread reads it
  Espeak().setSynthCallback(OnSynth);
  opened_ = true;
  return true;
}

bool EspeakEngine::Start() {
  // The list kept from an earlier run while the voice files it was made from are unchanged:
  // then espeak-ng is not even loaded until the first piece. Listing the voices anew opens
  // every voice file.
  const std::string cachePath = VoiceCachePath();
  const std::string keptFolder = DataFolderMayDiffer() ? "" : CachedDataFolder(cachePath);
  if (!keptFolder.empty() && ReadVoiceCache(cachePath, VoiceListStamp(keptFolder), voices_)) {
    sampleRate_ = kEspeakSampleRate;
  } else {
    if (!Open()) return false;
    const char* dataFolder = nullptr;
    Espeak().info(&dataFolder);
    const std::string folder = dataFolder ? dataFolder : "";
    const std::string stamp = VoiceListStamp(folder);
    if (!ReadVoiceCache(cachePath, stamp, voices_)) {
      voices_ = ListInstalledVoices();
      if (!voices_.empty()) WriteVoiceCache(cachePath, stamp, voices_, folder);
    }
    if (voices_.empty()) {
      Espeak().terminate();
      return false;
    }
  }
  const auto british = std::find_if(voices_.begin(), voices_.end(),
                                    [](const EngineVoice& v) { return v.identifier == "gmw/en"; });
  defaultVoice_ = british == voices_.end() ? 0 : static_cast<int>(british - voices_.begin());
  queue_ = std::make_unique<SynthesisQueue>(
      [this](SynthesisRequest& request) { request.stream->Finish(Process(request)); });
  return true;
}

EspeakEngine::~EspeakEngine() {
  queue_.reset();  // its thread calls Process, which uses the rest
}

std::shared_ptr<SynthesisStream> EspeakEngine::Synthesize(std::string utf8,
                                                          SynthesisSettings settings, bool endPause,
                                                          bool urgent, CancelFlags cancelled) {
  return queue_->Add(std::move(utf8), std::move(settings), endPause, urgent, std::move(cancelled));
}

void EspeakEngine::SetBufferObserver(std::function<void(std::int64_t)> observer) {
  std::lock_guard lock(mutex_);
  bufferObserver_ = std::move(observer);
}

bool EspeakEngine::Process(SynthesisRequest& request) {
  if (AnyCancelled(request.cancelled)) return false;
  // On this thread, as every later call: espeak-ng's state is global.
  if (!Open()) return false;
  if (request.settings.voiceIdentifier != currentVoice_) {
    if (Espeak().setVoiceByName(request.settings.voiceIdentifier.c_str()) != EE_OK) return false;
    currentVoice_ = request.settings.voiceIdentifier;
  }
  Espeak().setParameter(espeakRATE, request.settings.wordsPerMinute, 0);
  Espeak().setParameter(espeakVOLUME, request.settings.amplitude, 0);
  std::function<void(std::int64_t)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = bufferObserver_;
  }
  Collector collector{request.stream.get(), &request.cancelled, &observer, 0, {}};
  activeCollector = &collector;
  unsigned int flags = espeakCHARS_UTF8;
  if (request.endPause) flags |= espeakENDPAUSE;
  const espeak_ERROR error = Espeak().synth(request.utf8.c_str(), request.utf8.size() + 1, 0,
                                            POS_CHARACTER, 0, flags, nullptr, nullptr);
  activeCollector = nullptr;
  return error == EE_OK && !AnyCancelled(request.cancelled);
}

}  // namespace quillorn
