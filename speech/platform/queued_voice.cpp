/*
 * Holds the machinery every platform voice shares, around one mutex that guards the settings, the
 * queue, the status and the event connections. Speak numbers each text and queues it, and starts
 * the voice thread on first use. Run takes the items one at a time and calls the backend's
 * SpeakItem outside the lock. The backend in turn calls Raise, WaitWhilePaused, SleepFor and
 * TakeSkipRequest to report events and to honour pause and skip requests. Each item gets its own
 * drop flag, which a purge or a stop sets so that SpeakItem returns early, while completedThrough_
 * tells synchronous callers how far the queue has come.
 */
#include "speech/platform/queued_voice.h"

#include <algorithm>
#include <climits>

#include "text/codepage.h"
#include "text/operations.h"

namespace quillorn {
namespace {

int IntArgument(const VoiceEvent& event, std::size_t index) {
  // A missing argument, or one that is not an int32, reads as 0, so the status fields are 0 rather
  // than an error.
  if (index >= event.arguments.size()) return 0;
  const auto* value = std::get_if<std::int32_t>(&event.arguments[index]);
  return value ? *value : 0;
}

}  // namespace

QueuedVoice::~QueuedVoice() { StopVoiceThread(); }

void QueuedVoice::Destroy(QueuedVoice* voice) {
  bool onVoiceThread = false;
  {
    std::lock_guard lock(voice->mutex_);
    // OnVoiceThread must be called with mutex_ held.
    onVoiceThread = voice->OnVoiceThread();
  }
  if (!onVoiceThread) {
    delete voice;
    return;
  }
  // A handler dropped the last reference. The voice thread returns into the voice's own code
  // after the handler, so the voice must outlive it: another thread stops and joins it, then
  // frees the voice.
  std::thread([voice] { delete voice; }).detach();
}

bool QueuedVoice::OnVoiceThread() const {
  return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void QueuedVoice::StopVoiceThread() {
  {
    std::lock_guard lock(mutex_);
    // Clearing the queue and setting the current drop flag ends SpeakItem early; the notifications
    // let the thread see stopping_, and let a synchronous Speak waiting on finished_ return.
    stopping_ = true;
    queue_.clear();
    if (dropCurrent_) dropCurrent_->store(true);
  }
  wake_.notify_all();
  finished_.notify_all();
  // Never on the voice thread itself: Destroy sees to that.
  if (thread_.joinable()) thread_.join();
}

FileStreamRef QueuedVoice::GetAudioOutputStream() const {
  std::lock_guard lock(mutex_);
  return outputStream_;
}

bool QueuedVoice::SetAudioOutputStream(const FileStreamRef& stream) {
  // AcceptsStream runs outside the lock. A null stream is always accepted and sends later texts to
  // the sound output.
  if (stream && !AcceptsStream(stream)) return false;
  std::lock_guard lock(mutex_);
  outputStream_ = stream;
  return true;
}

double QueuedVoice::Rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

bool QueuedVoice::SetRate(int rate) {
  if (rate < -10 || rate > 10) return false;
  std::lock_guard lock(mutex_);
  // std::exchange returns the old value, so setting the same rate again does not move the change
  // count.
  if (rate != std::exchange(rate_, rate)) ++settingsChanges_;
  return true;
}

double QueuedVoice::Volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

bool QueuedVoice::SetVolume(int volume) {
  if (volume < 0 || volume > 100) return false;
  std::lock_guard lock(mutex_);
  if (volume != std::exchange(volume_, volume)) ++settingsChanges_;
  return true;
}

double QueuedVoice::EventInterests() const {
  std::lock_guard lock(mutex_);
  return eventInterests_;
}

bool QueuedVoice::SetEventInterests(int interests) {
  std::lock_guard lock(mutex_);
  eventInterests_ = interests;
  return true;
}

double QueuedVoice::Priority() const {
  std::lock_guard lock(mutex_);
  return priority_;
}

bool QueuedVoice::SetPriority(int priority) {
  if (priority < 0 || priority > 2) return false;
  std::lock_guard lock(mutex_);
  priority_ = priority;
  return true;
}

double QueuedVoice::AlertBoundary() const {
  std::lock_guard lock(mutex_);
  return alertBoundary_;
}

bool QueuedVoice::SetAlertBoundary(int boundary) {
  std::lock_guard lock(mutex_);
  alertBoundary_ = boundary;
  return true;
}

double QueuedVoice::SynchronousSpeakTimeout() const {
  std::lock_guard lock(mutex_);
  return synchronousSpeakTimeout_;
}

bool QueuedVoice::SetSynchronousSpeakTimeout(int milliseconds) {
  if (milliseconds < 0) return false;
  std::lock_guard lock(mutex_);
  synchronousSpeakTimeout_ = milliseconds;
  return true;
}

double QueuedVoice::Speak(std::string_view text, int flags) {
  Item item;
  item.script = PrepareSpeech(GbkToUtf16(text));
  int stream = 0;
  {
    std::unique_lock lock(mutex_);
    if (flags & kSpeakPurgeBefore) {
      queue_.clear();
      if (dropCurrent_) dropCurrent_->store(true);
      // Marks every stream queued so far as finished, so a synchronous Speak waiting for a purged
      // text returns.
      completedThrough_ = lastQueued_;
      paused_ = false;
      finished_.notify_all();
    }
    // Stream numbers start at 1 and rise by one with each call, a nested Speak included.
    stream = ++lastQueued_;
    item.stream = stream;
    // The output is taken when the text is queued, so a later SetAudioOutputStream does not
    // redirect this text.
    item.file = outputStream_;
    status_.lastStreamNumberQueued = stream;
    if (!(flags & kSpeakAsync) && OnVoiceThread()) {
      // A handler cannot wait for the thread it runs on: the text is spoken here and now.
      lock.unlock();
      SpeakNested(std::move(item));
      return stream;
    }
    queue_.push_back(std::move(item));
    if ((flags & kSpeakPurgeBefore) || (!busy_ && queue_.size() == 1)) {
      // Nothing else is spoken first: progress starts from the beginning of this text now, not
      // when the voice thread takes it up.
      status_.inputWordPosition = status_.inputWordLength = 0;
      status_.inputSentencePosition = status_.inputSentenceLength = 0;
    }
    status_.runningState = kRunningStateSpeaking;
    // The thread is started on the first Speak and runs until StopVoiceThread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
  if (!(flags & kSpeakAsync)) {
    std::unique_lock lock(mutex_);
    // Waits only for its own stream number, or for the voice to stop.
    finished_.wait(lock, [&] { return completedThrough_ >= stream || stopping_; });
  }
  return stream;
}

void QueuedVoice::SpeakNested(Item item) {
  std::unique_lock lock(mutex_);
  // Saves the outer item's state, which the nested item replaces and which is restored once the
  // nested item has been spoken.
  const DropFlag outerDrop = dropCurrent_;
  const std::vector<TextSpan>* outerSentences = sentences_;
  const int outerSentence = currentSentence_;
  const int outerSkip = skipTarget_;
  const int outerStream = status_.currentStreamNumber;
  // The nested item gets its own drop flag, so a purge while it runs sets this flag first, and the
  // code after SpeakItem then passes the purge on to the outer item.
  const DropFlag drop = std::make_shared<std::atomic<bool>>(false);
  dropCurrent_ = drop;
  sentences_ = &item.script.sentences;
  currentSentence_ = 0;
  skipTarget_ = -1;
  status_.currentStreamNumber = item.stream;
  status_.runningState = kRunningStateSpeaking;
  status_.inputWordPosition = status_.inputWordLength = 0;
  status_.inputSentencePosition = status_.inputSentenceLength = 0;
  lock.unlock();
  SpeakItem(item, drop);
  lock.lock();
  // A purge while the inner text was spoken drops the text it interrupted as well.
  if (drop->load() && outerDrop) outerDrop->store(true);
  dropCurrent_ = outerDrop;
  sentences_ = outerSentences;
  currentSentence_ = outerSentence;
  skipTarget_ = outerSkip;
  status_.currentStreamNumber = outerStream;
}

double QueuedVoice::SpeakStream(const FileStreamRef&, int) { return 0; }

VoiceStatusRef QueuedVoice::Status() const {
  std::lock_guard lock(mutex_);
  return std::make_shared<StatusSnapshot>(status_);
}

void QueuedVoice::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void QueuedVoice::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  wake_.notify_all();
}

double QueuedVoice::Skip(std::string_view kind, int count) {
  if (LowerCase(kind) != "sentence") return 0;
  int skipped = 0;
  {
    std::lock_guard lock(mutex_);
    // Without an item being spoken, or without its sentence list, nothing can be skipped.
    if (!busy_ || sentences_ == nullptr) return 0;
    // Counted from where an earlier Skip not yet carried out goes, else from the sentence heard.
    const int from = skipTarget_ >= 0 ? skipTarget_ : currentSentence_;
    // Example: with 5 sentences and sentence 2 heard, a count of 4 clamps to 5 (the end) and gives
    // 3; a count of -3 clamps to 0 and gives -2.
    const auto target = std::clamp<std::int64_t>(std::int64_t{from} + count, 0,
                                                 static_cast<std::int64_t>(sentences_->size()));
    skipped = static_cast<int>(target) - from;
    // A count of 0 says the sentence again from its start; another that moves nothing, nothing.
    if (skipped == 0 && (count != 0 || from >= static_cast<int>(sentences_->size()))) return 0;
    skipTarget_ = static_cast<int>(target);
  }
  wake_.notify_all();
  return skipped;
}

bool QueuedVoice::WaitUntilDone(int milliseconds) {
  std::unique_lock lock(mutex_);
  const auto done = [&] { return status_.runningState == kRunningStateDone; };
  // A handler on the voice thread would wait for itself: the speech cannot end meanwhile.
  if (OnVoiceThread()) return done();
  if (milliseconds < 0) {
    // A negative timeout waits without limit. The state becomes Done only in Run, once no item is
    // left in the queue.
    finished_.wait(lock, done);
    return true;
  }
  return finished_.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

bool QueuedVoice::IsUISupported(std::string_view, const AnyValue&) { return false; }

void QueuedVoice::DisplayUI(std::int64_t, std::string_view, std::string_view, const AnyValue&) {}

int QueuedVoice::ConnectEvents(VoiceEventSink sink) {
  std::lock_guard lock(mutex_);
  // Connection numbers start at 1 and are never reused, because lastConnection_ only rises.
  sinks_.emplace_back(++lastConnection_, std::make_shared<VoiceEventSink>(std::move(sink)));
  return lastConnection_;
}

void QueuedVoice::DisconnectEvents(int connection) {
  std::unique_lock lock(mutex_);
  std::erase_if(sinks_, [&](const auto& entry) { return entry.first == connection; });
  // Whoever owns the sink may go away once this returns, so a call under way must end first.
  // A handler disconnecting on the voice thread is that call, and cannot wait for itself.
  if (OnVoiceThread()) return;
  // Raise checks sinks_ before each call, so after the erase no new call of this connection
  // starts; only calls already under way are waited for.
  sinkDone_.wait(lock, [&] {
    return std::find(calling_.begin(), calling_.end(), connection) == calling_.end();
  });
}

VoiceEvent QueuedVoice::MakeEvent(int number, int stream, std::int64_t position,
                                  std::vector<int> rest) {
  VoiceEvent event;
  event.number = number;
  event.arguments.emplace_back(static_cast<std::int32_t>(stream));
  event.arguments.emplace_back(
      static_cast<std::int32_t>(std::min<std::int64_t>(position, INT32_MAX)));
  for (int value : rest) event.arguments.emplace_back(static_cast<std::int32_t>(value));
  return event;
}

void QueuedVoice::Raise(const VoiceEvent& event) {
  std::vector<std::pair<int, std::shared_ptr<VoiceEventSink>>> sinks;
  {
    std::lock_guard lock(mutex_);
    if (event.number == kEventWord) {
      // The status follows every word and sentence event, even one that no connection asked for.
      status_.inputWordPosition = IntArgument(event, 2);
      status_.inputWordLength = IntArgument(event, 3);
    } else if (event.number == kEventSentence) {
      status_.inputSentencePosition = IntArgument(event, 2);
      status_.inputSentenceLength = IntArgument(event, 3);
      if (sentences_ != nullptr) {
        // Finds the first sentence starting at or after the event's position, so the sentences
        // must be sorted by position. Example: starts at 0, 12 and 30 and an event at 12 give
        // index 1. A position past the last start leaves currentSentence_ unchanged.
        const auto at = std::lower_bound(
            sentences_->begin(), sentences_->end(), status_.inputSentencePosition,
            [](const TextSpan& sentence, int position) { return sentence.position < position; });
        if (at != sentences_->end()) currentSentence_ = static_cast<int>(at - sentences_->begin());
      }
    }
    // Event number n is bit n - 1 of the interests, so the default 0x3FF covers events 1 to 10.
    if ((eventInterests_ & (1 << (event.number - 1))) == 0) return;
    // The copy lets handlers connect or disconnect while the list is walked, and the shared_ptr
    // keeps each sink alive during its call.
    sinks = sinks_;
  }
  // Never under the lock: handlers may call back into the voice.
  for (const auto& entry : sinks) {
    const int connection = entry.first;
    const auto& sink = entry.second;
    {
      std::lock_guard lock(mutex_);
      // Disconnected meanwhile: its owner may be gone already.
      if (std::none_of(sinks_.begin(), sinks_.end(),
                       [&](const auto& other) { return other.first == connection; })) {
        continue;
      }
      // A connection may appear several times in calling_ when handlers speak in nested calls; the
      // erase after the call removes one entry only.
      calling_.push_back(connection);
    }
    if (*sink) (*sink)(event);
    {
      std::lock_guard lock(mutex_);
      calling_.erase(std::find(calling_.begin(), calling_.end(), connection));
    }
    sinkDone_.notify_all();
  }
}

bool QueuedVoice::WaitWhilePaused(const DropFlag& drop) {
  std::unique_lock lock(mutex_);
  // A skip also wakes the thread, so it can move to the new sentence while still paused.
  wake_.wait(lock, [&] { return !paused_ || stopping_ || drop->load() || skipTarget_ >= 0; });
  return !stopping_ && !drop->load();
}

bool QueuedVoice::SleepFor(std::chrono::milliseconds duration, const DropFlag& drop,
                           bool wakeOnSkip) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration,
                 [&] { return stopping_ || drop->load() || (wakeOnSkip && skipTarget_ >= 0); });
  return !stopping_ && !drop->load();
}

int QueuedVoice::TakeSkipRequest() {
  std::lock_guard lock(mutex_);
  // Its sentence event comes with its sound, which a pause may hold back: a further skip counts
  // from here at once.
  if (skipTarget_ >= 0 && sentences_ != nullptr &&
      skipTarget_ < static_cast<int>(sentences_->size())) {
    currentSentence_ = skipTarget_;
  }
  // Hands over the target and clears it, so each request is carried out once.
  return std::exchange(skipTarget_, -1);
}

bool QueuedVoice::SkipRequested() const {
  std::lock_guard lock(mutex_);
  return skipTarget_ >= 0;
}

int QueuedVoice::SettingsChanges() const {
  std::lock_guard lock(mutex_);
  return settingsChanges_;
}

void QueuedVoice::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The lock is held here and released only while SpeakItem runs.
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // A fresh flag for each item means a purge that dropped an earlier item does not drop this
    // one. SpeakItem keeps its own reference, so the flag remains valid after a purge replaces
    // dropCurrent_.
    dropCurrent_ = std::make_shared<std::atomic<bool>>(false);
    const DropFlag drop = dropCurrent_;
    status_.currentStreamNumber = item.stream;
    status_.inputWordPosition = status_.inputWordLength = 0;
    status_.inputSentencePosition = status_.inputSentenceLength = 0;
    sentences_ = &item.script.sentences;
    currentSentence_ = 0;
    skipTarget_ = -1;
    lock.unlock();
    SpeakItem(item, drop);
    lock.lock();
    busy_ = false;
    sentences_ = nullptr;
    skipTarget_ = -1;
    // The maximum is needed because a purge during this item may already have moved
    // completedThrough_ past its stream.
    completedThrough_ = std::max(completedThrough_, item.stream);
    // The state becomes Done only when nothing is left in the queue; the next Speak sets it to
    // Speaking again.
    if (queue_.empty()) status_.runningState = kRunningStateDone;
    finished_.notify_all();
  }
}

}  // namespace quillorn
