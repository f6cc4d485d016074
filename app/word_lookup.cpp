#include "app/word_lookup.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <utility>

#include "app/spoken_text.h"
#include "text/codepage.h"

namespace quillorn {

struct WordLookup::Outcome {
  Error error = kNoError;
  QString errorText;
  WordEntry entry;
};

// Shared by the job and its worker, which may outlive it.
struct WordLookup::State {
  std::mutex mutex;
  WordLookup* owner = nullptr;  // null once the job is gone
  std::atomic<bool> cancelled{false};
  std::u16string word;
  Service service;
  bool started = false;
};

namespace {

QString FromProgramText(std::string_view gbk) { return QString::fromStdU16String(GbkToUtf16(gbk)); }

}  // namespace

WordLookup::WordLookup(QString word, Service service, QObject* parent)
    : QObject(parent), word_(std::move(word)), state_(std::make_shared<State>()) {
  state_->owner = this;
  state_->word = word_.toStdU16String();
  state_->service = std::move(service);
}

WordLookup::~WordLookup() {
  Cancel();
  std::lock_guard lock(state_->mutex);
  state_->owner = nullptr;
}

void WordLookup::Cancel() { state_->cancelled = true; }

void WordLookup::Start(const Runner& run) {
  if (std::exchange(state_->started, true)) return;
  run([state = state_] {
    Outcome outcome;
    const Service& service = state->service;
    // Sent as the voice is given it, as 一键翻译 sends the box's text ("naïve" as "naive").
    const Text source = SpokenText(state->word).VoiceText();
    std::string host = service.host, unprepared;
    if (service.noNetwork) {
      outcome = {kNoNetwork, QStringLiteral("当前无网络连接，在线翻译功能无法使用"), {}};
    } else if (service.prepare && !service.prepare(host, unprepared)) {
      outcome = {kNoService,
                 QStringLiteral("翻译失败：本机的翻译服务无法启动（%1）")
                     .arg(QString::fromStdString(unprepared)),
                 {}};
    } else {
      const std::string url = TranslationEndpoint(host);
      const Text body = TranslationRequestBody(source);
      const TranslationReply reply = service.post
                                         ? service.post(url, body)
                                         : PostTranslationForm(url, body, &state->cancelled);
      if (!reply.ok) {
        outcome = {kFailed, QStringLiteral("翻译失败：") + FromProgramText(reply.failure), {}};
      } else {
        TextList items;
        outcome.entry =
            ParseWordEntry(TranslationLinesUtf16(source, TextFromBytes(reply.body), items));
        if (outcome.entry.Empty()) outcome = {kNotFound, QStringLiteral("未找到"), {}};
      }
      if (service.afterReply) service.afterReply(host);
    }
    // The job may be gone by now: a result is posted only to a job that still exists, and a
    // posted one is dropped with the job.
    std::lock_guard lock(state->mutex);
    if (state->owner == nullptr || state->cancelled) return;
    QMetaObject::invokeMethod(
        state->owner, [owner = state->owner, outcome] { owner->Finish(outcome); },
        Qt::QueuedConnection);
  });
}

void WordLookup::Finish(const Outcome& outcome) {
  if (state_->cancelled) return;
  error_ = outcome.error;
  errorText_ = outcome.errorText;
  entry_ = outcome.entry;
  emit Finished(this);
}

}  // namespace quillorn
