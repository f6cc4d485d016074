// The program's one window: the English text, the translation, the toolbar commands, the voice
// list and the volume and rate sliders, and the status bar. It wires the controls to their
// handlers and hands long work to worker threads; the speech objects do the speaking.
#ifndef QUILLORN_APP_MAIN_WINDOW_H_
#define QUILLORN_APP_MAIN_WINDOW_H_

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/reading_range.h"
#include "app/sentence_steps.h"
#include "app/settings_file.h"
#include "app/spoken_text.h"
#include "app/window_services.h"
#include "app/window_thread_calls.h"
#include "speech/holders/voice_object.h"

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSlider;
class QStatusBar;
class QToolButton;

namespace quillorn {

class ReaderVoice;
class SpeechEngine;
class SplitterBar;
class WordLookup;
class WordPopup;

// The maker's contact text: in the caption, the status bar, the farewell box and a warning.
QString ContactText();

// The About box's text: what the program is, and the attribution its dictionary data asks for.
QString AboutText();

// Indices of the toolbar's buttons.
enum ToolbarButton : int { kRead = 0, kPause = 1, kStop = 2, kExport = 3, kTranslate = 4 };

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `settingsPath`: where set.ini lives (SettingsFile::LocateFile).
  MainWindow(ReaderVoice& reader, SpeechEngine& engine, QString settingsPath,
             WindowServices services, QWidget* parent = nullptr);
  // Ends every worker first (EndWorkers).
  ~MainWindow() override;

  // Creation: initialises the speech engine, applies set.ini, fills the voice list, binds the
  // voice events and tests the network. Called once, before the window is shown.
  void OnCreated();
  void OnSizeChanged();
  void OnSplitterDragged(int destination);
  void OnToolbarClick(int index);
  // The About box (F1, or the toolbar's context menu).
  void ShowAbout();
  void OnVoiceChosen();
  void OnVolumeMoved();
  void OnVolumeReleased();
  void OnRateMoved();
  void OnRateReleased();
  // Reading progress (on the read worker of reading number `reading`): selects the word heard
  // in 编辑框1.
  void OnWordProgress(const SpokenText& spoken, int reading, bool done, int position, int length);
  // Voice event 7 of the engine (during an export): selects the sentence and shows the progress.
  void OnSentence(int context, const std::vector<EventArgument>& arguments);

  // No control changes from workers any more, the reading stopped, an export cut short; returns
  // when every worker has ended.
  void EndWorkers();

  int VoiceIndex() const { return voiceIndex_; }
  bool NoNetwork() const { return noNetwork_; }
  bool ReaderPaused() const { return readerPaused_; }
  bool Created() const { return created_; }

 signals:
  // An export ended: whether it succeeded.
  void ExportFinished(bool ok);
  // A translation was shown in 编辑框2: whether its request worked.
  void TranslationShown(bool ok);
  // Panel 1 of the status bar now shows `text`.
  void StatusChanged(const QString& text);
  // The word popup (词条弹窗) was filled: with the word's entry (true) or why there is none.
  void WordEntryShown(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FillVoiceList();
  void RegisterVoiceEvents();
  void CheckNetwork();
  void StartWorker(std::function<void()> work);
  // The sound server's question and the translation service's start, once the window is first
  // painted.
  void AfterFirstPaint();
  // 通用对话框1, made on first use.
  QFileDialog* SaveDialog();
  // `reading`: the stop count when it began; its words are shown only until the next stop.
  // `text`: the part of the box's text read, from box position `offset`.
  void ReadWorker(int reading, int voiceIndex, QString text, int offset);
  // `path`: the file to write, as AskExportPath gave it.
  void ExportWorker(QString path);
  void TranslateWorker();
  // On the window thread: 编辑框2 shows `shown` (emptied on a failure), the status bar `status`;
  // the translation is over and TranslationShown(ok) raised.
  void ShowTranslationOutcome(const QString& shown, bool ok, const QString& status);
  // The save dialog's confirmed name, as typed.
  std::optional<QString> AskSaveFileName();
  // The file an export will write: the confirmed name, with the chosen filter's extension when
  // it ends in none of the formats' (ExportPath); an existing file only when the user agreed to
  // replace it.
  std::optional<QString> AskExportPath();
  void SetReaderPaused(bool paused);
  // 编辑框1 is read-only while a reading or an export runs.
  void UpdateBoxEditing();
  // Both boxes' font size (points; 0 or less: unchanged), kept in set.ini when `store`.
  void ApplyFontSize(int pointSize, bool store);
  void ZoomBoxes(int steps);
  // From any thread: through the window thread while the worker waits.
  void ShowStatus(const QString& text);
  void SetStatusText(const QString& text);  // on the window thread
  void SelectInBox(BoxSpan span);

  // Reading (main_window_reading.cpp), on the window thread. The context menu of 编辑框1, the
  // sentence steps' actions and the watch on the user's scrolling.
  void BuildReadingControls();
  // Starts a reading of `stretch` of the box's text, whose sentence steps go over `scope` (which
  // holds the stretch and ends where it ends).
  void StartReading(BoxSpan stretch, BoxSpan scope);
  // 从这里朗读: a new reading from the sentence at `position` (the caret's when none is given).
  void ReadFromHere(std::optional<int> position);
  // Alt+Left, Alt+Right: the voice and the selection go to the step's sentence, held or not.
  void StepSentence(bool forward);
  // The voice reads anew from sentence `index` of the reading to the reading's end.
  void RestartReadingAt(int index);
  void OnHeardWord(BoxSpan word);
  // Selects the word and scrolls the view as the look-ahead says.
  void ShowHeardWord(BoxSpan word);
  // The tint behind the sentence being read; none when nothing is read.
  void ShadeSentence();
  void ShowBoxMenu(QPoint at);
  // The user's selection (length 0: none) and caret; what the window selected itself counts as
  // no selection with the caret at the start.
  BoxSpan UserSelection() const;
  int UserCaret() const;
  // From any thread: the part of the box's text an export or a translation takes.
  QString CommandText();
  SpokenText CommandSpokenText();

  // A word's entry (main_window_word.cpp), on the window thread: the popup beside a word
  // double-clicked in 编辑框1 while nothing is read or exported, its lookup and its buttons.
  void BuildWordPopup();
  void OnWordDoubleClicked();
  void ShowWordEntry(WordLookup* lookup);
  // The word, with the chosen voice; a word still being said gives way.
  void SpeakWord(const QString& word);

  ReaderVoice& reader_;
  SpeechEngine& engine_;
  SettingsFile settings_;
  WindowServices services_;
  WindowThreadCalls calls_;

  // Controls, by their names.
  QWidget* toolbar_ = nullptr;                // 工具条1
  QPlainTextEdit* englishBox_ = nullptr;      // 编辑框1
  SplitterBar* splitter_ = nullptr;           // 分隔条1
  QPlainTextEdit* translationBox_ = nullptr;  // 编辑框2
  QSlider* volumeSlider_ = nullptr;           // 滑块条_音量
  QLabel* volumeLabel_ = nullptr;             // 透明标签_音量
  QSlider* rateSlider_ = nullptr;             // 滑块条_语速
  QLabel* rateLabel_ = nullptr;               // 透明标签_语速
  QComboBox* voiceList_ = nullptr;            // 组合框_语音库
  QStatusBar* statusBar_ = nullptr;           // 状态条1
  QLabel* statusText_ = nullptr;              // its panel 1
  QProgressBar* exportProgress_ = nullptr;    // beside panel 1 while an export runs
  QFileDialog* saveDialog_ = nullptr;         // 通用对话框1, once made
  QToolButton* buttons_[5] = {};              // 工具条1's buttons, by index

  // State of the shell, on the window thread.
  QString programDirectory_;
  int voiceIndex_ = 0;
  bool noNetwork_ = false;
  bool readerPaused_ = false;
  bool created_ = false;
  bool painted_ = false;            // the window has had its first paint
  bool startedAfterPaint_ = false;  // AfterFirstPaint's work for a created window is under way
  QString creationNotice_;          // what the status line said when the window was created
  static constexpr int kUnpaintedDelay = 300;  // ms: when the window is never painted
  int readGeneration_ = 0;                     // stops so far
  int activeReadings_ = 0;                     // read workers not yet ended
  int activeExports_ = 0;  // export workers not yet ended, waiting ones included
  int wheelZoom_ = 0;      // Ctrl+wheel turns not yet a whole step

  // The reading's place, on the window thread.
  SentenceSteps steps_;
  BoxSpan readingScope_;          // what the latest 朗读's sentence steps go over
  bool userScrolled_ = false;     // since the latest 朗读: the view stays where the user put it
  bool windowSelection_ = false;  // the box's selection is the heard word or exported sentence
  bool selectingInBox_ = false;   // the window itself is moving the box's cursor
  std::optional<int> menuPosition_;      // where 编辑框1's context menu was asked for
  QAction* readFromHere_ = nullptr;      // 从这里朗读
  QAction* previousSentence_ = nullptr;  // 上一句 (Alt+Left)
  QAction* nextSentence_ = nullptr;      // 下一句 (Alt+Right)

  // A word's entry, on the window thread.
  WordPopup* wordPopup_ = nullptr;      // 词条弹窗
  std::unique_ptr<WordLookup> lookup_;  // the latest lookup; an older one's result is dropped

  // Workers.
  std::mutex workersMutex_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Worker> workers_;
  std::atomic<bool> ending_{false};
  std::mutex exportTurn_;   // one export at a time; the next waits its turn
  std::mutex exportMutex_;  // guards exportText_
  SpokenText exportText_;   // the text being exported, for the sentence events
  Translations translations_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_MAIN_WINDOW_H_
