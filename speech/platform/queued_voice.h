// What every voice of the platform shares: its settings, its queue of texts spoken in turn on a
// thread of its own, its status, its event connections, and the pause, purge and skip requests
// that the thread honours. A backend says how one queued text is spoken (SpeakItem) and which
// voices, outputs and streams it has.
//
// Event handlers run on the voice thread and may call back into the voice: nothing there waits
// for the voice thread itself. A synchronous Speak from a handler speaks its text right away,
// inside the handler, and returns when it is spoken; Skip never waits; WaitUntilDone from a
// handler answers at once. DisconnectEvents returns only once no call of that connection runs
// (on the voice thread itself it cannot wait, and does not). The last reference to a voice may be
// dropped anywhere, a handler included: voices are made by Make, whose deleter never lets the
// voice thread join itself.
#ifndef QUILLORN_SPEECH_PLATFORM_QUEUED_VOICE_H_
#define QUILLORN_SPEECH_PLATFORM_QUEUED_VOICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "speech/platform/speech_objects.h"
#include "speech/platform/speech_script.h"
#include "speech/platform/status_snapshot.h"

namespace quillorn {

class QueuedVoice : public Voice {
 public:
  ~QueuedVoice() override;

  // A new voice of type V. When its last reference is dropped on its own voice thread, it is
  // destroyed on a short-lived thread of its own instead, which joins the voice thread first.
  template <typename V, typename... Args>
  static std::shared_ptr<V> Make(Args&&... args) {
    return std::shared_ptr<V>(new V(std::forward<Args>(args)...), [](V* voice) { Destroy(voice); });
  }

  FileStreamRef GetAudioOutputStream() const override;
  bool SetAudioOutputStream(const FileStreamRef& stream) override;
  double Rate() const override;
  bool SetRate(int rate) override;  // -10 to 10
  double Volume() const override;
  bool SetVolume(int volume) override;  // 0 to 100
  double EventInterests() const override;
  bool SetEventInterests(int interests) override;
  double Priority() const override;
  bool SetPriority(int priority) override;
  double AlertBoundary() const override;
  bool SetAlertBoundary(int boundary) override;
  double SynchronousSpeakTimeout() const override;
  bool SetSynchronousSpeakTimeout(int milliseconds) override;
  double Speak(std::string_view text, int flags) override;
  double SpeakStream(const FileStreamRef& stream, int flags) override;  // not supported: 0
  VoiceStatusRef Status() const override;
  void Pause() override;
  void Resume() override;
  // Skips `count` sentences (negative: back) from the one being spoken, within its text; 0 goes
  // back to that sentence's start. The voice thread moves there at its next block, also while
  // paused (it stays paused there). Result: how many sentences are skipped.
  double Skip(std::string_view kind, int count) override;
  bool WaitUntilDone(int milliseconds) override;
  bool IsUISupported(std::string_view kind, const AnyValue& data) override;
  void DisplayUI(std::int64_t window, std::string_view title, std::string_view kind,
                 const AnyValue& data) override;
  int ConnectEvents(VoiceEventSink sink) override;
  void DisconnectEvents(int connection) override;

 protected:
  struct Item {
    int stream = 0;
    SpeechScript script;
    FileStreamRef file;  // no file: the sound output
  };
  using DropFlag = std::shared_ptr<std::atomic<bool>>;

  // Speaks one queued text on the voice thread; returns early once `drop` is set.
  virtual void SpeakItem(Item& item, const DropFlag& drop) = 0;
  // Whether SetAudioOutputStream takes this stream (never called with none).
  virtual bool AcceptsStream(const FileStreamRef& stream) const = 0;

  // Ends the voice thread; every backend's destructor calls it first, before its own members go.
  void StopVoiceThread();

  // Applies the event to the status and hands it to every connection it interests.
  void Raise(const VoiceEvent& event);
  static VoiceEvent MakeEvent(int number, int stream, std::int64_t position,
                              std::vector<int> rest = {});

  // For the voice thread: waits while paused; false when the item is dropped.
  bool WaitWhilePaused(const DropFlag& drop);
  // For the voice thread: waits up to `duration`, less when the item is dropped or (with
  // `wakeOnSkip`) a skip is asked for; false when the item is dropped.
  bool SleepFor(std::chrono::milliseconds duration, const DropFlag& drop, bool wakeOnSkip = true);
  // For the voice thread: the index of the sentence a Skip asks to go to (it may be the count of
  // sentences: the end of the text), or -1 when none waits. That sentence is the one later
  // skips count from, before its sound is heard.
  int TakeSkipRequest();
  // For the voice thread: whether a Skip waits, leaving it to TakeSkipRequest.
  bool SkipRequested() const;
  // For the voice thread, at each block of speech: a count that moves on with every change of
  // rate, volume or voice, so that a change made while a text is spoken is noticed at once.
  int SettingsChanges() const;

  mutable std::mutex mutex_;  // guards everything below, and the backends' own settings
  int rate_ = 0;
  int volume_ = 100;
  int settingsChanges_ = 0;  // backends count their own changes (the voice) here too

 private:
  static void Destroy(QueuedVoice* voice);
  bool OnVoiceThread() const;  // with mutex_ held
  void Run();
  // Speaks an item of a synchronous Speak made on the voice thread, inside the item under way.
  void SpeakNested(Item item);

  std::condition_variable wake_;      // the voice thread: new item, resume, skip, stop
  std::condition_variable finished_;  // waiters of Speak, WaitUntilDone and DisconnectEvents
  int eventInterests_ = 0x3FF;
  int priority_ = 0;
  int alertBoundary_ = 0;
  int synchronousSpeakTimeout_ = 10000;
  FileStreamRef outputStream_;
  std::vector<std::pair<int, std::shared_ptr<VoiceEventSink>>> sinks_;
  int lastConnection_ = 0;
  std::deque<Item> queue_;
  bool busy_ = false;  // an item is being spoken
  int lastQueued_ = 0;
  int completedThrough_ = 0;  // every stream up to this number is finished or dropped
  bool paused_ = false;
  const std::vector<TextSpan>* sentences_ = nullptr;  // of the item being spoken
  int currentSentence_ = 0;   // index of the latest sentence event's sentence in it
  int skipTarget_ = -1;       // the sentence a Skip asks for; -1 when none waits
  std::vector<int> calling_;  // connections whose sinks run now (nested when handlers speak)
  std::condition_variable sinkDone_;  // DisconnectEvents: a sink call ended
  DropFlag dropCurrent_;
  StatusValues status_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_QUEUED_VOICE_H_
