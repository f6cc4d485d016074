/*
 * Each call is passed to the held voice, and gives zero, null or false when no voice is held.
 * Events go from the voice to the callback set up in Connect, which reaches the connection only
 * through a weak link and calls Dispatch. Dispatch copies the bound handler under the mutex and
 * runs it outside the lock, counting the calls under way so that Bind can wait for them. Holding
 * another voice, creating one, copying and destruction all go through Disconnect, then Connect
 * where needed, so the handlers always belong to one connection.
 */
#include "speech/holders/voice_object.h"

#include "speech/platform/speech_platform.h"

namespace quillorn {

void VoiceObject::Connection::Dispatch(const VoiceEvent& event) {
  // Numbers outside 1 to 10 are passed over, so the index below stays within the ten entries.
  if (event.number < kFirstVoiceEvent || event.number > kLastVoiceEvent) return;
  VoiceEventHandler handler;
  {
    std::lock_guard lock(mutex);
    // A copy, so a Bind made during the call cannot destroy the handler while it runs; event 1
    // uses entry 0 and event 10 uses entry 9.
    handler = handlers[static_cast<std::size_t>(event.number - 1)];
    if (!handler) return;
    ++running;
    // Bind compares its own thread with this to tell a handler rebinding itself from another
    // thread.
    runner = std::this_thread::get_id();
  }
  // Outside the lock, so the handler may call SetEventHandler or make the voice speak without
  // deadlocking on the mutex.
  handler(0, event.arguments);
  {
    std::lock_guard lock(mutex);
    --running;
  }
  // Wakes any Bind waiting for `running` to reach zero.
  idle.notify_all();
}

void VoiceObject::Connection::Bind(int event, VoiceEventHandler handler) {
  std::unique_lock lock(mutex);
  // The handler being replaced may still run; a handler replacing one itself cannot wait.
  if (!(running > 0 && runner == std::this_thread::get_id())) {
    // Another thread's Bind waits here until every call under way has returned, so the handler it
    // replaces is no longer running.
    idle.wait(lock, [&] { return running == 0; });
  }
  handlers[static_cast<std::size_t>(event - 1)] = std::move(handler);
}

// The copy shares the voice but gets a new connection from Connect, with empty entries.
VoiceObject::VoiceObject(const VoiceObject& other) : voice_(other.voice_) { Connect(); }

VoiceObject& VoiceObject::operator=(const VoiceObject& other) {
  // Goes through SetObject even when the voice is the same, so every handler of this holder is
  // dropped.
  if (this != &other) SetObject(other.voice_);
  return *this;
}

// Disconnecting first keeps the voice from calling into a connection that is being destroyed.
VoiceObject::~VoiceObject() { Disconnect(); }

void VoiceObject::Disconnect() {
  // Returns once no handler of this connection runs (the voice waits for the call under way).
  if (voice_ && connectionNumber_ != 0) voice_->DisconnectEvents(connectionNumber_);
  // Cleared so that a later Disconnect does not disconnect the same number again.
  connectionNumber_ = 0;
  // Releasing the connection drops its handlers; the voice's callback then fails to lock its weak
  // link and does nothing.
  connection_.reset();
}

void VoiceObject::Connect() {
  // Made even without a voice, so handlers bound to an empty holder are kept until a voice is
  // held.
  connection_ = std::make_shared<Connection>();
  if (!voice_) return;
  // The voice keeps only a weak link, so a handler never outlives its holder's connection.
  std::weak_ptr<Connection> weak = connection_;
  // The returned number is what Disconnect hands back to the voice.
  connectionNumber_ = voice_->ConnectEvents([weak](const VoiceEvent& event) {
    if (auto connection = weak.lock()) connection->Dispatch(event);
  });
}

bool VoiceObject::Create() {
  auto created =
      std::dynamic_pointer_cast<Voice>(CurrentSpeechPlatform().CreateObject(kProgIdVoice));
  if (!created) {
    // The connection is made anew to the voice still held, without handlers.
    Disconnect();
    Connect();
    return false;
  }
  SetObject(std::move(created));
  return true;
}

void VoiceObject::SetObject(VoiceRef voice) {
  Disconnect();
  voice_ = std::move(voice);
  Connect();
}

VoiceStatusRef VoiceObject::GetStatus() const { return voice_ ? voice_->Status() : nullptr; }
TokenRef VoiceObject::GetVoice() const { return voice_ ? voice_->GetVoice() : nullptr; }
bool VoiceObject::SetVoice(const TokenRef& token) { return voice_ && voice_->SetVoice(token); }
TokenRef VoiceObject::GetAudioOutput() const { return voice_ ? voice_->GetAudioOutput() : nullptr; }
bool VoiceObject::SetAudioOutput(const TokenRef& output) {
  return voice_ && voice_->SetAudioOutput(output);
}
FileStreamRef VoiceObject::GetAudioOutputStream() const {
  return voice_ ? voice_->GetAudioOutputStream() : nullptr;
}
bool VoiceObject::SetAudioOutputStream(const FileStreamRef& stream) {
  return voice_ && voice_->SetAudioOutputStream(stream);
}
int VoiceObject::GetRate() const { return voice_ ? WholeNumber(voice_->Rate()) : 0; }
bool VoiceObject::SetRate(int rate) { return voice_ && voice_->SetRate(rate); }
int VoiceObject::GetVolume() const { return voice_ ? WholeNumber(voice_->Volume()) : 0; }
bool VoiceObject::SetVolume(int volume) { return voice_ && voice_->SetVolume(volume); }
int VoiceObject::GetEventInterests() const {
  return voice_ ? WholeNumber(voice_->EventInterests()) : 0;
}
bool VoiceObject::SetEventInterests(int interests) {
  return voice_ && voice_->SetEventInterests(interests);
}
int VoiceObject::GetPriority() const { return voice_ ? WholeNumber(voice_->Priority()) : 0; }
bool VoiceObject::SetPriority(int priority) { return voice_ && voice_->SetPriority(priority); }
int VoiceObject::GetAlertBoundary() const {
  return voice_ ? WholeNumber(voice_->AlertBoundary()) : 0;
}
bool VoiceObject::SetAlertBoundary(int boundary) {
  return voice_ && voice_->SetAlertBoundary(boundary);
}
int VoiceObject::GetSynchronousSpeakTimeout() const {
  return voice_ ? WholeNumber(voice_->SynchronousSpeakTimeout()) : 0;
}
bool VoiceObject::SetSynchronousSpeakTimeout(int milliseconds) {
  return voice_ && voice_->SetSynchronousSpeakTimeout(milliseconds);
}
int VoiceObject::Speak(std::string_view text, int flags) {
  return voice_ ? WholeNumber(voice_->Speak(text, flags)) : 0;
}
int VoiceObject::SpeakStream(const FileStreamRef& stream, int flags) {
  return voice_ ? WholeNumber(voice_->SpeakStream(stream, flags)) : 0;
}
void VoiceObject::Pause() {
  if (voice_) voice_->Pause();
}
void VoiceObject::Resume() {
  if (voice_) voice_->Resume();
}
int VoiceObject::Skip(std::string_view kind, int count) {
  return voice_ ? WholeNumber(voice_->Skip(kind, count)) : 0;
}
TokenCollectionRef VoiceObject::GetVoices(std::string_view required, std::string_view optional) {
  return voice_ ? voice_->GetVoices(required, optional) : nullptr;
}
TokenCollectionRef VoiceObject::GetAudioOutputs(std::string_view required,
                                                std::string_view optional) {
  return voice_ ? voice_->GetAudioOutputs(required, optional) : nullptr;
}
bool VoiceObject::WaitUntilDone(int milliseconds) {
  return voice_ && voice_->WaitUntilDone(milliseconds);
}
bool VoiceObject::IsUISupported(std::string_view kind, const AnyValue& data) {
  return voice_ && voice_->IsUISupported(kind, data);
}
void VoiceObject::DisplayUI(int window, std::string_view title, std::string_view kind,
                            const AnyValue& data) {
  if (voice_) voice_->DisplayUI(window, title, kind, data);
}

void VoiceObject::SetEventHandler(int event, VoiceEventHandler handler) {
  // A default-constructed holder has no connection until SetObject or Create, so binding to it
  // changes nothing.
  if (event < kFirstVoiceEvent || event > kLastVoiceEvent || !connection_) return;
  connection_->Bind(event, std::move(handler));
}

}  // namespace quillorn
