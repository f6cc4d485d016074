// The window's part in reading aloud: where a reading starts, the sentence steps, the shaded
// sentence and the view that follows the heard word. The decisions are the plain objects'
// (reading_range, sentence_steps, reading_follow); this file applies them to the controls.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <memory>

#include "app/main_window.h"
#include "app/reading_follow.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"

namespace quillorn {
namespace {

// A pale tint of the highlight colour on the box's background: seen, but behind the word.
QColor ShadeColour(const QPalette& palette) {
  const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  constexpr double kTint = 0.22;
  const auto mix = [](int a, int b) { return static_cast<int>(a * kTint + b * (1 - kTint)); };
  return QColor(mix(highlight.red(), base.red()), mix(highlight.green(), base.green()),
                mix(highlight.blue(), base.blue()));
}

}  // namespace

void MainWindow::BuildReadingControls() {
  const auto makeAction = [this](const QString& text, QKeySequence keys, auto handler) {
    auto* action = new QAction(text, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);  // the keys work anywhere in the window
    return action;
  };
  readFromHere_ = makeAction(QStringLiteral("从这里朗读"), {},
                             [this] { ReadFromHere(std::exchange(menuPosition_, std::nullopt)); });
  previousSentence_ = makeAction(QStringLiteral("上一句"), QKeySequence(Qt::ALT | Qt::Key_Left),
                                 [this] { StepSentence(false); });
  nextSentence_ = makeAction(QStringLiteral("下一句"), QKeySequence(Qt::ALT | Qt::Key_Right),
                             [this] { StepSentence(true); });

  englishBox_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(englishBox_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowBoxMenu);
  // Whatever the user does to the box's cursor or text makes its selection the user's again.
  const auto userMoved = [this] {
    if (!selectingInBox_) windowSelection_ = false;
  };
  connect(englishBox_, &QPlainTextEdit::cursorPositionChanged, this, userMoved);
  connect(englishBox_, &QPlainTextEdit::textChanged, this, userMoved);
  // Wheel, bar and page keys act through the bar's actions; the window's own scrolling sets its
  // value and acts through none.
  connect(englishBox_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    if (activeReadings_ > 0) userScrolled_ = true;
  });
}

void MainWindow::ShowBoxMenu(QPoint at) {
  // Qt's own entries, then the reading's.
  std::unique_ptr<QMenu> menu(englishBox_->createStandardContextMenu());
  menu->addSeparator();
  readFromHere_->setEnabled(!englishBox_->toPlainText().isEmpty());
  previousSentence_->setEnabled(steps_.Reading());
  nextSentence_->setEnabled(steps_.Reading());
  menu->addActions({readFromHere_, previousSentence_, nextSentence_});
  menuPosition_ = englishBox_->cursorForPosition(at).position();
  menu->exec(englishBox_->viewport()->mapToGlobal(at));
  menuPosition_.reset();
  for (QAction* action : {readFromHere_, previousSentence_, nextSentence_}) {
    action->setEnabled(true);  // the keys decide for themselves
  }
}

BoxSpan MainWindow::UserSelection() const {
  const QTextCursor cursor = englishBox_->textCursor();
  if (windowSelection_ || !cursor.hasSelection()) return {};
  return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

int MainWindow::UserCaret() const {
  return windowSelection_ ? 0 : englishBox_->textCursor().position();
}

QString MainWindow::CommandText() {
  QString text;
  calls_.Run([&] {
    const QString all = englishBox_->toPlainText();
    const BoxSpan stretch = CommandStretch(static_cast<int>(all.size()), UserSelection());
    text = all.mid(stretch.position, stretch.length);
  });
  return text;
}

SpokenText MainWindow::CommandSpokenText() {
  QString text;
  int offset = 0;
  calls_.Run([&] {
    const QString all = englishBox_->toPlainText();
    const BoxSpan stretch = CommandStretch(static_cast<int>(all.size()), UserSelection());
    text = all.mid(stretch.position, stretch.length);
    offset = stretch.position;
  });
  return SpokenText(text.toStdU16String(), offset);
}

void MainWindow::StartReading(BoxSpan stretch, BoxSpan scope) {
  const QString text = englishBox_->toPlainText();
  const QString part = text.mid(stretch.position, stretch.length);
  ++activeReadings_;
  UpdateBoxEditing();
  readingScope_ = scope;
  std::vector<BoxSentence> sentences = BoxSentences(
      SpokenText(text.mid(scope.position, scope.length).toStdU16String(), scope.position));
  const int first = std::max(SentenceAt(sentences, stretch.position), 0);
  steps_.Start(std::move(sentences), first);
  ShadeSentence();
  StartWorker([this, reading = readGeneration_, voice = voiceIndex_, part,
               offset = stretch.position] { ReadWorker(reading, voice, part, offset); });
}

void MainWindow::ReadFromHere(std::optional<int> position) {
  const QString text = englishBox_->toPlainText();
  if (text.isEmpty()) return;
  if (activeReadings_ > 0) OnToolbarClick(kStop);
  engine_.SelectVoice(voiceIndex_);
  const int at = position.value_or(englishBox_->textCursor().position());
  StartReading(ReadingStretch(text.toStdU16String(), {}, at), {0, static_cast<int>(text.size())});
  userScrolled_ = false;
}

void MainWindow::StepSentence(bool forward) {
  if (activeReadings_ == 0 || !steps_.Reading()) return;
  const SentenceSteps::Step step = forward ? steps_.Forward() : steps_.Back();
  if (step.target < 0) return;
  // Within the text the voice holds, its own skip; before it, or when the voice cannot skip
  // (its speech ran out meanwhile), a new reading from the sentence's start.
  if (step.restart || !reader_.SkipSentences(step.skip)) RestartReadingAt(step.target);
  // The selection goes with the sound, also while it is held.
  ShowHeardWord(steps_.Sentences()[static_cast<std::size_t>(step.target)].firstWord);
  ShadeSentence();
}

void MainWindow::RestartReadingAt(int index) {
  const BoxSpan from = steps_.Sentences()[static_cast<std::size_t>(index)].sentence;
  const int end = readingScope_.position + readingScope_.length;
  const QString part = englishBox_->toPlainText().mid(from.position, end - from.position);
  const bool held = readerPaused_;
  // The reading under way ends unreported; the new one is counted first, so that the end of
  // the old one leaves the window reading (and held, when it was).
  ++readGeneration_;
  reader_.Stop();
  if (held) reader_.Pause();
  ++activeReadings_;
  steps_.Restarted(index);
  SetReaderPaused(held);
  StartWorker([this, reading = readGeneration_, voice = voiceIndex_, part, offset = from.position] {
    ReadWorker(reading, voice, part, offset);
  });
}

void MainWindow::OnHeardWord(BoxSpan word) {
  if (!steps_.Heard(word)) return;  // said before the latest step
  ShowHeardWord(word);
  ShadeSentence();
}

void MainWindow::ShowHeardWord(BoxSpan word) {
  QScrollBar* bar = englishBox_->verticalScrollBar();
  const int before = bar->value();
  SelectInBox(word);
  // The box would scroll the word just into sight, at the bottom edge; the look-ahead decides.
  bar->setValue(before);
  const QRect line = englishBox_->cursorRect();
  const std::optional<int> target =
      FollowScroll({.lineTop = line.top(),
                    .lineHeight = std::max(line.height(), 1),
                    .viewportHeight = englishBox_->viewport()->height(),
                    .scrollValue = bar->value(),
                    .scrollMaximum = bar->maximum(),
                    .userScrolled = userScrolled_});
  if (target) bar->setValue(*target);
}

void MainWindow::ShadeSentence() {
  QList<QTextEdit::ExtraSelection> shades;
  if (const std::optional<BoxSentence> current = steps_.Current(); current && activeReadings_ > 0) {
    QTextEdit::ExtraSelection shade;
    shade.cursor = QTextCursor(englishBox_->document());
    const int end = englishBox_->document()->characterCount() - 1;
    shade.cursor.setPosition(std::clamp(current->sentence.position, 0, std::max(end, 0)));
    shade.cursor.setPosition(
        std::clamp(current->sentence.position + current->sentence.length, 0, std::max(end, 0)),
        QTextCursor::KeepAnchor);
    shade.format.setBackground(ShadeColour(englishBox_->palette()));
    shades.push_back(shade);
  }
  englishBox_->setExtraSelections(shades);
}

}  // namespace quillorn
