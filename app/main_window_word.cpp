// The window's part in a word's entry: a double-click on a word of 编辑框1 (when nothing is
// read or exported) shows the popup beside it at once, saying it looks the word up, and fills it
// when the dictionary service answers; its buttons have the word spoken or copied. The entry's
// reading is word_entry's, the request word_lookup's; this file ties them to the controls.
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/main_window.h"
#include "app/word_lookup.h"
#include "app/word_popup.h"
#include "speech/reader_voice.h"

namespace quillorn {

void MainWindow::BuildWordPopup() {
  wordPopup_ = new WordPopup(this);
  connect(wordPopup_, &WordPopup::SpeakRequested, this, &MainWindow::SpeakWord);
  // A popup closed before its answer came needs that answer no more.
  connect(wordPopup_, &WordPopup::Closed, this, [this] { lookup_.reset(); });
}

void MainWindow::OnWordDoubleClicked() {
  // The heard word is selected while reading or exporting: a double-click then only selects.
  if (activeReadings_ > 0 || activeExports_ > 0) return;
  const QTextCursor selection = englishBox_->textCursor();
  if (!selection.hasSelection()) return;
  const QString word =
      QString::fromStdU16String(LookupWord(selection.selectedText().toStdU16String()));
  if (word.isEmpty()) return;
  // The word's place on the screen, from the caret's rectangles at its two ends.
  QTextCursor start = selection, end = selection;
  start.setPosition(selection.selectionStart());
  end.setPosition(selection.selectionEnd());
  const QRect inView = englishBox_->cursorRect(start).united(englishBox_->cursorRect(end));
  const QRect onScreen(englishBox_->viewport()->mapToGlobal(inView.topLeft()), inView.size());

  WordLookup::Service service;
  service.host = TranslationServiceHost().toStdString();
  service.prepare = services_.prepareService;
  service.post = services_.postForm;
  service.afterReply = services_.clearSiteCookies;
  service.noNetwork = noNetwork_;
  // The older lookup goes, and its answer with it.
  lookup_ = std::make_unique<WordLookup>(word, std::move(service));
  connect(lookup_.get(), &WordLookup::Finished, this, &MainWindow::ShowWordEntry);
  wordPopup_->ShowLookingUp(word, onScreen);
  lookup_->Start([this](std::function<void()> work) { StartWorker(std::move(work)); });
}

void MainWindow::ShowWordEntry(WordLookup* lookup) {
  if (lookup != lookup_.get()) return;
  const bool ok = lookup->ErrorCode() == WordLookup::kNoError;
  if (ok) {
    wordPopup_->ShowEntry(lookup->Entry());
  } else {
    wordPopup_->ShowFailure(lookup->ErrorText());
  }
  emit WordEntryShown(ok);
}

void MainWindow::SpeakWord(const QString& word) {
  if (activeReadings_ > 0 || activeExports_ > 0 || word.isEmpty()) return;
  reader_.Stop();
  StartWorker([this, word, voice = voiceIndex_] {
    reader_.SelectVoiceAt(voice);
    reader_.ReadAloud(SpokenText(word.toStdU16String()).VoiceText(), {}, false);
  });
}

}  // namespace quillorn
