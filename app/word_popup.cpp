/*
 * Shows a dictionary entry in a popup frame beside a word. ShowLookingUp resets the labels, shows
 * a status line and takes the focus; ShowEntry or ShowFailure then fills the popup in. Each of
 * these, and CopyWord, resizes and repositions it through Place. The labels are plain, selectable,
 * wrapping text capped at kWidest. The accessible description is kept equal to the visible text,
 * because a screen reader meets the popup only through its focus. The copy shortcut copies the
 * asked word, Esc closes, and every hide emits Closed.
 */
#include "app/word_popup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/popup_placement.h"

namespace quillorn {
namespace {

constexpr int kWidest = 360;  // pixels; longer sense lines wrap

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }

QLabel* MakeText(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setAccessibleName(accessibleName);
  label->setTextFormat(Qt::PlainText);  // the service's texts are never markup
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QString& tooltip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setText(text);
  button->setToolTip(tooltip);
  button->setAccessibleName(text);
  button->setAccessibleDescription(tooltip);
  // StrongFocus lets a click as well as Tab give the button the focus.
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

}  // namespace

// A Qt::Popup window closes when the user clicks outside it.
WordPopup::WordPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("词条弹窗"));
  setAccessibleName(QStringLiteral("词条"));
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setAutoFillBackground(true);
  // Fixed colours give the same light background and black text whatever the desktop theme is.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xfd, 0xfd, 0xf6));
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setMaximumWidth(kWidest);

  headword_ = MakeText(this, "词条弹窗.词头", QStringLiteral("词头"));
  QFont bold = headword_->font();
  bold.setBold(true);
  // The headword is a quarter larger, so a 9-point font becomes 11.25 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  headword_->setFont(bold);
  phonetic_ = MakeText(this, "词条弹窗.音标", QStringLiteral("音标"));
  senses_ = MakeText(this, "词条弹窗.释义", QStringLiteral("释义"));
  inflection_ = MakeText(this, "词条弹窗.词形", QStringLiteral("词形变化"));
  others_ = MakeText(this, "词条弹窗.其他", QStringLiteral("星级与考试"));
  status_ = MakeText(this, "词条弹窗.状态", QStringLiteral("状态"));
  // The secondary lines are drawn grey under the headword and senses.
  for (QLabel* quiet : {inflection_, others_, status_}) {
    QPalette grey = quiet->palette();
    grey.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    quiet->setPalette(grey);
  }
  speak_ = MakeButton(this, "词条弹窗.朗读单词", QStringLiteral("朗读单词"),
                      QStringLiteral("用所选的语音朗读这个单词"));
  copy_ = MakeButton(this, "词条弹窗.复制", QStringLiteral("复制"),
                     QStringLiteral("把这个单词复制到剪贴板 (Ctrl+C)"));
  // This carries word_, the word that was asked for, not the entry's headword.
  connect(speak_, &QToolButton::clicked, this, [this] { emit SpeakRequested(word_); });
  connect(copy_, &QToolButton::clicked, this, &WordPopup::CopyWord);

  auto* top = new QHBoxLayout;
  top->addWidget(headword_);
  top->addWidget(phonetic_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(speak_);
  buttons->addWidget(copy_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);
  column->addLayout(top);
  for (QLabel* label : {senses_, inflection_, others_, status_}) column->addWidget(label);
  column->addLayout(buttons);
  // SetFixedSize makes the popup take its layout's size hint, so adjustSize in Place follows
  // labels being shown or hidden.
  column->setSizeConstraint(QLayout::SetFixedSize);
}

void WordPopup::ShowLookingUp(const QString& word, const QRect& wordRect) {
  word_ = word;
  // The word's rectangle is kept so that the later calls to Place still position the popup beside
  // the word.
  wordRect_ = wordRect;
  setAccessibleName(QStringLiteral("词条：") + word);
  headword_->setText(word);
  for (QLabel* label : {phonetic_, senses_, inflection_, others_}) {
    label->clear();
    // This resets the minimum width a previous entry set, which would otherwise keep the popup
    // wide.
    label->setMinimumWidth(0);
    label->hide();
  }
  status_->setText(QStringLiteral("正在查询……"));
  status_->show();
  // Qt leaves popups out of the application's windows, so a screen reader meets this one when
  // the focus enters it and speaks its name and description: the description is what it shows.
  setAccessibleDescription(status_->text());
  Place();
  show();
  speak_->setFocus();  // keys reach the popup: Esc, Ctrl+C, Space on a button
}

void WordPopup::ShowEntry(const WordEntry& entry) {
  // Only the label changes; word_ keeps the asked word, which speaking and copying use.
  headword_->setText(FromUtf8(entry.headword));
  // A wrapping label would take a narrow guess of its width: each is as wide as its longest
  // line, up to the popup's widest, and only longer lines wrap.
  const int widest =
      kWidest - layout()->contentsMargins().left() - layout()->contentsMargins().right();
  const auto fill = [widest](QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
    int longest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      // Two pixels are added as slack. A 120-pixel line gives a minimum width of 122, while a
      // 500-pixel line is capped at 344 and wraps.
      longest = std::max(longest, label->fontMetrics().horizontalAdvance(line) + 2);
    }
    label->setMinimumWidth(std::min(longest, widest));
  };
  // An empty phonetic gives an empty text, which fill hides.
  fill(phonetic_,
       entry.phonetic.empty() ? QString() : QStringLiteral("/%1/").arg(FromUtf8(entry.phonetic)));
  QStringList senses;
  for (const SenseGroup& group : entry.senses) senses << FromUtf8(group.Text());
  fill(senses_, senses.join(QLatin1Char('\n')));
  fill(inflection_, FromUtf8(entry.inflection));
  QStringList others;
  for (const std::string& line : entry.otherLines) others << FromUtf8(line);
  fill(others_, others.join(QLatin1Char('\n')));
  status_->clear();
  status_->hide();
  QStringList said;
  // The headword is left out because the accessible name set in ShowLookingUp already holds the
  // word.
  for (const QLabel* label : {phonetic_, senses_, inflection_, others_}) {
    if (!label->text().isEmpty()) said << label->text();
  }
  setAccessibleDescription(said.join(QLatin1Char('\n')));
  Place();
}

void WordPopup::ShowFailure(const QString& text) {
  // The other labels stay as ShowLookingUp left them, cleared and hidden, so only the headword and
  // this text show.
  status_->setText(text);
  status_->show();
  setAccessibleDescription(text);
  Place();
}

void WordPopup::CopyWord() {
  QGuiApplication::clipboard()->setText(word_);
  status_->setText(QStringLiteral("已复制"));
  status_->show();
  // The status line may add a row, so the popup is measured and placed again.
  Place();
}

void WordPopup::Place() {
  adjustSize();
  // The word's centre picks the screen, and the popup's own screen is used when that point is on
  // no screen.
  const QScreen* screen = QGuiApplication::screenAt(wordRect_.center());
  if (screen == nullptr) screen = this->screen();
  // PopupPosition works from the word's rectangle, the popup's new size and that screen's
  // available area.
  move(PopupPosition(wordRect_, size(), screen->availableGeometry()));
}

void WordPopup::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyWord();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Closing hides the popup, which emits Closed from hideEvent.
    close();
    return;
  }
  QFrame::keyPressEvent(event);
}

void WordPopup::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Closed comes on every hide, including a click outside the popup.
  emit Closed();
}

}  // namespace quillorn
