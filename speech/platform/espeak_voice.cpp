#include "speech/platform/espeak_voice.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "speech/platform/token_attributes.h"
#include "speech/platform/word_alignment.h"
#include "speech/platform/worker_pool.h"
#include "text/codepage.h"
#include "text/operations.h"

namespace quillorn {
namespace {

constexpr std::size_t kBlockFrames = 441;  // 20 ms at 22,050 Hz
// Heard speech whose settings change goes on from the next word when that word begins within
// this much speech, else from the word being heard.
constexpr double kSeamlessSeconds = 0.5;

}  // namespace

Text EspeakToken::Id() const { return voice_.engine + "/" + voice_.identifier; }

Text EspeakToken::Description(int) const { return Utf8ToGbk(voice_.name); }

Text EspeakToken::Attribute(std::string_view name) const {
  const Text key = LowerCase(name);
  if (key == "name") return Utf8ToGbk(voice_.name);
  if (key == "language") return voice_.language;
  if (key == "gender") return voice_.gender == 1 ? "Male" : voice_.gender == 2 ? "Female" : "";
  if (key == "age") return voice_.age == 0 ? "" : DecimalText(voice_.age);
  if (key == "vendor") return Text(voice_.vendor);
  return Text();
}

ObjectRef EspeakToken::CreateInstance(const ObjectRef&, int) const {
  auto voice = QueuedVoice::Make<EspeakVoice>(*engine_);
  voice->SetVoice(std::make_shared<EspeakToken>(*engine_, index_, voice_));
  return voice;
}

bool EspeakToken::MatchesAttributes(std::string_view attributes) const {
  return MatchesTokenAttributes(*this, attributes);
}

Text AudioOutputToken::Id() const { return "quillorn/audio-output/default"; }

Text AudioOutputToken::Description(int) const {
  return SoundServerReachable() ? "Sound server" : "Silent output";
}

Text AudioOutputToken::Attribute(std::string_view name) const {
  const Text key = LowerCase(name);
  if (key == "name") return Description();
  if (key == "vendor") return "Quillorn";
  return Text();
}

bool AudioOutputToken::MatchesAttributes(std::string_view attributes) const {
  return MatchesTokenAttributes(*this, attributes);
}

TokenRef TokenList::Item(int index) const {
  if (index < 0 || index >= static_cast<int>(tokens_.size())) return nullptr;
  return tokens_[static_cast<std::size_t>(index)];
}

TokenCollectionRef EspeakVoiceTokens(SynthesisEngine& engine, std::string_view required,
                                     std::string_view optional) {
  std::vector<TokenRef> preferred, others;
  const auto& voices = engine.Voices();
  for (std::size_t i = 0; i < voices.size(); ++i) {
    auto token = std::make_shared<EspeakToken>(engine, static_cast<int>(i), voices[i]);
    if (!token->MatchesAttributes(required)) continue;
    const bool first = !optional.empty() && token->MatchesAttributes(optional);
    (first ? preferred : others).push_back(std::move(token));
  }
  preferred.insert(preferred.end(), others.begin(), others.end());
  return std::make_shared<TokenList>(std::move(preferred));
}

int WordsPerMinuteOfRate(int rate) {
  const double wpm = 175.0 * std::pow(3.0, rate / 10.0);
  return std::max(80, static_cast<int>(std::lround(wpm)));
}

EspeakVoice::EspeakVoice(SynthesisEngine& engine)
    : engine_(engine), voiceIndex_(engine.DefaultVoice()) {}

EspeakVoice::~EspeakVoice() { StopVoiceThread(); }

TokenCollectionRef EspeakVoice::GetVoices(std::string_view required, std::string_view optional) {
  return EspeakVoiceTokens(engine_, required, optional);
}

TokenCollectionRef EspeakVoice::GetAudioOutputs(std::string_view required,
                                                std::string_view optional) {
  auto token = std::make_shared<AudioOutputToken>();
  std::vector<TokenRef> tokens;
  if (token->MatchesAttributes(required)) tokens.push_back(token);
  (void)optional;
  return std::make_shared<TokenList>(std::move(tokens));
}

TokenRef EspeakVoice::GetVoice() const {
  std::lock_guard lock(mutex_);
  const auto& voices = engine_.Voices();
  return std::make_shared<EspeakToken>(engine_, voiceIndex_,
                                       voices[static_cast<std::size_t>(voiceIndex_)]);
}

bool EspeakVoice::SetVoice(const TokenRef& token) {
  const auto* espeakToken = dynamic_cast<const EspeakToken*>(token.get());
  if (espeakToken == nullptr || espeakToken->Engine() != &engine_ || espeakToken->Index() < 0 ||
      espeakToken->Index() >= static_cast<int>(engine_.Voices().size())) {
    return false;
  }
  std::lock_guard lock(mutex_);
  if (espeakToken->Index() != std::exchange(voiceIndex_, espeakToken->Index())) {
    ++settingsChanges_;
  }
  return true;
}

TokenRef EspeakVoice::GetAudioOutput() const { return std::make_shared<AudioOutputToken>(); }

bool EspeakVoice::SetAudioOutput(const TokenRef& output) {
  return dynamic_cast<const AudioOutputToken*>(output.get()) != nullptr;
}

bool EspeakVoice::AcceptsStream(const FileStreamRef& stream) const {
  return std::dynamic_pointer_cast<WavFileStream>(stream) != nullptr;
}

std::chrono::steady_clock::time_point EspeakVoice::FirstSampleTime() const {
  std::lock_guard lock(mutex_);
  return firstSample_;
}

SynthesisSettings EspeakVoice::CurrentSettings() const {
  std::lock_guard lock(mutex_);
  SynthesisSettings settings;
  settings.voiceIdentifier = engine_.Voices()[static_cast<std::size_t>(voiceIndex_)].identifier;
  settings.wordsPerMinute = WordsPerMinuteOfRate(rate_);
  settings.amplitude = volume_;
  return settings;
}

TokenRef EspeakVoice::TokenOfVoice(std::string_view identifier) const {
  const auto& voices = engine_.Voices();
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (voices[i].identifier == identifier) {
      return std::make_shared<EspeakToken>(engine_, static_cast<int>(i), voices[i]);
    }
  }
  return nullptr;
}

void EspeakVoice::Deliver(std::deque<TimedEvent>& events, std::int64_t playedFrames,
                          TimedEvent* lastWord) {
  // An event is due once the first sample behind it is heard.
  while (!events.empty() && events.front().frame < playedFrames) {
    const std::int64_t written = sound_ ? sound_->WrittenFrames() : 0;
    if (lastWord != nullptr && events.front().event.number == kEventWord) {
      *lastWord = events.front();
    }
    Raise(events.front().event);
    events.pop_front();
    // A handler that spoke a text of its own put that sound before the part of this text not
    // yet written.
    if (const std::int64_t inserted = sound_ ? sound_->WrittenFrames() - written : 0;
        inserted > 0) {
      for (TimedEvent& later : events) {
        if (later.frame >= written) later.frame += inserted;
      }
    }
  }
}

void EspeakVoice::SpeakItem(Item& item, const DropFlag& drop) {
  const auto file = std::static_pointer_cast<WavFileStream>(item.file);
  const bool toFile = file != nullptr;
  const int rate = engine_.SampleRate();
  // Each reading tries the sound server again when the last one had to go without it; not a
  // text spoken inside another's handler, which keeps the output that text is using.
  const bool nested = nesting_++ > 0;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{nesting_};
  if (!toFile && (!sound_ || (!nested && !sound_->IsSoundServer()))) {
    sound_ = OpenSoundOutput(rate);
  }
  const std::int64_t itemStartFrame = toFile ? 0 : sound_->WrittenFrames();
  const auto streamPosition = [&](std::int64_t frame) -> std::int64_t {
    if (toFile) return frame;  // files: positions are given in bytes directly
    return (frame - itemStartFrame) * 2;
  };
  const auto& chunks = item.script.chunks;
  // A long export is synthesised by worker processes, one per core, while this thread writes
  // their pieces in order; when they cannot be started it is synthesised here.
  std::unique_ptr<WorkerPool> workers;
  if (toFile) {
    const ExportWorkerPlan plan = CurrentExportWorkerPlan();
    if (plan.workers > 1 && chunks.size() >= plan.minimumPieces) {
      std::string error;
      workers = WorkerPool::Start(engine_, plan.workers, plan.program, error);
    }
  }
  SynthesisEngine& synthesis = workers ? *workers : engine_;
  const std::int64_t startPosition = toFile ? file->Position() : 0;
  // Read before any piece takes the settings, so that no later change goes unnoticed.
  int changesSeen = SettingsChanges();
  Raise(MakeEvent(kEventStreamStart, item.stream, startPosition));

  // A part of the speech: a piece of the text, or the rest of one from a word on, synthesised
  // with one set of settings. Heard parts are played as their samples come from the engine.
  struct Part {
    SpeechChunk chunk;
    SynthesisSettings settings;
    std::shared_ptr<SynthesisStream> stream;
    std::shared_ptr<std::atomic<bool>> stale;  // set when it is no longer wanted
    SynthesisResult result;                    // what has come of it so far
    bool complete = false;                     // its synthesis has ended and all of it is here
    std::size_t eventsScheduled = 0;           // of result.events, those in `pending`
    std::int64_t base = 0;    // where its sample 0 is written (frames, or bytes of the file)
    std::string voiceBefore;  // of the speech before it; another one raises a voice change event
    int number = 0;           // of its events in `pending`
  };
  const auto ask = [&](SpeechChunk chunk) {
    Part part;
    part.chunk = std::move(chunk);
    part.settings = CurrentSettings();
    part.stale = std::make_shared<std::atomic<bool>>(false);
    part.stream = synthesis.Synthesize(part.chunk.utf8, part.settings, part.chunk.endsSentence,
                                       !toFile, {drop, part.stale});
    return part;
  };

  std::deque<TimedEvent> pending;
  WordAligner aligner(item.script.Units(), item.script.sentences);
  int parts = 0;
  const double bytesPerSample = toFile ? static_cast<double>(file->BytesPerSecond()) / rate : 1.0;
  const auto add = [&](const Part& part, std::int64_t sample, int number,
                       std::vector<int> rest = {}, TextSpan word = {}) {
    const std::int64_t frame =
        part.base + static_cast<std::int64_t>(static_cast<double>(sample) * bytesPerSample);
    pending.push_back({frame, MakeEvent(number, item.stream, streamPosition(frame), rest),
                       part.number, sample, word});
    return &pending.back().event;
  };
  // Schedules the word events of a part that came since the last call.
  const auto schedule = [&](Part& part) {
    const SpeechChunk& chunk = part.chunk;
    // Whole words of the text, never going back, except where a skip moved the reading or the
    // speech goes on from a word again.
    const TextSpan piece{chunk.unitOffsets.front(),
                         chunk.unitOffsets.back() - chunk.unitOffsets.front()};
    const std::size_t before = pending.size();
    for (; part.eventsScheduled < part.result.events.size(); ++part.eventsScheduled) {
      const EngineEvent& e = part.result.events[part.eventsScheduled];
      if (e.kind != EngineEvent::kWord) continue;
      const std::optional<TextSpan> word =
          aligner.Align(chunk.SpanOf(e.textPosition, e.length), piece);
      if (word) add(part, e.sample, kEventWord, {word->position, word->length}, *word);
    }
    if (pending.size() != before) {
      std::stable_sort(pending.begin(), pending.end(),
                       [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    }
  };
  // Takes what the engine has made of a part since the last call, waiting up to `timeout` when
  // nothing has come, and schedules its events.
  const auto pull = [&](Part& part, std::chrono::milliseconds timeout) {
    if (part.complete) return;
    part.complete = part.stream->Take(part.result, timeout);
    if (part.number != 0) schedule(part);  // a part not begun schedules its events as it begins
  };
  // Waits for the whole of a part (or the drop of the text).
  const auto complete = [&](Part& part) {
    while (!part.complete && !drop->load()) {
      part.complete = part.stream->TakeWhole(part.result, std::chrono::milliseconds(20));
    }
    if (part.number != 0) schedule(part);
  };
  // Begins a part from the end of what is written: its first samples (a file's part: all of
  // them) and its events so far.
  const auto begin = [&](Part& part, std::string voiceBefore) {
    if (toFile) {
      complete(part);
    } else {
      while (!part.complete && part.result.samples.empty() && !drop->load()) {
        pull(part, std::chrono::milliseconds(20));
      }
    }
    if (drop->load()) return false;
    part.number = ++parts;
    part.voiceBefore = std::move(voiceBefore);
    part.base = toFile ? file->Position() : sound_->WrittenFrames();
    const SpeechChunk& chunk = part.chunk;
    if (!part.voiceBefore.empty() && part.voiceBefore != part.settings.voiceIdentifier) {
      add(part, 0, kEventVoiceChange)
          ->arguments.emplace_back(ObjectRef(TokenOfVoice(part.settings.voiceIdentifier)));
    }
    if (chunk.startsSentence) {
      const TextSpan sentence = item.script.sentences[static_cast<std::size_t>(chunk.sentence)];
      add(part, 0, kEventSentence, {sentence.position, sentence.length});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    schedule(part);
    return true;
  };

  std::size_t k = 0;
  std::size_t alignedUpTo = 0;  // the piece whose words are aligned next, when read in order
  // Pieces asked of the engine ahead of the one being played or written, so that the engine
  // never waits for the sound output or the file; workers get a few each, so that none waits
  // while the piece in order is still being made by another.
  const std::size_t lookAhead = workers ? 4 * static_cast<std::size_t>(workers->WorkerCount()) : 2;
  std::deque<Part> ahead;
  std::size_t requested = 0;  // index of the next piece to ask for
  const auto request = [&] {
    while (requested < chunks.size() && requested < k + lookAhead) {
      ahead.push_back(ask(chunks[requested++]));
    }
  };
  // Pieces asked for that are not wanted any more: the engine passes over them.
  const auto dropAhead = [&](std::size_t from) {
    for (Part& part : ahead) part.stale->store(true);
    ahead.clear();
    requested = from;
  };
  std::string voiceBefore;  // the voice of the last part begun
  bool firstSample = true;
  while (k < chunks.size() && !drop->load()) {
    request();
    Part part = std::move(ahead.front());
    ahead.pop_front();
    if (k != alignedUpTo) aligner.Restart();
    alignedUpTo = k + 1;
    if (!begin(part, voiceBefore)) break;
    voiceBefore = part.settings.voiceIdentifier;

    if (toFile) {
      // A piece that could not be made fails the export: the file would lack its speech.
      if (!part.result.ok) {
        file->FailSpeech(part.result.failure.empty() ? "语音引擎未能合成这一段文字"
                                                     : part.result.failure);
        break;
      }
      // Following the synthesis: the events of a piece, then its sound.
      Deliver(pending, INT64_MAX);
      if (!file->WriteSpeech(part.result.samples, rate)) break;
      ++k;
      continue;
    }

    std::size_t offset = 0;  // samples of the part written
    // The part that goes on from sample `cut` of this one, after a change of settings.
    std::optional<Part> rest;
    std::size_t cut = 0;
    std::string restVoiceBefore;
    TimedEvent lastWord;  // the last word event raised
    const auto takeOver = [&] {
      std::erase_if(pending, [&](const TimedEvent& e) {
        return e.part == part.number && e.sample >= static_cast<std::int64_t>(cut);
      });
      aligner.Restart();
      Part next = std::move(*rest);
      rest.reset();
      if (!begin(next, restVoiceBefore)) return false;
      voiceBefore = next.settings.voiceIdentifier;
      part = std::move(next);
      offset = 0;
      return true;
    };
    // Settings changed while this part is heard: the rest of it is asked for anew.
    const auto follow = [&](const SynthesisSettings& now) {
      if (now == (rest ? rest->settings : part.settings)) return;
      // Where the rest goes on is worked out from the whole part and its words.
      complete(part);
      if (rest) rest->stale->store(true);
      rest.reset();
      dropAhead(k + 1);
      // Back to the settings of the part being heard, it simply goes on.
      if (now != part.settings) {
        // The next word not yet written, or the part's end; its start, when nothing is written.
        std::size_t at = part.result.samples.size();
        int from = -1;  // text offset the rest starts from; -1: nothing is left to say
        if (offset == 0) {
          at = 0;
          from = part.chunk.unitOffsets.front();
        } else {
          for (const TimedEvent& e : pending) {
            if (e.part == part.number && e.event.number == kEventWord &&
                e.sample >= static_cast<std::int64_t>(offset)) {
              at = static_cast<std::size_t>(e.sample);
              from = e.word.position;
              break;
            }
          }
        }
        if (at - offset <= static_cast<std::size_t>(kSeamlessSeconds * rate)) {
          // This part is heard up to there, and the rest follows it without a break.
          if (from >= 0) {
            cut = at;
            rest = ask(part.chunk.From(from));
            rest->chunk.startsSentence = at == 0 && part.chunk.startsSentence;
            restVoiceBefore = at == 0 ? part.voiceBefore : part.settings.voiceIdentifier;
          }
        } else {
          // Too far: the word being heard is said again (the part's start when none is).
          cut = 0;
          from = part.chunk.unitOffsets.front();
          if (lastWord.part == part.number) {
            cut = static_cast<std::size_t>(lastWord.sample);
            from = lastWord.word.position;
          }
          // Events not raised yet are raised again by the rest.
          bool sentenceAgain = false, voiceChangeAgain = false;
          std::erase_if(pending, [&](const TimedEvent& e) {
            if (e.part != part.number || e.sample < static_cast<std::int64_t>(cut)) return false;
            sentenceAgain |= e.event.number == kEventSentence;
            voiceChangeAgain |= e.event.number == kEventVoiceChange;
            return true;
          });
          // The sound written before is dropped; its events are raised, in order.
          Deliver(pending, INT64_MAX, &lastWord);
          sound_->Flush();
          rest = ask(part.chunk.From(from));
          rest->chunk.startsSentence = sentenceAgain;
          restVoiceBefore = voiceChangeAgain ? part.voiceBefore : part.settings.voiceIdentifier;
          cut = offset;  // at once
        }
      }
      request();
    };
    bool skipped = false;
    for (;;) {
      if (!WaitWhilePaused(drop)) break;
      if (const int target = TakeSkipRequest(); target >= 0) {
        skipped = true;
        std::size_t to = 0;
        while (to < chunks.size() && chunks.SentenceOf(to) < target) ++to;
        k = to;
        break;
      }
      if (const int changes = SettingsChanges(); changes != changesSeen) {
        changesSeen = changes;
        follow(CurrentSettings());
      }
      if (rest && offset >= cut) {
        if (!takeOver()) break;
        continue;
      }
      pull(part, std::chrono::milliseconds(0));
      if (!rest && offset >= part.result.samples.size() && !part.complete) {
        // Ahead of the engine: wait for its next buffer, raising the events the sound passes.
        pull(part, std::chrono::milliseconds(20));
        Deliver(pending, sound_->PlayedFrames(), &lastWord);
        continue;
      }
      const std::size_t end = rest ? cut : part.result.samples.size();
      if (offset >= end) break;
      const std::size_t count = std::min(kBlockFrames, end - offset);
      if (firstSample) {
        firstSample = false;
        std::lock_guard lock(mutex_);
        firstSample_ = std::chrono::steady_clock::now();
      }
      if (!sound_->Write(part.result.samples.data() + offset, count)) {
        // The sound server went away: go on silently, at the same pace and frame count.
        sound_ = OpenSilentOutput(rate, sound_->WrittenFrames());
        sound_->Write(part.result.samples.data() + offset, count);
      }
      offset += count;
      Deliver(pending, sound_->PlayedFrames(), &lastWord);
      // A handler's own speech may have gone in before the rest of this part.
      part.base = sound_->WrittenFrames() - static_cast<std::int64_t>(offset);
    }
    if (rest) rest->stale->store(true);
    if (!part.complete) part.stale->store(true);  // left early: the engine need not finish it
    if (skipped) {
      sound_->Flush();
      pending.clear();
      dropAhead(k);
      continue;
    }
    if (drop->load()) break;
    ++k;
  }

  if (drop->load()) {
    if (!toFile) sound_->Flush();
    pending.clear();
  } else if (!toFile) {
    // Let the sound run out, raising the events it passes.
    while (sound_->PlayedFrames() < sound_->WrittenFrames() && !drop->load()) {
      Deliver(pending, sound_->PlayedFrames());
      SleepFor(std::chrono::milliseconds(5), drop, /*wakeOnSkip=*/false);
    }
    if (drop->load()) sound_->Flush();
  }
  Deliver(pending, INT64_MAX);
  const std::int64_t endPosition =
      toFile ? file->Position() : streamPosition(sound_->WrittenFrames());
  Raise(MakeEvent(kEventStreamEnd, item.stream, endPosition));
}

}  // namespace quillorn
