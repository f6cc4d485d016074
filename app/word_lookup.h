// Looks one word up in the dictionary service, as 一键翻译 asks it (the same host, the same
// preparation of the program's own service, the same request and failure texts), on a worker
// thread, and reports once on the thread that made it.
//
// Example:
//   auto* lookup = new WordLookup(u"went", service, parent);
//   connect(lookup, &WordLookup::Finished, parent, [](WordLookup* done) {
//     done->Error() == WordLookup::kNoError  ->  done->Entry().inflection == "go 的过去式"
//     done->Error() == WordLookup::kFailed   ->  done->ErrorText() == "翻译失败：HTTP 500，…"
//   });
//   lookup->Start(runOnWorker);
// Destroying the job (or Cancel) ends its request and drops its result: a newer lookup never
// shows an older one's entry.
#ifndef QUILLORN_APP_WORD_LOOKUP_H_
#define QUILLORN_APP_WORD_LOOKUP_H_

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "translate/translation.h"
#include "translate/word_entry.h"

namespace quillorn {

class WordLookup : public QObject {
  Q_OBJECT
 public:
  enum Error : int {
    kNoError = 0,
    kNotFound = 1,   // the service knows no such word
    kFailed = 2,     // the request failed: a status, a deadline, no answer
    kNoService = 3,  // the program's own service could not be started
    kNoNetwork = 4,  // the window found no network at start
  };

  // Where and how the service is asked (WindowServices' calls; empty ones are left out).
  struct Service {
    std::string host;
    // May change `host` to where the program's own service answers; false with a reason.
    std::function<bool(std::string& address, std::string& failure)> prepare;
    // Empty: PostTranslationForm, ended by Cancel.
    PostForm post;
    // After a reply, as after every translation: the service's cookies expire.
    std::function<void(std::string_view host)> afterReply;
    bool noNetwork = false;
  };
  // Starts `work` on a worker thread.
  using Runner = std::function<void(std::function<void()> work)>;

  WordLookup(QString word, Service service, QObject* parent = nullptr);
  ~WordLookup() override;  // Cancel()

  // Once: the request runs on `run`'s thread; Finished comes on this object's thread.
  void Start(const Runner& run);
  // Ends the request under way (within about a second) and drops its result.
  void Cancel();

  const QString& Word() const { return word_; }
  Error ErrorCode() const { return error_; }
  // The failure as the popup shows it, as 一键翻译 words it ("翻译失败：…"); "未找到" for
  // kNotFound; "" on success.
  const QString& ErrorText() const { return errorText_; }
  const WordEntry& Entry() const { return entry_; }

 signals:
  void Finished(quillorn::WordLookup* lookup);

 private:
  struct Outcome;
  struct State;
  void Finish(const Outcome& outcome);

  QString word_;
  Error error_ = kNoError;
  QString errorText_;
  WordEntry entry_;
  std::shared_ptr<State> state_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_WORD_LOOKUP_H_
