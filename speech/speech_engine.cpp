/*
 * Wraps one speech voice and its helper holders. Initialize creates the voice and reads its token
 * list, and most calls after that pass straight to the voice. ExportToFile points the voice's
 * output at a file stream, one export at a time, behind a mutex that copies share. Failures are
 * stored as program-text messages in an error list, and GetErrorText joins them in order.
 */
#include "speech/speech_engine.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "speech/export_format.h"
#include "text/codepage.h"

namespace quillorn {

// Each message is written as a UTF-8 literal and converted to program text with Utf8ToGbk on every
// call.
Text CreateVoiceFailedMessage() {
  return Utf8ToGbk("创建对象失败，系统没有SAPI这个模块,或者有其他软件正在使用系统朗读模块");
}
Text CreateStreamFailedMessage() { return Utf8ToGbk("初始化语音文件流失败！"); }
Text BindStreamFailedMessage() { return Utf8ToGbk("语音文件流绑定文Speakvoice失败！"); }
Text WriteFileFailedMessage() { return Utf8ToGbk("写入语音文件失败！"); }

SpeechEngine::SpeechEngine(const SpeechEngine& other)
    : errors_(other.errors_),
      voice_(other.voice_),
      tokens_(other.tokens_),
      currentToken_(other.currentToken_),
      status_(other.status_),
      fileStream_(other.fileStream_),
      audioFormat_(other.audioFormat_),
      exportMutex_(other.exportMutex_) {}

bool SpeechEngine::Initialize() {
  if (!voice_.Create()) {
    errors_.Add(CreateVoiceFailedMessage());
    return false;
  }
  // The token list is read only here and in Reset, so the lookups below see voices as they were at
  // that moment.
  tokens_.SetObject(voice_.GetVoices("", ""));
  return true;
}

int SpeechEngine::GetVoiceCount() const { return tokens_.GetCount(); }

Text SpeechEngine::GetVoiceDescription(int index) {
  // The index counts from 1 but the token list counts from 0, so GetVoiceDescription(1) and
  // SelectVoice(0) name the same voice. The token found stays in currentToken_ after the call.
  currentToken_.SetObject(tokens_.Item(index - 1));
  return currentToken_.GetDescription(0);
}

int SpeechEngine::SpeakWithProgress(std::string_view text, int flags,
                                    const ProgressHandler& handler, bool notify) {
  const int result = voice_.Speak(text, flags);
  // Without `notify` the handler is never called, not even with done, and the Speak result comes
  // back at once.
  if (!notify) return result;
  status_.SetObject(voice_.GetStatus());
  int lastPosition = 0, lastLength = 0;
  const auto call = [&](bool done, int position, int length) {
    if (handler) handler(done, position, length);
  };
  // The loop's state test reads the snapshot taken on the previous pass, which can be up to 100 ms
  // old. The first test uses the snapshot taken just before the loop.
  while (status_.GetRunningState() != kRunningStateDone) {
    status_.SetObject(voice_.GetStatus());
    const int position = status_.GetInputSentencePosition();
    const int length = status_.GetInputSentenceLength();
    // Position and length both start at 0, so a sentence at position 0 with length 0 is never
    // reported as new.
    if (position != lastPosition || length != lastLength) {
      lastPosition = position;
      lastLength = length;
      call(false, position, length);
    }
    if (!voice_.GetObject()) break;  // an empty holder never reports the end
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  call(true, lastPosition, lastLength);
  return result;
}

bool SpeechEngine::WaitUntilDone(int timeout) { return voice_.WaitUntilDone(timeout); }

bool SpeechEngine::SelectVoice(int index) { return voice_.SetVoice(tokens_.Item(index)); }

void SpeechEngine::SetRate(int rate) { voice_.SetRate(rate); }

void SpeechEngine::Pause() { voice_.Pause(); }

void SpeechEngine::Resume() { voice_.Resume(); }

int SpeechEngine::Skip(std::string_view kind, int count) { return voice_.Skip(kind, count); }

// When done, position and length are not touched. When both sentence values are 0, none of the
// three outputs is written, so callers must set them beforehand.
void SpeechEngine::QueryProgress(bool& done, int& position, int& length) {
  status_.SetObject(voice_.GetStatus());
  if (status_.GetRunningState() == kRunningStateDone) {
    done = true;
    return;
  }
  const int sentencePosition = status_.GetInputSentencePosition();
  const int sentenceLength = status_.GetInputSentenceLength();
  if (sentencePosition != 0 || sentenceLength != 0) {
    position = sentencePosition;
    length = sentenceLength;
    done = false;
  }
}

Text SpeechEngine::CurrentVoiceDescription() const {
  const TokenRef token = voice_.GetVoice();
  return token ? token->Description() : Text();
}

void SpeechEngine::SetVolume(int volume) { voice_.SetVolume(volume); }

int SpeechEngine::GetVolume() const { return voice_.GetVolume(); }

bool SpeechEngine::ExportToFile(std::string_view path, std::string_view text, int* systemError,
                                const std::atomic<bool>* cancelled) {
  // Held until the file is closed or discarded, so a second export through any copy waits for this
  // one's stream.
  std::lock_guard lock(*exportMutex_);
  if (systemError != nullptr) *systemError = 0;
  if (!fileStream_.Create()) {
    errors_.Add(CreateStreamFailedMessage());
    return false;
  }
  audioFormat_.SetType(ExportFormatOfPath(path).audioFormatType);
  fileStream_.SetFormat(audioFormat_.GetObject());
  // The result of Open is not checked here; a failure shows up later through Failed after Close.
  fileStream_.Open(path, kStreamCreateForWrite, false);
  if (!voice_.SetAudioOutputStream(fileStream_.GetObject())) {
    errors_.Add(BindStreamFailedMessage());
    return false;
  }
  voice_.Speak(text, 0);
  // Cancellation is checked only once, after Speak returns.
  if (cancelled != nullptr && *cancelled) {
    // What was written would pass for the whole text.
    fileStream_.Discard();
    if (systemError != nullptr) *systemError = ECANCELED;
    return false;
  }
  fileStream_.Close();
  // A file that could not be created or written is a failed export, not a finished one.
  if (fileStream_.Failed()) {
    if (systemError != nullptr) *systemError = fileStream_.FailureError();
    // The speech itself could not be made: the reason says more than a write failure would.
    const std::string speechFailure = fileStream_.FailureReason();
    // An empty reason gives the generic write message; otherwise the engine's own reason is
    // converted and stored.
    errors_.Add(speechFailure.empty() ? WriteFileFailedMessage() : Utf8ToGbk(speechFailure));
    return false;
  }
  return true;
}

void SpeechEngine::SetEventHandler(int event, VoiceEventHandler handler) {
  voice_.SetEventHandler(event, std::move(handler));
}

Text SpeechEngine::GetErrorText() const {
  Text text;
  // The error list counts from 1.
  for (int i = 1; i <= errors_.GetCount(); ++i) text += errors_.GetItem(i);
  return text;
}

void SpeechEngine::Reset() {
  // The error list is kept as it is; only the voice and its tokens are made anew.
  voice_.Create();
  tokens_.SetObject(voice_.GetVoices("", ""));
}

}  // namespace quillorn
