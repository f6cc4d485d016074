// The window's desktop habits: what a screen reader is told about it, Qt's own texts in
// Chinese, where each copy of the program opens, and fitting a screen too small for it. The
// real window (offscreen) over the real speech objects.
#include <QAccessible>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/window_accessibility.h"
#include "app/window_fit.h"
#include "app/window_placement.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"

namespace quillorn {
namespace {

// A window over fresh speech objects and its own folder for set.ini; not yet created or shown.
class Harness {
 public:
  Harness() {
    reader = std::make_unique<ReaderVoice>();
    engine = std::make_unique<SpeechEngine>();
    window =
        std::make_unique<MainWindow>(*reader, *engine, dir.filePath("set.ini"), WindowServices());
  }
  ~Harness() {
    window.reset();
    reader.reset();
    engine.reset();
  }
  QWidget* Find(const char* name) const {
    return window->findChild<QWidget*>(QString::fromUtf8(name));
  }

  QTemporaryDir dir;
  std::unique_ptr<ReaderVoice> reader;
  std::unique_ptr<SpeechEngine> engine;
  std::unique_ptr<MainWindow> window;
};

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The names of the labels a screen reader is told label `control`.
QStringList LabelNames(QWidget* control) {
  QStringList names;
  for (const auto& [label, relation] : Accessible(control)->relations(QAccessible::Label)) {
    names << label->text(QAccessible::Name);
  }
  return names;
}

}  // namespace

class DesktopHabitsTest : public QObject {
  Q_OBJECT

 private slots:
  void ScreenReadersSeeAWindowAndNamedLabelledControls_data() {
    QTest::addColumn<bool>("fitted");
    QTest::newRow("as designed") << false;
    // The labels and their controls move into a scroll area together.
    QTest::newRow("fitted to a small screen") << true;
  }
  void ScreenReadersSeeAWindowAndNamedLabelledControls() {
    QFETCH(bool, fitted);
    Harness h;
    if (fitted) QVERIFY(FitWindowToScreen(h.window.get(), h.Find("状态条1"), {0, 0, 500, 300}));
    QVERIFY(MakeWindowAccessible(h.window.get()));
    QVERIFY(MakeWindowAccessible(h.window.get()));  // a second call changes nothing

    QAccessibleInterface* window = Accessible(h.window.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), h.window->windowTitle());
    h.window->setWindowTitle(QStringLiteral("新标题"));
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("新标题"));

    const struct {
      const char* control;
      const char* name;
      const char* label;  // its labelled-by label's name; null: none
      QAccessible::Role role;
    } controls[] = {
        {"滑块条_音量", "调节音量", "调节音量", QAccessible::Slider},
        {"滑块条_语速", "调节语速", "调节语速", QAccessible::Slider},
        {"组合框_语音库", "语音库", "语音库", QAccessible::ComboBox},
        {"编辑框1", "英文", "英文:", QAccessible::EditableText},
        {"编辑框2", "译文", nullptr, QAccessible::EditableText},
        {"分隔条1", "分隔条", nullptr, QAccessible::Separator},
        {"工具条1", "工具条", nullptr, QAccessible::ToolBar},
    };
    for (const auto& control : controls) {
      const QByteArray trace(control.control);
      QWidget* widget = h.Find(control.control);
      QVERIFY2(widget != nullptr, trace);
      QAccessibleInterface* accessible = Accessible(widget);
      QVERIFY2(accessible->role() == control.role, trace);
      // Qt on Linux names a combo box by its current item and leaves its label to the
      // labelled-by relation; the name is still there for other platforms.
      const QString name = control.role == QAccessible::ComboBox
                               ? widget->accessibleName()
                               : accessible->text(QAccessible::Name);
      QVERIFY2(name == QString::fromUtf8(control.name), trace);
      const QStringList expected =
          control.label ? QStringList{QString::fromUtf8(control.label)} : QStringList();
      QVERIFY2(LabelNames(widget) == expected,
               trace + ": " + LabelNames(widget).join(',').toUtf8());
    }
    // The toolbar's buttons are still there for the screen reader, under their texts.
    QAccessibleInterface* toolbar = Accessible(h.Find("工具条1"));
    QStringList buttons;
    for (int i = 0; i < toolbar->childCount(); ++i)
      buttons << toolbar->child(i)->text(QAccessible::Name);
    QCOMPARE(buttons, QStringList({"朗读", "暂停", "停止", "导出音频", "一键翻译"}));
  }

  void QtsOwnTextsAreChinese() {
    QVERIFY(InstallQtTranslations(*QCoreApplication::instance()));
    const struct {
      const char* context;
      const char* text;
    } texts[] = {{"QPlatformTheme", "Cancel"},
                 {"QPlatformTheme", "Save"},
                 {"QFileDialog", "File &name:"},
                 {"QWidgetTextControl", "&Copy"}};
    for (const auto& text : texts) {
      const QString translated = QCoreApplication::translate(text.context, text.text);
      QVERIFY2(translated != QString::fromUtf8(text.text) &&
                   translated.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
               qPrintable(QStringLiteral("%1: %2").arg(text.text, translated)));
    }
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
  }

  void EachCopyTakesTheFirstFreeNumber() {
    QTemporaryDir runtime;
    std::optional<WindowSlot> first = WindowSlot::Take(runtime.path());
    const WindowSlot second = WindowSlot::Take(runtime.path());
    QVERIFY(first->Held() && second.Held());
    QCOMPARE(first->Number(), 0);
    QCOMPARE(second.Number(), 1);
    QVERIFY(QFile::exists(runtime.filePath("quillorn-window-1.lock")));
    first.reset();
    QCOMPARE(WindowSlot::Take(runtime.path()).Number(), 0);

    // A copy that has been open a long time keeps its number.
    const QString lockFile = runtime.filePath("quillorn-window-0.lock");
    const WindowSlot longOpen = WindowSlot::Take(runtime.path());
    QFile aged(lockFile);
    QVERIFY(aged.open(QIODevice::ReadWrite));
    QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    aged.close();
    QCOMPARE(WindowSlot::Take(runtime.path()).Number(), 2);
  }

  void ACopyThatEndedWithoutReleasingItsNumberFreesIt() {
    QTemporaryDir runtime;
    // The lock file of a process that is no longer running.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted());
    const qint64 pid = ended.processId();
    QVERIFY(ended.waitForFinished());
    QFile lock(runtime.filePath("quillorn-window-0.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\ntrue\n\n");
    lock.close();
    QCOMPARE(WindowSlot::Take(runtime.path()).Number(), 0);
  }

  void NoRuntimeFolderMeansCopyZeroAndNoLock() {
    const WindowSlot slot = WindowSlot::Take(QStringLiteral("/nonexistent/quillorn"));
    QCOMPARE(slot.Number(), 0);
    QVERIFY(!slot.Held());
  }

  void CopiesOpenCentredThenCascadedWithinTheScreen() {
    const QSize frame(594, 478);
    const QRect screen(0, 0, 1920, 1080);
    const QRect panel(100, 40, 800, 560);  // an area beside a panel, smaller than the cascade
    const struct {
      QRect available;
      int copy;
      QPoint expected;
    } cases[] = {
        {screen, 0, {663, 301}},
        {screen, 1, {693, 331}},
        {screen, 2, {723, 361}},
        {panel, 0, {203, 81}},
        // x: 203 + 90 stays within 100..306; y: 81 + 90 wraps round within 40..122.
        {panel, 3, {293, 88}},
        // Larger than the area: its top-left corner, caption first.
        {{0, 0, 500, 300}, 0, {0, 0}},
        {{0, 0, 500, 300}, 4, {0, 0}},
    };
    for (const auto& c : cases) {
      QCOMPARE(PlaceWindow(frame, c.available, c.copy), c.expected);
    }
    // Every copy inside the area, and no two of the first ten at the same place.
    QList<QPoint> places;
    for (int copy = 0; copy < 10; ++copy) {
      const QPoint place = PlaceWindow(frame, panel, copy);
      QVERIFY(panel.contains(QRect(place, frame)));
      QVERIFY2(!places.contains(place), qPrintable(QString::number(copy)));
      places << place;
    }
  }

  void AWindowTooLargeForTheScreenScrollsWithItsStatusBarShown_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("before it is shown") << false;
    QTest::newRow("while it is shown") << true;
  }
  void AWindowTooLargeForTheScreenScrollsWithItsStatusBarShown() {
    QFETCH(bool, shownFirst);
    Harness h;
    QWidget* statusBar = h.Find("状态条1");
    const QRect designed = h.Find("编辑框1")->geometry();
    QWidget* hidden = h.Find("透明标签_语速");
    hidden->hide();
    if (shownFirst) {
      h.window->show();
      QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    }
    QVERIFY(FitWindowToScreen(h.window.get(), statusBar, {0, 0, 500, 300}));

    // The window and its frame fit; the status bar spans its bottom edge.
    QVERIFY(
        QRect(0, 0, 500, 300).contains(QRect({0, 0}, h.window->size().grownBy(kFrameAllowance))));
    QCOMPARE(h.window->minimumSize(), h.window->maximumSize());
    QCOMPARE(statusBar->parentWidget(), h.window.get());
    QCOMPARE(statusBar->geometry(), QRect(0, h.window->height() - 20, h.window->width(), 20));
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    QVERIFY(statusBar->isVisible());

    // Every control is where it was, in the scroll area's content, and each corner of it can be
    // scrolled into view.
    auto* area = h.window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(area != nullptr);
    QVERIFY(area->geometry().bottom() < statusBar->y());
    QCOMPARE(h.Find("编辑框1")->geometry(), designed);
    QVERIFY(hidden->isHidden());  // what was hidden stays so
    for (const char* name :
         {"编辑框1", "编辑框2", "组合框_语音库", "滑块条_音量", "工具条1", "标签1", "透明标签4"}) {
      QWidget* control = h.Find(name);
      QVERIFY2(control != nullptr && control->isVisible(), name);
      QCOMPARE(control->parentWidget(), area->widget());
      for (const QPoint corner :
           {control->geometry().topLeft(), control->geometry().bottomRight()}) {
        area->ensureVisible(corner.x(), corner.y(), 1, 1);
        const QPoint seen = area->widget()->mapTo(area->viewport(), corner);
        QVERIFY2(area->viewport()->rect().contains(seen), name);
      }
    }
    // The save dialog stays the window's own dialog.
    QTRY_VERIFY(h.window->findChild<QWidget*>(QStringLiteral("通用对话框1")) != nullptr);
    QCOMPARE(h.window->findChild<QWidget*>(QStringLiteral("通用对话框1"))->parentWidget(),
             h.window.get());
  }

  void AWindowThatFitsIsLeftAsItIs() {
    Harness h;
    QVERIFY(!FitWindowToScreen(h.window.get(), h.Find("状态条1"), {0, 0, 1920, 1080}));
    QCOMPARE(h.window->size(), QSize(586, 442));
    QCOMPARE(h.Find("编辑框1")->parentWidget(), h.window.get());
    QCOMPARE(h.Find("状态条1")->geometry(), QRect(0, 422, 586, 20));
    QVERIFY(h.window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly) == nullptr);
  }
};

}  // namespace quillorn

QTEST_MAIN(quillorn::DesktopHabitsTest)
#include "desktop_habits_test.moc"
