// The small popup beside a double-clicked word (词条弹窗): the word's entry from the dictionary
// service (headword, phonetic, senses by part of speech, the base of a form, the stars and exam
// lists), or "正在查询……" until it comes, or why there is none; a button that has the word
// spoken (朗读单词) and one that copies it (复制, Ctrl+C). Esc or a click elsewhere closes it.
#ifndef QUILLORN_APP_WORD_POPUP_H_
#define QUILLORN_APP_WORD_POPUP_H_

#include <QFrame>
#include <QRect>
#include <QString>

#include "translate/word_entry.h"

class QLabel;
class QToolButton;

namespace quillorn {

class WordPopup : public QFrame {
  Q_OBJECT
 public:
  explicit WordPopup(QWidget* parent);

  // Shows the popup for `word` beside `wordRect` (global coordinates), saying it is looking the
  // word up.
  void ShowLookingUp(const QString& word, const QRect& wordRect);
  // Fill the popup with the entry, or with why there is none; a closed popup stays closed.
  void ShowEntry(const WordEntry& entry);
  void ShowFailure(const QString& text);

  const QString& Word() const { return word_; }
  // Copies the word to the clipboard.
  void CopyWord();

 signals:
  // 朗读单词 was pressed.
  void SpeakRequested(const QString& word);
  // The popup went (Esc, a click elsewhere, or closed by the program).
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Sizes the popup to its texts and puts it beside the word, on the screen.
  void Place();

  QString word_;
  QRect wordRect_;
  QLabel* headword_ = nullptr;    // 词条弹窗.词头
  QLabel* phonetic_ = nullptr;    // 词条弹窗.音标
  QLabel* senses_ = nullptr;      // 词条弹窗.释义
  QLabel* inflection_ = nullptr;  // 词条弹窗.词形
  QLabel* others_ = nullptr;      // 词条弹窗.其他
  QLabel* status_ = nullptr;      // 词条弹窗.状态: looking up, a failure, copied
  QToolButton* speak_ = nullptr;  // 词条弹窗.朗读单词
  QToolButton* copy_ = nullptr;   // 词条弹窗.复制
};

}  // namespace quillorn

#endif  // QUILLORN_APP_WORD_POPUP_H_
