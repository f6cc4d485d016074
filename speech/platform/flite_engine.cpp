#include "speech/platform/flite_engine.h"

#include <flite/flite.h>
#include <soxr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "loader/dynamic_library.h"

namespace quillorn {
namespace {

struct FliteVoiceEntry {
  const char* identifier;  // also the name of its library and of its register_ function
  const char* name;
  int gender;
};

// In list order: the statistical voices, whose speech is smoother, before the diphone ones.
constexpr FliteVoiceEntry kFliteVoices[] = {
    {"cmu_us_slt", "English (US, slt) \u2014 Flite", 2},
    {"cmu_us_rms", "English (US, rms) \u2014 Flite", 1},
    {"cmu_us_awb", "English (US, awb) \u2014 Flite", 1},
    {"cmu_us_kal16", "English (US, kal16) \u2014 Flite", 1},
    {"cmu_us_kal", "English (US, kal) \u2014 Flite", 1},
};

// Flite, opened on the engine thread when one of its voices first speaks: its libraries and
// the relocations of their tables cost the start-up time and several megabytes otherwise.
struct FliteCalls {
  decltype(&flite_init) init = nullptr;
  decltype(&flite_synth_text) synthText = nullptr;
  decltype(&feat_set_float) featSetFloat = nullptr;
  decltype(&utt_wave) uttWave = nullptr;
  decltype(&utt_relation) uttRelation = nullptr;
  decltype(&relation_head) relationHead = nullptr;
  decltype(&item_next) itemNext = nullptr;
  decltype(&item_prev) itemPrev = nullptr;
  decltype(&item_daughter) itemDaughter = nullptr;
  decltype(&item_as) itemAs = nullptr;
  decltype(&item_feat_float) itemFeatFloat = nullptr;
  decltype(&item_feat_string) itemFeatString = nullptr;
  decltype(&delete_utterance) deleteUtterance = nullptr;
  std::string loadFailure;  // empty when every call above was found
};

const FliteCalls& Flite() {
  static const FliteCalls calls = [] {
    FliteCalls c;
    DynamicLibrary library("libflite.so.1");
    library.Bind(c.init, "flite_init");
    library.Bind(c.synthText, "flite_synth_text");
    library.Bind(c.featSetFloat, "feat_set_float");
    library.Bind(c.uttWave, "utt_wave");
    library.Bind(c.uttRelation, "utt_relation");
    library.Bind(c.relationHead, "relation_head");
    library.Bind(c.itemNext, "item_next");
    library.Bind(c.itemPrev, "item_prev");
    library.Bind(c.itemDaughter, "item_daughter");
    library.Bind(c.itemAs, "item_as");
    library.Bind(c.itemFeatFloat, "item_feat_float");
    library.Bind(c.itemFeatString, "item_feat_string");
    library.Bind(c.deleteUtterance, "delete_utterance");
    if (library.ok()) {
      c.init();
    } else {
      c.loadFailure = "Flite could not be loaded: " + library.error();
    }
    return c;
  }();
  return calls;
}

// The voice's data, built by its library's register function; null when that cannot be had.
cst_voice* RegisterVoice(const FliteVoiceEntry& entry) {
  DynamicLibrary library(std::string("libflite_") + entry.identifier + ".so.1");
  cst_voice* (*registerVoice)(const char*) = nullptr;
  library.Bind(registerVoice, (std::string("register_") + entry.identifier).c_str());
  return registerVoice != nullptr ? registerVoice(nullptr) : nullptr;
}

// 1-based code point of byte `offset` of UTF-8 text.
int CodePointAt(std::string_view utf8, std::size_t offset) {
  return 1 + static_cast<int>(std::count_if(utf8.begin(), utf8.begin() + offset, [](char c) {
           return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
         }));
}

int CodePointCount(std::string_view utf8) { return CodePointAt(utf8, utf8.size()) - 1; }

// When the first word of a token that has sounds begins, in seconds; negative when none has
// (a token of symbols Flite does not say).
double TokenStart(const cst_item* token) {
  for (const cst_item* word = Flite().itemDaughter(token); word != nullptr;
       word = Flite().itemNext(word)) {
    const cst_item* structure = Flite().itemAs(word, "SylStructure");
    const cst_item* syllable = structure ? Flite().itemDaughter(structure) : nullptr;
    const cst_item* segment = syllable ? Flite().itemDaughter(syllable) : nullptr;
    if (segment == nullptr) continue;
    const cst_item* before = Flite().itemPrev(Flite().itemAs(segment, "Segment"));
    return before ? Flite().itemFeatFloat(before, "end") : 0.0;
  }
  return -1.0;
}

// `name` without the punctuation Flite leaves at a token's ends: what follows other
// punctuation, and quotes, dashes and the like of U+2010 to U+205F (UTF-8 E2 80 xx, E2 81 xx).
std::string_view WithoutMarks(std::string_view name) {
  const auto markAt = [&](std::size_t at) -> std::size_t {  // its length in bytes, 0 if none
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) return std::ispunct(byte) ? 1 : 0;
    return byte == 0xE2 && at + 2 < name.size() &&
                   (name[at + 1] == '\x80' || name[at + 1] == '\x81')
               ? 3
               : 0;
  };
  for (std::size_t n = 0; !name.empty() && (n = markAt(0)) > 0;) name.remove_prefix(n);
  for (;;) {
    if (name.empty()) break;
    if (std::ispunct(static_cast<unsigned char>(name.back()))) {
      name.remove_suffix(1);
    } else if (name.size() >= 3 && markAt(name.size() - 3) == 3) {
      name.remove_suffix(3);
    } else {
      break;
    }
  }
  return name;
}

// Word events from the utterance's tokens: each token said is one word of the text, found in
// it after the token before; it starts when its first segment does.
std::vector<EngineEvent> WordEvents(cst_utterance* utterance, std::string_view utf8,
                                    double samplesPerSecond) {
  std::vector<EngineEvent> events;
  std::size_t cursor = 0;
  for (const cst_item* token = Flite().relationHead(Flite().uttRelation(utterance, "Token"));
       token != nullptr; token = Flite().itemNext(token)) {
    const std::string_view name = WithoutMarks(Flite().itemFeatString(token, "name"));
    if (name.empty()) continue;
    const std::size_t at = utf8.find(name, cursor);
    if (at == std::string_view::npos) continue;
    cursor = at + name.size();
    const double start = TokenStart(token);
    if (start < 0) continue;
    EngineEvent event;
    event.kind = EngineEvent::kWord;
    event.textPosition = CodePointAt(utf8, at);
    event.length = CodePointCount(name);
    event.sample = std::llround(start * samplesPerSecond);
    events.push_back(event);
  }
  return events;
}

// Flite's samples at `rate`, resampled to the engine's rate and scaled by `amplitude` percent.
std::vector<std::int16_t> Resampled(const cst_wave* wave, int amplitude) {
  const std::size_t count = static_cast<std::size_t>(cst_wave_num_samples(wave));
  const int rate = wave->sample_rate;
  std::vector<float> input(count);
  const float gain = static_cast<float>(std::clamp(amplitude, 0, 100)) / (100.0f * 32768.0f);
  for (std::size_t i = 0; i < count; ++i) input[i] = static_cast<float>(wave->samples[i]) * gain;
  std::vector<float> output(static_cast<std::size_t>(std::ceil(static_cast<double>(count) *
                                                               FliteEngine::kSampleRate / rate)) +
                            16);
  std::size_t written = 0;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  if (soxr_oneshot(rate, FliteEngine::kSampleRate, 1, input.data(), count, nullptr, output.data(),
                   output.size(), &written, nullptr, &quality, nullptr) != nullptr) {
    return {};
  }
  std::vector<std::int16_t> samples(written);
  for (std::size_t i = 0; i < written; ++i) {
    samples[i] =
        static_cast<std::int16_t>(std::lround(std::clamp(output[i], -1.0f, 1.0f) * 32767.0f));
  }
  return samples;
}

}  // namespace

FliteEngine* FliteEngine::Instance() {
  static FliteEngine* const engine = [] {
    auto* started = new FliteEngine();
    if (!started->Start()) {
      delete started;
      return static_cast<FliteEngine*>(nullptr);
    }
    return started;
  }();
  return engine;
}

bool FliteEngine::Start() {
  // The voices are listed from the table; each is registered (its data built) on the engine
  // thread when it first speaks, so listing them costs the start-up neither time nor memory.
  for (const FliteVoiceEntry& entry : kFliteVoices) {
    EngineVoice voice;
    voice.name = entry.name;
    voice.identifier = entry.identifier;
    voice.language = "en-us";
    voice.gender = entry.gender;
    voice.engine = "flite";
    voice.vendor = "Flite";
    voices_.push_back(std::move(voice));
    handles_.push_back(nullptr);
  }
  if (voices_.empty()) return false;
  queue_ = std::make_unique<SynthesisQueue>([this](SynthesisRequest& request) {
    // Flite makes an utterance whole: the piece reaches its stream in one part.
    SynthesisResult result = Process(request);
    request.stream->Append(result.samples.data(), result.samples.size(), result.events);
    request.stream->Finish(result.ok);
  });
  return true;
}

FliteEngine::~FliteEngine() {
  queue_.reset();  // its thread calls Process, which uses the rest
}

std::shared_ptr<SynthesisStream> FliteEngine::Synthesize(std::string utf8,
                                                         SynthesisSettings settings, bool,
                                                         bool urgent, CancelFlags cancelled) {
  return queue_->Add(std::move(utf8), std::move(settings), false, urgent, std::move(cancelled));
}

SynthesisResult FliteEngine::Process(const SynthesisRequest& request) {
  SynthesisResult result;
  if (AnyCancelled(request.cancelled)) return result;
  const auto found = std::find_if(voices_.begin(), voices_.end(), [&](const EngineVoice& v) {
    return v.identifier == request.settings.voiceIdentifier;
  });
  if (found == voices_.end()) return result;
  const auto index = static_cast<std::size_t>(found - voices_.begin());
  if (!Flite().loadFailure.empty()) return result;
  if (handles_[index] == nullptr) handles_[index] = RegisterVoice(kFliteVoices[index]);
  auto* voice = static_cast<cst_voice*>(handles_[index]);
  if (voice == nullptr) return result;
  // The same speed scale as espeak-ng's: 175 words a minute is Flite's own pace.
  const float stretch = 175.0f / static_cast<float>(std::max(1, request.settings.wordsPerMinute));
  Flite().featSetFloat(voice->features, "duration_stretch", stretch);
  cst_utterance* utterance = Flite().synthText(request.utf8.c_str(), voice);
  if (utterance == nullptr) return result;
  const cst_wave* wave = Flite().uttWave(utterance);
  if (wave != nullptr && wave->sample_rate > 0) {
    result.samples = Resampled(wave, request.settings.amplitude);
    result.events = WordEvents(utterance, request.utf8, kSampleRate);
    result.ok = !AnyCancelled(request.cancelled) &&
                (cst_wave_num_samples(wave) == 0 || !result.samples.empty());
  }
  Flite().deleteUtterance(utterance);
  return result;
}

}  // namespace quillorn
