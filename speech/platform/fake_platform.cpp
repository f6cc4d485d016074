/*
 * Provides a speech platform that makes no sound. Its voices walk through each sentence and word
 * of a queued item and raise stream, sentence, word and voice-change events, while its file
 * streams collect bytes in memory. Each FakeVoice registers itself through VoiceMade and
 * VoiceGone, so the platform's destructor can wait for voices that are freed on other threads.
 * Speaking into a FakeFileStream appends kBytesPerWord bytes per word and takes no time; without a
 * file, each word sleeps for the platform's word duration scaled by the rate. A stream hands its
 * bytes to the platform's file map only on Close, after an Open for writing.
 */
#include "speech/platform/fake_platform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "speech/platform/plain_audio_format.h"
#include "speech/platform/queued_voice.h"
#include "speech/platform/speech_script.h"
#include "speech/platform/token_attributes.h"
#include "text/operations.h"

namespace quillorn {
namespace {

// Event positions advance by this much per word: the first word is reported at 0, the second at
// 100, the third at 200.
constexpr std::size_t kBytesPerWord = 100;  // what a fake file stream gets for each word

class FakeToken : public Token {
 public:
  FakeToken(int index, Text name) : index_(index), name_(std::move(name)) {}
  int Index() const { return index_; }
  // Index 2 gives the id "fake/2"; it reflects the position in the platform's name list, not the
  // name.
  Text Id() const override { return "fake/" + DecimalText(index_); }
  ObjectRef Category() const override { return nullptr; }
  Text Description(int) const override { return name_; }
  Text Attribute(std::string_view name) const override {
    // The key is lowercased, so "Name" and "NAME" both yield the description; any other key yields
    // an empty Text.
    const Text key = LowerCase(name);
    if (key == "name") return name_;
    if (key == "vendor") return "Quillorn";
    return Text();
  }
  ObjectRef CreateInstance(const ObjectRef&, int) const override { return nullptr; }
  bool MatchesAttributes(std::string_view attributes) const override {
    return MatchesTokenAttributes(*this, attributes);
  }

 private:
  int index_;
  Text name_;
};

class FakeTokens : public TokenCollection {
 public:
  explicit FakeTokens(std::vector<TokenRef> tokens) : tokens_(std::move(tokens)) {}
  double Count() const override { return static_cast<double>(tokens_.size()); }
  TokenRef Item(int index) const override {
    // An out-of-range index gives nullptr instead of failing.
    if (index < 0 || index >= static_cast<int>(tokens_.size())) return nullptr;
    return tokens_[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<TokenRef> tokens_;
};

class FakeFileStream : public FileStream {
 public:
  explicit FakeFileStream(FakeSpeechPlatform& platform) : platform_(platform) {}
  AudioFormatRef Format() const override {
    std::lock_guard lock(mutex_);
    return format_;
  }
  bool SetFormat(const AudioFormatRef& format) override {
    if (!format) return false;
    std::lock_guard lock(mutex_);
    format_ = format;
    return true;
  }
  double Read(AnyValue&, int) override { return 0; }
  double Write(const AnyValue& buffer) override {
    const auto* bytes = std::get_if<ByteArray>(&buffer);
    std::lock_guard lock(mutex_);
    // Only ByteArray buffers written to an open, unfailed stream are kept; anything else reports 0
    // bytes written.
    if (!open_ || failed_ || bytes == nullptr) return 0;
    data_.insert(data_.end(), bytes->begin(), bytes->end());
    return static_cast<double>(bytes->size());
  }
  AnyValue Seek(const AnyValue&, int) override {
    std::lock_guard lock(mutex_);
    // Whatever it is asked, the stream reports its current length, the position after the last
    // byte.
    return static_cast<std::int64_t>(data_.size());
  }
  void Open(std::string_view path, int mode, bool) override {
    std::lock_guard lock(mutex_);
    path_.assign(path);
    data_.clear();
    // Only kStreamCreateForWrite opens the stream; any other mode leaves it closed and failed. A
    // path starting with "/unwritable/" is marked failed, so Write and AddWord drop bytes and
    // Close stores nothing. The data is cleared, so a reopened stream starts empty.
    open_ = mode == kStreamCreateForWrite;
    failed_ = !open_ || path_.starts_with("/unwritable/");
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    // Storing happens only here, and only for a stream that was opened for writing and never
    // failed; a refused store marks the stream failed.
    if (open_ && !failed_ && !platform_.StoreFile(path_, data_)) failed_ = true;
    open_ = false;
  }
  void Discard() override {
    std::lock_guard lock(mutex_);
    // Closes without storing, so the platform's files stay as they were.
    open_ = false;
  }
  bool Failed() const override {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  // The fake voice's speech: some bytes per word.
  std::int64_t AddWord() {
    std::lock_guard lock(mutex_);
    if (open_ && !failed_) data_.insert(data_.end(), kBytesPerWord, 0xFF);
    // The length is returned even when nothing was added, so on a failed stream every later word
    // is reported at the same position.
    return static_cast<std::int64_t>(data_.size());
  }

 private:
  FakeSpeechPlatform& platform_;
  mutable std::mutex mutex_;
  AudioFormatRef format_;
  std::string path_;
  ByteArray data_;
  bool open_ = false;
  bool failed_ = false;
};

class FakeVoice : public QueuedVoice {
 public:
  explicit FakeVoice(FakeSpeechPlatform& platform) : platform_(platform) { platform_.VoiceMade(); }
  ~FakeVoice() override {
    // The voice thread is stopped before the count drops, because once it reaches 0 the platform
    // may already be gone.
    StopVoiceThread();
    platform_.VoiceGone();
  }

  TokenCollectionRef GetVoices(std::string_view required, std::string_view) override {
    std::vector<TokenRef> tokens;
    for (std::size_t i = 0; i < platform_.VoiceNames().size(); ++i) {
      auto token = std::make_shared<FakeToken>(static_cast<int>(i), platform_.VoiceNames()[i]);
      // Each name becomes a token carrying its index; only tokens matching the required attributes
      // are returned.
      if (token->MatchesAttributes(required)) tokens.push_back(token);
    }
    return std::make_shared<FakeTokens>(std::move(tokens));
  }
  TokenCollectionRef GetAudioOutputs(std::string_view, std::string_view) override {
    return std::make_shared<FakeTokens>(std::vector<TokenRef>{});
  }
  TokenRef GetVoice() const override {
    std::lock_guard lock(mutex_);
    return std::make_shared<FakeToken>(voice_,
                                       platform_.VoiceNames()[static_cast<std::size_t>(voice_)]);
  }
  bool SetVoice(const TokenRef& token) override {
    const auto* fake = dynamic_cast<const FakeToken*>(token.get());
    if (fake == nullptr) return false;
    std::lock_guard lock(mutex_);
    // std::exchange returns the old index, so settingsChanges_ counts only a real change; choosing
    // the current voice again still returns true.
    if (fake->Index() != std::exchange(voice_, fake->Index())) ++settingsChanges_;
    return true;
  }
  TokenRef GetAudioOutput() const override { return nullptr; }
  bool SetAudioOutput(const TokenRef&) override { return false; }

 private:
  bool AcceptsStream(const FileStreamRef& stream) const override {
    return std::dynamic_pointer_cast<FakeFileStream>(stream) != nullptr;
  }

  // Each word is reported, then takes the word duration when heard (no time in a file). A
  // change of voice is raised before the next word, which the new voice says.
  void SpeakItem(Item& item, const DropFlag& drop) override {
    // AcceptsStream admits only FakeFileStream, which makes this cast hold; the file is null when
    // the speech is meant to be heard.
    const auto file = std::static_pointer_cast<FakeFileStream>(item.file);
    const SpeechScript& script = item.script;
    std::int64_t position = 0;
    int voice = CurrentVoice();
    Raise(MakeEvent(kEventStreamStart, item.stream, position));
    std::size_t s = 0;
    while (s < script.sentences.size()) {
      const TextSpan sentence = script.sentences[s];
      Raise(MakeEvent(kEventSentence, item.stream, position, {sentence.position, sentence.length}));
      // By default the next sentence follows; a skip request replaces it with the target
      // sentence's index and ends this sentence's words.
      std::size_t next = s + 1;
      // The words the espeak-ng voice reports too: those of FindWords.
      for (const TextSpan& word : WordsOf(script.Units(), sentence)) {
        if (const int now = CurrentVoice(); now != voice) {
          voice = now;
          VoiceEvent change = MakeEvent(kEventVoiceChange, item.stream, position);
          change.arguments.emplace_back(ObjectRef(GetVoice()));
          Raise(change);
        }
        Raise(MakeEvent(kEventWord, item.stream, position, {word.position, word.length}));
        // With a file, the position becomes the file's length after the word's bytes; without one,
        // it steps by kBytesPerWord.
        position = file ? file->AddWord() : position + static_cast<std::int64_t>(kBytesPerWord);
        // The word is heard, then a pause holds the voice before the next one begins.
        if ((!file && !HearWord(drop)) || !WaitWhilePaused(drop)) return;
        // A negative value means no skip is pending.
        if (const int target = TakeSkipRequest(); target >= 0) {
          next = static_cast<std::size_t>(target);
          break;
        }
      }
      s = next;
    }
    Raise(MakeEvent(kEventStreamEnd, item.stream, position));
  }

  int CurrentVoice() const {
    std::lock_guard lock(mutex_);
    return voice_;
  }

  // Takes the time of one word at the rate, which is read again every few milliseconds so that
  // a change takes effect within the word; a skip ends the word. False when the item is dropped.
  bool HearWord(const DropFlag& drop) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::milliseconds(10);
    double heard = 0;  // the part of the word heard so far
    auto last = Clock::now();
    while (heard < 1 && !SkipRequested()) {
      const std::chrono::duration<double> duration =
          platform_.WordDuration() / std::pow(3.0, Rate() / 10);
      // Rounding up keeps each sleep at 1 ms or more while part of the word remains; each slice
      // lasts at most 10 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>((1 - heard) * duration);
      if (!SleepFor(std::min(kSlice, left), drop)) return false;
      const auto now = Clock::now();
      // Elapsed time counts as a fraction of the current duration, so a rate change scales only
      // the rest. For a 300 ms word, 150 ms in, heard is 0.5; switching to rate 10 leaves 50 ms.
      heard += (now - last) / duration;
      last = now;
    }
    return true;
  }

  FakeSpeechPlatform& platform_;
  int voice_ = 0;  // guarded by mutex_
};

}  // namespace

FakeSpeechPlatform::FakeSpeechPlatform(std::vector<Text> voices,
                                       std::chrono::milliseconds wordDuration)
    : voices_(std::move(voices)), wordDuration_(wordDuration) {}

FakeSpeechPlatform::~FakeSpeechPlatform() {
  // A voice whose last reference went inside one of its handlers is freed on a thread of its
  // own, a moment later; it still uses the platform until then.
  std::unique_lock lock(mutex_);
  // The wait ends after 10 seconds even if the count has not reached 0.
  voicesGone_.wait_for(lock, std::chrono::seconds(10), [&] { return liveVoices_ == 0; });
}

int FakeSpeechPlatform::LiveVoices() const {
  std::lock_guard lock(mutex_);
  return liveVoices_;
}

void FakeSpeechPlatform::VoiceMade() {
  std::lock_guard lock(mutex_);
  ++liveVoices_;
}

void FakeSpeechPlatform::VoiceGone() {
  // Notified under the lock: once the count is 0 the platform may be destroyed at any moment.
  std::lock_guard lock(mutex_);
  --liveVoices_;
  voicesGone_.notify_all();
}

bool FakeSpeechPlatform::SoundServerAvailable() {
  std::lock_guard lock(mutex_);
  return soundServer_;
}

void FakeSpeechPlatform::SetSoundServerAvailable(bool available) {
  std::lock_guard lock(mutex_);
  soundServer_ = available;
}

std::map<std::string, ByteArray> FakeSpeechPlatform::Files() const {
  std::lock_guard lock(mutex_);
  // The map is returned by value under the lock, so callers can read it while streams are still
  // storing.
  return files_;
}

bool FakeSpeechPlatform::StoreFile(const std::string& path, ByteArray bytes) {
  std::lock_guard lock(mutex_);
  // Storing again at the same path replaces the earlier bytes.
  files_[path] = std::move(bytes);
  return true;
}

ObjectRef FakeSpeechPlatform::CreateVoice() { return QueuedVoice::Make<FakeVoice>(*this); }

ObjectRef FakeSpeechPlatform::CreateFileStream() { return std::make_shared<FakeFileStream>(*this); }

ObjectRef FakeSpeechPlatform::CreateAudioFormat() { return std::make_shared<PlainAudioFormat>(); }

}  // namespace quillorn
