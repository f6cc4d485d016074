#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QStringList>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>

#include "app/export_file.h"
#include "app/splitter_bar.h"
#include "app/voice_choice.h"
#include "app/window_accessibility.h"
#include "app/word_lookup.h"
#include "app/word_popup.h"
#include "service/attribution.h"
#include "speech/platform/speech_platform.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"
#include "text/codepage.h"
#include "text/operations.h"

// The toolbar's pictures are resources of this static library: they must be registered.
static void RegisterPictures() { Q_INIT_RESOURCE(pictures); }

namespace quillorn {
namespace {

// Program texts are code page 936; the controls take UTF-16.
QString FromProgramText(std::string_view gbk) { return QString::fromStdU16String(GbkToUtf16(gbk)); }
Text ToProgramText(const QString& text) { return Utf16ToGbk(text.toStdU16String()); }

const QString kDefaultTitle = QStringLiteral("信息：");
// The font sizes the boxes can be zoomed to, in points.
constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 48;

// Whole number of a stored text: leading decimal digits with an optional sign; 0 otherwise.
int StoredNumber(const Text& text) { return DecimalNumber(text); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  bool transparent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(geometry);
  if (transparent) label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

QSlider* MakeSlider(QWidget* parent, const char* name, QRect geometry, int minimum, int maximum,
                    int position) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromUtf8(name));
  slider->setGeometry(geometry);
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setPageStep(5);
  slider->setSingleStep(1);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(1);
  return slider;
}

QPlainTextEdit* MakeTextBox(QWidget* parent, const char* name, QRect geometry) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setGeometry(geometry);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  box->setFrameShape(QFrame::Box);
  box->setFrameShadow(QFrame::Plain);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  // The selection (the word or sentence being heard) shows in the same colours whether or not
  // the box has the focus: the user often moves the focus to a slider while listening.
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  box->setPalette(palette);
  // Tab and Shift+Tab move the focus on; Ctrl+Tab types a tab (the window's event filter).
  box->setTabChangesFocus(true);
  return box;
}

QIcon Picture(int position) {
  static const char* const kPictures[] = {"0-app",  "1-translate", "2-pause", "3-read",
                                          "4-stop", "5-spare",     "6-export"};
  return QIcon(QStringLiteral(":/pictures/%1.svg").arg(QString::fromLatin1(kPictures[position])));
}

}  // namespace

QString ContactText() { return QStringLiteral("  联系我们：quillorn@example.org"); }

QString AboutText() {
  return QStringLiteral("Quillorn %1 —— 英语朗读与翻译助手\n\n")
             .arg(QStringLiteral(QUILLORN_VERSION)) +
         QString::fromUtf8(service::kDictionaryAttribution.data(),
                           static_cast<qsizetype>(service::kDictionaryAttribution.size())) +
         QStringLiteral("\n\n") + ContactText().trimmed();
}

MainWindow::MainWindow(ReaderVoice& reader, SpeechEngine& engine, QString settingsPath,
                       WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      reader_(reader),
      engine_(engine),
      settings_(std::move(settingsPath)),
      services_(std::move(services)),
      calls_(this) {
  RegisterPictures();
  if (!services_.showMessage) services_.showMessage = ShowDesktopMessage;
  if (!services_.internetConnected) services_.internetConnected = [] { return true; };
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Quillorn 您的读报助手！") + ContactText());
  setWindowIcon(Picture(0));
  setFixedSize(586, 442);  // the client area; the border cannot be dragged
  BuildControls();
  // F1, or the toolbar's context menu, tells about the program and its data.
  auto* about = new QAction(QStringLiteral("关于 Quillorn"), this);
  about->setShortcut(QKeySequence::HelpContents);
  connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
  addAction(about);
  toolbar_->setContextMenuPolicy(Qt::ActionsContextMenu);
  toolbar_->addAction(about);
  // The text is what the user comes for: the focus starts there, not on the first button.
  englishBox_->setFocus();
  // Screen readers announce a window with named, labelled controls.
  MakeWindowAccessible(this);
  // The commands' keys, anywhere in the window; their tooltips name them.
  const struct {
    QKeySequence keys;
    int command;
  } shortcuts[] = {{Qt::Key_F5, kRead},
                   {Qt::Key_F6, kPause},
                   {Qt::Key_F7, kStop},
                   {Qt::Key_Escape, kStop},
                   {QKeySequence(Qt::CTRL | Qt::Key_S), kExport},
                   {QKeySequence(Qt::CTRL | Qt::Key_T), kTranslate}};
  for (const auto& shortcut : shortcuts) {
    auto* action = new QAction(this);
    action->setShortcut(shortcut.keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this,
            [this, command = shortcut.command] { OnToolbarClick(command); });
    addAction(action);
  }
}

void MainWindow::ShowAbout() {
  services_.showMessage(AboutText(), QStringLiteral("关于 Quillorn"), MessageIcon::kInformation);
}

MainWindow::~MainWindow() { EndWorkers(); }

void MainWindow::BuildControls() {
  // A row of flat push buttons, each with a picture and its text beside it.
  toolbar_ = new QWidget(this);
  toolbar_->setObjectName(QStringLiteral("工具条1"));
  // Wider than its 200 pixels of design: the five buttons with their texts need 296.
  toolbar_->setGeometry(0, 8, 296, 28);
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(0, 0, 0, 0);
  QFont font = toolbar_->font();
  font.setPixelSize(12);
  toolbar_->setFont(font);
  row->setSpacing(0);
  struct Button {
    const char* text;
    const char* tooltip;
    int picture;
  };
  const Button buttons[] = {{"朗读", "朗读 (F5)；上一句 Alt+←，下一句 Alt+→", 3},
                            {"暂停", "暂停 (F6)", 2},
                            {"停止", "停止 (F7, Esc)", 4},
                            {"导出音频", "导出音频 (Ctrl+S)", 6},
                            {"一键翻译", "一键翻译 (Ctrl+T)", 1}};
  for (int index = 0; index < 5; ++index) {
    const Button& b = buttons[index];
    auto* button = new QToolButton(toolbar_);
    button->setObjectName(QStringLiteral("工具条1.%1").arg(index));
    button->setText(QString::fromUtf8(b.text));
    button->setToolTip(b.tooltip ? QString::fromUtf8(b.tooltip) : QString());
    button->setIcon(Picture(b.picture));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // Reached with Tab, shown with a frame, pressed with Space or Enter (the event filter).
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
    // 暂停 stays pressed while the reading is held.
    button->setCheckable(index == kPause);
    // Just wide enough for the picture and the text, so that all five fit the row.
    button->setFixedWidth(QFontMetrics(font).horizontalAdvance(button->text()) + 14 + 10);
    connect(button, &QToolButton::clicked, this, [this, index] { OnToolbarClick(index); });
    row->addWidget(button);
    buttons_[index] = button;
  }
  row->addStretch();
  toolbar_->setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 1px; }"
      "QToolButton:hover { border-color: #9bb3d4; background: #e4ecf7; }"
      "QToolButton:pressed, QToolButton:checked { background: #c9d8ee; border-color: #7f9cc4; }"
      "QToolButton:focus { border: 1px dotted #1f4f99; }"));

  MakeLabel(this, "标签1", QStringLiteral("英文:"), {8, 80, 72, 16}, false);
  englishBox_ = MakeTextBox(this, "编辑框1", {8, 96, 568, 224});
  englishBox_->installEventFilter(this);
  englishBox_->viewport()->installEventFilter(this);
  BuildReadingControls();
  BuildWordPopup();
  splitter_ = new SplitterBar(this);
  splitter_->setObjectName(QStringLiteral("分隔条1"));
  splitter_->setGeometry(8, 321, 592, 8);
  connect(splitter_, &SplitterBar::Dragged, this,
          [this](int destination, int) { OnSplitterDragged(destination); });
  translationBox_ = MakeTextBox(this, "编辑框2", {8, 336, 568, 75});
  translationBox_->installEventFilter(this);
  translationBox_->viewport()->installEventFilter(this);

  MakeLabel(this, "透明标签3", QStringLiteral("调节音量"), {300, 8, 49, 24}, true);
  volumeSlider_ = MakeSlider(this, "滑块条_音量", {359, 10, 184, 24}, 1, 100, 100);
  volumeLabel_ = MakeLabel(this, "透明标签_音量", QStringLiteral("100"), {557, 8, 40, 24}, true);
  MakeLabel(this, "透明标签5", QStringLiteral("调节语速"), {301, 34, 51, 16}, true);
  rateSlider_ = MakeSlider(this, "滑块条_语速", {360, 29, 184, 24}, 0, 20, 10);
  rateLabel_ = MakeLabel(this, "透明标签_语速", QStringLiteral("0"), {561, 32, 24, 16}, true);
  MakeLabel(this, "透明标签4", QStringLiteral("语音库"), {302, 53, 48, 24}, true);
  voiceList_ = new QComboBox(this);
  voiceList_->setObjectName(QStringLiteral("组合框_语音库"));
  voiceList_->setGeometry(371, 53, 176, 20);
  voiceList_->setEditable(true);
  voiceList_->setInsertPolicy(QComboBox::NoInsert);  // what is typed there is never used

  connect(voiceList_, &QComboBox::activated, this, [this](int) { OnVoiceChosen(); });
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int) { OnVolumeMoved(); });
  connect(rateSlider_, &QSlider::valueChanged, this, [this](int) { OnRateMoved(); });
  volumeSlider_->installEventFilter(this);
  rateSlider_->installEventFilter(this);

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("状态条1"));
  statusBar_->setGeometry(0, 422, 586, 20);
  statusBar_->setSizeGripEnabled(false);
  auto* contact = new QLabel(ContactText(), statusBar_);
  contact->setObjectName(QStringLiteral("状态条1.0"));
  statusBar_->addWidget(contact);
  statusText_ = new QLabel(statusBar_);
  statusText_->setObjectName(QStringLiteral("状态条1.1"));
  statusBar_->addWidget(statusText_, 1);
  exportProgress_ = new QProgressBar(statusBar_);
  exportProgress_->setObjectName(QStringLiteral("导出进度"));
  exportProgress_->setMaximumWidth(120);
  exportProgress_->setMaximumHeight(14);
  exportProgress_->setTextVisible(false);
  exportProgress_->hide();
  statusBar_->addPermanentWidget(exportProgress_);

  // The save dialog (通用对话框1) is made after the first paint: with it come its file system
  // model, the MIME database and the style's pictures, which the first paint does not need.
}

void MainWindow::OnCreated() {
  created_ = true;
  creationNotice_ = settings_.Notice();
  if (!creationNotice_.isEmpty()) SetStatusText(creationNotice_);
  // What the first paint does not need waits for it; a window that is not shown (a script's,
  // a test's) gets it after a moment all the same.
  QTimer::singleShot(kUnpaintedDelay, this, [this] { AfterFirstPaint(); });
  // Step 1: the speech engine; without it the window keeps its design values.
  if (!engine_.Initialize()) {
    services_.showMessage(QStringLiteral("初始化失败!请检查您的系统里面是否安装了TTS"),
                          kDefaultTitle, MessageIcon::kNone);
    return;
  }
  programDirectory_ = QCoreApplication::applicationDirPath();

  // Steps 3 and 4. A hand-edited number outside a slider's range stays the slider's position
  // (its thumb drawn at the nearest end) until the user moves it.
  const int volume =
      std::clamp(StoredNumber(settings_.ReadSetting(kVolumeSection, "100")), 0, 32767);
  volumeSlider_->setValue(volume);
  volumeLabel_->setText(QString::number(volume));
  reader_.SetVolume(volume);
  const int rate = std::clamp(StoredNumber(settings_.ReadSetting(kRateSection, "10")), 0, 32767);
  rateSlider_->setValue(rate);
  rateLabel_->setText(QString::number(rate - 10));
  reader_.SetRate(rate - 10);

  FillVoiceList();
  std::vector<std::string> descriptions;
  for (int i = 0; i < voiceList_->count(); ++i) {
    descriptions.push_back(voiceList_->itemText(i).toStdString());
  }
  voiceIndex_ = StoredVoicePosition(
      StoredNumber(settings_.ReadSetting(kVoiceSection, "0")),
      FromProgramText(settings_.ReadSetting(kVoiceNameSection, "")).toStdString(), descriptions);
  voiceList_->setCurrentIndex(voiceIndex_ >= 0 && voiceIndex_ < voiceList_->count() ? voiceIndex_
                                                                                    : -1);
  ApplyFontSize(StoredNumber(settings_.ReadSetting(kFontSizeSection, "0")), false);
  RegisterVoiceEvents();
  CheckNetwork();
}

bool MainWindow::event(QEvent* event) {
  // Queued, so that the paint under way is on the screen first.
  if (event->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    QTimer::singleShot(0, this, [this] { AfterFirstPaint(); });
  }
  return QWidget::event(event);
}

void MainWindow::AfterFirstPaint() {
  SaveDialog();  // ready before the first export
  // The rest belongs to a created window, once.
  if (!created_ || startedAfterPaint_) return;
  startedAfterPaint_ = true;
  // Whether the sound server answers takes its library and a connection to it, so it is asked
  // on a worker. Its notice goes before the settings' one, unless the status line has been
  // given something else meanwhile.
  StartWorker([this, settingsNotice = creationNotice_] {
    if (CurrentSpeechPlatform().SoundServerAvailable()) return;
    calls_.Run([this, settingsNotice] {
      if (statusText_->text() != settingsNotice) return;
      QStringList notices{QStringLiteral("未找到声音服务器：朗读时听不到声音")};
      if (!settingsNotice.isEmpty()) notices << settingsNotice;
      SetStatusText(notices.join(QStringLiteral("；")));
    });
  });
  // The program's own translation service gets ready while the user reads, not at the first
  // translate press.
  if (services_.prepareService) {
    StartWorker([this] {
      std::string address = TranslationServiceHost().toStdString(), failure;
      if (!services_.prepareService(address, failure)) {
        qWarning("translation service: %s", failure.c_str());
      }
    });
  }
}

void MainWindow::FillVoiceList() {
  voiceList_->clear();
  const int count = engine_.GetVoiceCount();
  for (int i = 1; i <= count; ++i)
    voiceList_->addItem(FromProgramText(engine_.GetVoiceDescription(i)));
}

void MainWindow::RegisterVoiceEvents() {
  for (int event : {1, 2, 3, 4, 5, 7, 6, 8, 9, 10}) {
    if (event == kEventSentence) {
      engine_.SetEventHandler(event, [this](int context, const std::vector<EventArgument>& a) {
        OnSentence(context, a);
      });
    } else {
      engine_.SetEventHandler(event, [](int, const std::vector<EventArgument>&) {});
    }
  }
}

void MainWindow::CheckNetwork() {
  if (services_.internetConnected()) return;
  services_.showMessage(QStringLiteral("当前无网络连接，在线翻译功能无法使用"),
                        QStringLiteral("无网络"), MessageIcon::kInformation);
  noNetwork_ = true;
}

void MainWindow::OnSizeChanged() {}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) OnSizeChanged();
  QWidget::changeEvent(event);
}

void MainWindow::OnSplitterDragged(int destination) {
  splitter_->move(splitter_->x(), destination);
  // The upper box reaches down to the splitter.
  englishBox_->resize(englishBox_->width(), destination - englishBox_->y());
  const int h = splitter_->height();
  const int t = translationBox_->y(), k = translationBox_->height();
  translationBox_->setGeometry(translationBox_->x(), destination + h, translationBox_->width(),
                               (t + k) - (destination + h));
}

void MainWindow::OnToolbarClick(int index) {
  switch (index) {
    case kRead:
      engine_.SelectVoice(voiceIndex_);
      if (readerPaused_) {
        reader_.Resume();
        SetReaderPaused(false);
      } else {
        // With nothing held, 朗读 always reads: the selection, else from the caret's sentence.
        // Its sentence steps go over the selection, else over the whole text.
        const std::u16string text = englishBox_->toPlainText().toStdU16String();
        const BoxSpan selection = UserSelection();
        StartReading(ReadingStretch(text, selection, UserCaret()),
                     CommandStretch(static_cast<int>(text.size()), selection));
      }
      userScrolled_ = false;  // the view follows the reading again
      break;
    case kPause:
      // Holds the voice and the selection; again, both go on. With nothing being read there is
      // nothing to hold.
      if (activeReadings_ == 0) {
        SetReaderPaused(false);
      } else if (!readerPaused_) {
        reader_.Pause();
        SetReaderPaused(true);
      } else {
        reader_.Resume();
        SetReaderPaused(false);
      }
      break;
    case kStop:
      // Silences the voice at once and ends the read worker without its final report; a word
      // it reported just before is not shown any more. Nothing stays held.
      ++readGeneration_;
      reader_.Stop();
      SetReaderPaused(false);
      steps_.End();
      ShadeSentence();
      break;
    case kExport:
      if (const std::optional<QString> path = AskExportPath()) {
        ++activeExports_;
        UpdateBoxEditing();
        StartWorker([this, path = *path] { ExportWorker(path); });
      }
      break;
    case kTranslate:
      if (noNetwork_) return;
      if (englishBox_->toPlainText().isEmpty()) {
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
        services_.showMessage(ContactText() + QStringLiteral("提示请先输入要翻译的内容！"),
                              kDefaultTitle, MessageIcon::kInformation);
        englishBox_->setFocus();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
        return;
      }
      // One translation at a time: a click while one runs is told so and starts nothing.
      if (!translations_.TryBegin()) {
        SetStatusText(QStringLiteral("正在翻译……，请稍候"));
        return;
      }
      SetStatusText(QStringLiteral("正在翻译……"));
      // Blanks count as text here: only an empty box is refused.
      StartWorker([this] { TranslateWorker(); });
      break;
    default:
      break;
  }
}

QFileDialog* MainWindow::SaveDialog() {
  if (saveDialog_ != nullptr) return saveDialog_;
  saveDialog_ = new QFileDialog(this);
  saveDialog_->setObjectName(QStringLiteral("通用对话框1"));
  saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
  saveDialog_->setFileMode(QFileDialog::AnyFile);
  // WAV first, the one chosen unless the user picks another; the file's extension, typed or
  // from the chosen filter, decides the format.
  saveDialog_->setNameFilters(ExportNameFilters());
  // The file really written may differ from the name typed (the filter's extension is added),
  // so the window asks about replacing that file itself.
  saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
  saveDialog_->setDefaultSuffix(QString());
  saveDialog_->setWindowTitle(QString());
  return saveDialog_;
}

std::optional<QString> MainWindow::AskSaveFileName() {
  if (services_.askSaveFileName) return services_.askSaveFileName();
  QFileDialog* dialog = SaveDialog();
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString name = dialog->selectedFiles().front();
  dialog->selectFile(name);  // the next dialog starts with it
  return name;
}

std::optional<QString> MainWindow::AskExportPath() {
  // Asked about the file that will really be written; No goes back to the dialog.
  for (;;) {
    const std::optional<QString> name = AskSaveFileName();
    if (!name) return std::nullopt;
    const QString path = ExportPath(*name, SaveDialog()->selectedNameFilter());
    if (!QFileInfo::exists(path) || services_.askYesNo(QStringLiteral("文件已存在，是否替换？\n") +
                                                           QDir::toNativeSeparators(path),
                                                       kDefaultTitle)) {
      return path;
    }
  }
}

void MainWindow::SetReaderPaused(bool paused) {
  readerPaused_ = paused;
  buttons_[kPause]->setChecked(paused);
}

void MainWindow::UpdateBoxEditing() {
  // The text stays as it is while it is read or exported: typing would replace the selection
  // that shows the word or sentence being heard. The selection still shows.
  englishBox_->setReadOnly(activeReadings_ > 0 || activeExports_ > 0);
}

void MainWindow::ApplyFontSize(int pointSize, bool store) {
  if (pointSize <= 0) return;  // nothing stored: the boxes keep the desktop's size
  pointSize = std::clamp(pointSize, kMinFontSize, kMaxFontSize);
  for (QPlainTextEdit* box : {englishBox_, translationBox_}) {
    QFont font = box->font();
    font.setPointSize(pointSize);
    box->setFont(font);
  }
  if (store) settings_.WriteSetting(kFontSizeSection, DecimalText(pointSize));
}

void MainWindow::ZoomBoxes(int steps) {
  const int current = englishBox_->font().pointSize();
  ApplyFontSize((current > 0 ? current : 10) + steps, true);
}

void MainWindow::StartWorker(std::function<void()> work) {
  std::lock_guard lock(workersMutex_);
  if (ending_) return;
  // Workers that have ended are joined here, so that their threads do not pile up over a run.
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.finished->load()) return false;
    worker.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::thread([work = std::move(work), finished] {
                        work();
                        *finished = true;
                      }),
                      finished});
}

void MainWindow::EndWorkers() {
  ending_ = true;
  calls_.Close();
  if (lookup_) lookup_->Cancel();  // its request ends at once, not at its deadline
  reader_.Stop();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(workersMutex_);
    workers.swap(workers_);
  }
  // An export under way is cut short (nothing of it is kept; see ExportWorker); the purge is
  // repeated before each join, since a queued export may start speaking only after the last.
  for (Worker& worker : workers) {
    engine_.SpeakWithProgress("", kSpeakPurgeBefore | kSpeakAsync, {}, false);
    reader_.Stop();
    worker.thread.join();
  }
}

void MainWindow::ReadWorker(int reading, int voiceIndex, QString text, int offset) {
  // The voice chosen in the list reads.
  reader_.SelectVoiceAt(voiceIndex);
  const SpokenText spoken(text.toStdU16String(), offset);
  reader_.ReadAloud(
      spoken.VoiceText(),
      [this, &spoken, reading](bool done, int position, int length) {
        OnWordProgress(spoken, reading, done, position, length);
      },
      true);
  calls_.Run([this] {
    if (--activeReadings_ == 0) {
      SetReaderPaused(false);
      steps_.End();
      ShadeSentence();
    }
    UpdateBoxEditing();
  });
}

void MainWindow::OnWordProgress(const SpokenText& spoken, int reading, bool done, int position,
                                int length) {
  if (done) return;  // the selection stays on the last word
  const BoxSpan word = spoken.ToBox({position, length});
  // A word reported just before a stop is not shown once the stop has been pressed.
  calls_.Run([this, word, reading] {
    if (reading == readGeneration_) OnHeardWord(word);
  });
}

void MainWindow::OnSentence(int, const std::vector<EventArgument>& arguments) {
  const auto argument = [&](std::size_t i) {
    const auto* value = i < arguments.size() ? std::get_if<std::int32_t>(&arguments[i]) : nullptr;
    return value ? *value : 0;
  };
  BoxSpan sentence;
  int total = 0, offset = 0;
  {
    std::lock_guard lock(exportMutex_);
    sentence = exportText_.ToBox({argument(2), argument(3)});
    total = exportText_.BoxLength();
    offset = exportText_.BoxOffset();  // a selection exported counts from its start
  }
  calls_.Run([this, sentence, total, offset] {
    SelectInBox(sentence);
    const int position = sentence.position - offset;
    SetStatusText(QStringLiteral("当前位置 ") + QString::number(position) +
                  QStringLiteral(" /  总长度") + QString::number(total));
    exportProgress_->setRange(0, std::max(total, 1));
    exportProgress_->setValue(std::min(position + sentence.length, total));
    exportProgress_->show();
  });
}

void MainWindow::ExportWorker(QString path) {
  // However the worker ends, the export stops counting (once), so the box becomes editable.
  struct Finished {
    MainWindow* window;
    bool counted = false;
    void Count() {  // on the window thread
      if (std::exchange(counted, true)) return;
      --window->activeExports_;
      window->UpdateBoxEditing();
    }
    ~Finished() {
      window->calls_.Run([this] { Count(); });
    }
  } finished{this};
  std::unique_lock turn(exportTurn_, std::try_to_lock);
  if (!turn.owns_lock()) {
    ShowStatus(QStringLiteral("上一个导出尚未完成，本次导出排队等候……"));
    turn.lock();
  }
  if (ending_) return;
  ShowStatus(QStringLiteral("正在转换，请耐心等待........"));
  int ratePosition = 10;
  int voiceIndex = 0;
  calls_.Run([&] {
    ratePosition = rateSlider_->value();
    voiceIndex = voiceIndex_;
  });
  engine_.SelectVoice(voiceIndex);
  engine_.SetRate(ratePosition - 10);
  SpokenText spoken = CommandSpokenText();
  const Text text = spoken.VoiceText();
  {
    std::lock_guard lock(exportMutex_);
    exportText_ = std::move(spoken);
  }
  const std::size_t errorsBefore = engine_.GetErrorText().size();
  int error = 0;
  // Closing the window cuts the speech short; the engine then keeps nothing, and the file the
  // export would have replaced stays.
  const bool ok = !ending_ && engine_.ExportToFile(QFile::encodeName(path).toStdString(), text,
                                                   &error, &ending_);
  engine_.WaitUntilDone(100);
  if (ending_) return;
  QString reason;
  if (!ok) {
    reason = error != 0
                 ? QDir::toNativeSeparators(path) + QStringLiteral(": ") + SystemErrorText(error)
                 : FromProgramText(std::string_view(engine_.GetErrorText()).substr(errorsBefore));
  }
  calls_.Run([this, ok, reason, path, &finished] {
    finished.Count();  // before the signal: whoever hears it finds the box editable
    exportProgress_->hide();
    SetStatusText(ok ? QStringLiteral("转换完成！已保存到 ") + QDir::toNativeSeparators(path)
                     : QStringLiteral("转换失败：") + reason);
    emit ExportFinished(ok);
  });
}

void MainWindow::TranslateWorker() {
  // The last reply and its items are shared: this translation's work, up to the cookies after
  // the display, ends before the next one begins.
  std::lock_guard turn(translations_.Turn());
  if (ending_) return;
  // Sent as the voice is given it: a letter code page 936 lacks as its nearest ASCII letters
  // ("naïve" as "naive", not "na?ve", which would be looked up as "na" and "ve").
  const Text source = CommandSpokenText().VoiceText();
  // A text whose request the service would refuse is not sent: the user learns why.
  if (const std::size_t size = TranslationRequestBody(source).size();
      size > kMaxTranslationBodyBytes) {
    ShowTranslationOutcome(
        {}, false,
        QStringLiteral("翻译失败：文本太长（请求 %1 KB，上限 %2 KB），请分段翻译")
            .arg((size + 1023) / 1024)
            .arg(kMaxTranslationBodyBytes / 1024));
    return;
  }
  // The program's own service may answer on an address of its own: nothing is sent to a
  // listener on its port that this user did not start.
  std::string host = TranslationServiceHost().toStdString();
  if (std::string unprepared;
      services_.prepareService && !services_.prepareService(host, unprepared)) {
    ShowTranslationOutcome({}, false,
                           QStringLiteral("翻译失败：本机的翻译服务无法启动（%1）")
                               .arg(QString::fromStdString(unprepared)));
    return;
  }
  const TranslationReply reply = translations_.Request(
      host, source,
      services_.postForm ? services_.postForm : [this](const std::string& url, const Text& body) {
        // Closing the window ends a request under way.
        return PostTranslationForm(url, body, &ending_);
      });
  if (!reply.ok) {
    // Nothing of a failed request is shown as if it were a translation.
    ShowTranslationOutcome({}, false,
                           QStringLiteral("翻译失败：") + FromProgramText(reply.failure));
  } else {
    // The box's text now, not the one sent, decides what is shown.
    // The lines come as UTF-16: the reply's phonetics are not in the program's code page.
    QString shown;
    for (const std::u16string& line : translations_.Lines(ToProgramText(CommandText()))) {
      shown += QString::fromStdU16String(line) + QLatin1Char('\n');
    }
    // A reply with nothing in it: the service knows no such word.
    if (shown.trimmed().isEmpty()) shown = QStringLiteral("未找到\n");
    ShowTranslationOutcome(shown, true, QStringLiteral("翻译完成"));
  }
  if (services_.clearSiteCookies) services_.clearSiteCookies(host);
}

void MainWindow::ShowTranslationOutcome(const QString& shown, bool ok, const QString& status) {
  calls_.Run([this, shown, ok, status] {
    translationBox_->setPlainText(shown);
    // The first lines say the most: the view starts at the top.
    translationBox_->moveCursor(QTextCursor::Start);
    translationBox_->ensureCursorVisible();
    SetStatusText(status);
    // The next click may start a translation from here on (it waits for the cookies of this one).
    translations_.End();
    emit TranslationShown(ok);
  });
}

void MainWindow::SelectInBox(BoxSpan span) {
  calls_.Run([this, span] {
    QTextCursor cursor = englishBox_->textCursor();
    const int end = englishBox_->document()->characterCount() - 1;
    const int from = std::clamp(span.position, 0, std::max(end, 0));
    const int to = std::clamp(span.position + span.length, from, std::max(end, 0));
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // The selection is the window's own now: the commands do not take it for the user's.
    selectingInBox_ = true;
    englishBox_->setTextCursor(cursor);
    selectingInBox_ = false;
    windowSelection_ = true;
  });
}

void MainWindow::ShowStatus(const QString& text) {
  calls_.Run([this, text] { SetStatusText(text); });
}

void MainWindow::SetStatusText(const QString& text) {
  statusText_->setText(text);
  emit StatusChanged(text);
}

void MainWindow::OnVoiceChosen() {
  const int position = voiceList_->currentIndex();
  settings_.WriteSetting(kVoiceSection, DecimalText(position));
  // The list may grow; the description finds the voice again.
  settings_.WriteSetting(kVoiceNameSection, engine_.GetVoiceDescription(position + 1));
  voiceIndex_ = voiceList_->currentIndex();
  // The reading voice follows the list, also in the middle of a reading.
  reader_.SelectVoiceAt(voiceIndex_);
}

void MainWindow::OnVolumeMoved() { volumeLabel_->setText(QString::number(volumeSlider_->value())); }

void MainWindow::OnVolumeReleased() {
  volumeLabel_->setText(QString::number(volumeSlider_->value()));
  settings_.WriteSetting(kVolumeSection, ToProgramText(volumeLabel_->text()));
  reader_.SetVolume(volumeSlider_->value());
}

void MainWindow::OnRateMoved() { rateLabel_->setText(QString::number(rateSlider_->value() - 10)); }

void MainWindow::OnRateReleased() {
  rateLabel_->setText(QString::number(rateSlider_->value() - 10));
  settings_.WriteSetting(kRateSection, DecimalText(rateSlider_->value()));
  reader_.SetRate(rateSlider_->value() - 10);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
  // Sliders moved by keys or the wheel: each step is applied and stored, as a mouse release is.
  if ((key != nullptr || event->type() == QEvent::Wheel) &&
      (watched == volumeSlider_ || watched == rateSlider_)) {
    auto* slider = static_cast<QSlider*>(watched);
    const int before = slider->value();
    slider->event(event);
    if (slider->value() != before) {
      if (slider == volumeSlider_)
        OnVolumeReleased();
      else
        OnRateReleased();
    }
    return true;
  }
  // Toolbar buttons: Enter presses them as Space does.
  if (key != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
      key->modifiers() == Qt::NoModifier) {
    if (auto* button = qobject_cast<QToolButton*>(watched);
        button && button->parent() == toolbar_) {
      button->click();
      return true;
    }
  }
  if (englishBox_ == nullptr || translationBox_ == nullptr) {  // still being built
    return QWidget::eventFilter(watched, event);
  }
  const bool box = watched == englishBox_ || watched == translationBox_;
  const bool boxView = watched == englishBox_->viewport() || watched == translationBox_->viewport();
  if (box && key != nullptr && (key->modifiers() & Qt::ControlModifier)) {
    auto* edit = static_cast<QPlainTextEdit*>(watched);
    switch (key->key()) {
      case Qt::Key_Tab:  // Tab moves the focus; Ctrl+Tab types a tab
        if (!edit->isReadOnly()) edit->insertPlainText(QStringLiteral("\t"));
        return true;
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        ZoomBoxes(1);
        return true;
      case Qt::Key_Minus:
        ZoomBoxes(-1);
        return true;
      default:
        break;
    }
  }
  if (boxView && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      wheelZoom_ += wheel->angleDelta().y();
      // One step per notch (120); a touchpad's small deltas add up.
      while (wheelZoom_ >= 120) {
        ZoomBoxes(1);
        wheelZoom_ -= 120;
      }
      while (wheelZoom_ <= -120) {
        ZoomBoxes(-1);
        wheelZoom_ += 120;
      }
      return true;
    }
  }
  if (watched == englishBox_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The box selects the word first, as ever; its entry shows once the box has done so.
    QMetaObject::invokeMethod(this, &MainWindow::OnWordDoubleClicked, Qt::QueuedConnection);
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // After the slider has taken the release itself.
    if (watched == volumeSlider_) {
      volumeSlider_->event(event);
      OnVolumeReleased();
      return true;
    }
    if (watched == rateSlider_) {
      rateSlider_->event(event);
      OnRateReleased();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // An export under way would be cut short: the user decides.
  if (activeExports_ > 0 &&
      !services_.askYesNo(QStringLiteral("导出尚未完成，确定要退出吗？"), kDefaultTitle)) {
    event->ignore();
    return;
  }
  // OnDestroying: the farewell, then the window goes and the workers with it.
  services_.showMessage(ContactText(), QStringLiteral("欢迎捐助我们！"), MessageIcon::kNone);
  EndWorkers();
  event->accept();
}

}  // namespace quillorn
