// The Qt tintgau window driven as a user drives it: its layout, options, runs and messages.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>

#include "gui_support.h"
#include "shared/samples/sample_gauge.h"
#include "shared/undo/undo_journal.h"
#include "support/file_holder_posix.h"
#include "support/gau_builder.h"
#include "support/image_run.h"
#include "support/temp_dir.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::test;

namespace {

// Drives a TintWindow over a temporary folder of built gauge files and checks its looks, its runs
// and what it tells the user. init writes the files, a test may add or remove some, and makeWindow
// then builds the window, which lists the folder as it is at that moment. The patch hook counts
// the run, records its options, plays an optional interruption and then does the real PatchRun;
// the other hooks count or collect beeps, messages and quits. Expected file contents come from
// RunPlain on the same bytes and options, so the window is measured against the run itself and not
// against fixed bytes.
constexpr std::int16_t kKey = 0x1234;

// Marker, two entries, and between them a plain and a digit element with the anchor value.
std::vector<std::uint8_t> InstrumentBytes() {
  GauBuilder b;
  b.Gap(64, 0x33).Marker().Gap(4).Entry(kKey);
  // Both elements carry the first entry's key, so which of them a run changes depends on the
  // digits option: the first has the plain flag 3, the second kDigitFlag.
  b.Element(3, GauBuilder::Keyed(kKey), 6).Element(kDigitFlag, GauBuilder::Keyed(kKey), 20);
  // The second entry has a key of its own that no element here uses.
  b.Gap(16).Entry(0x2222).Gap(80).Terminator();
  return b.Bytes();
}

// Builds 1002 entries with one key to overfill the entry table. The element after the first entry
// carries that same key.
std::vector<std::uint8_t> TooManyEntries() {
  GauBuilder b;
  b.Marker();
  for (int i = 0; i < 1002; ++i) {
    b.Entry(kKey);
    if (i == 0) {
      b.Element(3, GauBuilder::Keyed(kKey), 9).Gap(16);
    }
  }
  return b.Bytes();
}

}  // namespace

class TstTintWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void windowFrame();
  void controlLayout_data();
  void controlLayout();
  void focusAndTabOrder();
  void listShowsInstrumentFilesOnly();
  void labelsFollowTheButtons();
  void runPatchesWithTheShownOptions_data();
  void runPatchesWithTheShownOptions();
  void laterRunsKeepTheFirstOriginal();
  void backupThatCannotBeKeptIsToldOnce();
  void nameThatIsNotUtf8StillRuns();
  void otherKeysNeverRun();
  void noSelectionNoRun();
  void fileWithoutMarkerStillBeeps();
  void unopenableFileIsWarnedAbout_data();
  void unopenableFileIsWarnedAbout();
  void fullEntryTableIsWarnedAbout();
  void gaugeWhoseWordsAllLieInItsBitmapsIsWarnedAbout();
  void fileHeldByAnotherProgramIsWarnedAbout();
  void interruptedRunIsUndoneFirstAndSaid();
  void listIsNotRefreshed();
  void inputDuringARunIsDropped();
  void unreadableFolderIsWarnedAbout();
  void exitEndsTheProgram();
  void closeRequestEndsAsExitDoes();
  void closeRequestDuringARunWaitsForItsEnd();

 private:
  void makeWindow(const std::filesystem::path& folder = {});
  // Looked up anew on each call, because makeWindow replaces the window and a kept pointer would
  // dangle.
  QListWidget* list() { return window_->findChild<QListWidget*>("File1"); }
  QString label(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
  void click(const char* name) {
    QTest::mouseClick(window_->findChild<QPushButton*>(name), Qt::LeftButton);
  }
  // Makes the item current without starting a run; a test starts the run itself with a key or a
  // double-click.
  void select(const QString& name) {
    const auto items = list()->findItems(name, Qt::MatchExactly);
    QVERIFY(!items.isEmpty());
    list()->setCurrentItem(items.first());
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TintWindow> window_;
  int patches_ = 0;
  int beeps_ = 0;
  int quits_ = 0;
  // Taken inside the patch hook, because the wait window is hidden again by the time the key press
  // or click returns to the test.
  bool waitVisibleDuringRun_ = false;
  TintOptions optionsOfLastRun_;
  QStringList warnings_;
  QStringList notes_;  // what the window told, with the runs made until then
  // Called from within the patch hook, before the real run starts. It fires for one run only and
  // is then empty.
  std::function<void()> duringRun_;
};

// Puts two gauges, with extensions in different case, and one file of another kind into a new
// folder. No window is made yet, so that a test can still change what will be listed.
void TstTintWindow::init() {
  dir_ = std::make_unique<TempDir>();
  WriteFileBytes(*dir_ / "panel.gau", InstrumentBytes());
  WriteFileBytes(*dir_ / "RADIO.GAU", InstrumentBytes());
  WriteFileBytes(*dir_ / "notes.txt", {1, 2, 3});
  patches_ = beeps_ = quits_ = 0;
  waitVisibleDuringRun_ = false;
  warnings_.clear();
  notes_.clear();
  duringRun_ = nullptr;
}

// An empty path stands for the test's own folder; only the test of an unreadable folder passes
// another. Exposure is awaited so that clicks and item rectangles refer to a window that is really
// laid out.
void TstTintWindow::makeWindow(const std::filesystem::path& folder) {
  TintHooks hooks;
  hooks.patch = [this](const std::filesystem::path& file, const TintOptions& options,
                       const RunControl& control) {
    // Counted on entry, so the number also covers runs that fail or find nothing to change.
    ++patches_;
    optionsOfLastRun_ = options;
    if (duringRun_) {
      std::exchange(duringRun_, nullptr)();  // once: a replayed run must not post again
    }
    waitVisibleDuringRun_ = window_->waitWindow() != nullptr && window_->waitWindow()->isVisible();
    // The real run on the real file, with the window's own control object passed through
    // unchanged.
    return PatchRun(file, options, RunMode::kWrite, control);
  };
  hooks.beep = [this] { ++beeps_; };
  hooks.warn = [this](const QString& message) { warnings_ << message; };
  hooks.inform = [this](const QString& message) {
    // The number of runs at that moment is made part of the text, which lets one comparison check
    // both the wording and that the note came no earlier than the run: a note given before the
    // first run would end in "after 0 runs".
    notes_ << QString("%1 after %2 runs").arg(message).arg(patches_);
  };
  hooks.quit = [this] { ++quits_; };
  window_ = std::make_unique<TintWindow>(folder.empty() ? dir_->path() : folder, hooks);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// The window goes before the folder it shows.
void TstTintWindow::cleanup() {
  window_.reset();
  dir_.reset();
}

void TstTintWindow::windowFrame() {
  makeWindow();
  QCOMPARE(window_->objectName(), QString("tintgau"));
  QCOMPARE(window_->windowTitle(),
           QString("TINTGAU - Highlight file, then Double-Click or press Enter"));
  QVERIFY(HasBareTitleBar(*window_));
  const QSize client(Px(5772), Px(4548));
  QCOMPARE(window_->size(), client);
  QCOMPARE(window_->minimumSize(), client);  // fixed: not resizable
  QCOMPARE(window_->maximumSize(), client);
  QCOMPARE(window_->pos(), QPoint(Px(108), Px(384)));
  QCOMPARE(window_->palette().color(QPalette::Window), QColor(255, 128, 128));
  QVERIFY(!window_->windowIcon().isNull());
}

// File1 has an empty caption because a list has none, and controlLayout compares captions only for
// buttons and labels. Each option label shares top and height with its button: Command2 ends at
// 720 + 1812 = 2532 and Label1 starts at 2760, both at top 3600.
void TstTintWindow::controlLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<double>("points");
  QTest::newRow("File1") << "File1" << TwipsRect(720, 240, 4332, 3168) << "" << 9.6;
  QTest::newRow("Command1") << "Command1" << TwipsRect(3840, 3720, 1212, 612) << "EXIT" << 13.8;
  QTest::newRow("Command2") << "Command2" << TwipsRect(720, 3600, 1812, 372) << "Include Digits >"
                            << 12.0;
  QTest::newRow("Command3") << "Command3" << TwipsRect(720, 4080, 1812, 372) << "Color >" << 12.0;
  QTest::newRow("Label1") << "Label1" << TwipsRect(2760, 3600, 732, 372) << "NO" << 12.0;
  QTest::newRow("Label2") << "Label2" << TwipsRect(120, 120, 492, 492) << "1.1" << 18.0;
  QTest::newRow("Label3") << "Label3" << TwipsRect(2760, 4080, 732, 372) << "Pink" << 12.0;
}

void TstTintWindow::controlLayout() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QFETCH(double, points);
  makeWindow();
  auto* widget = window_->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->geometry(), geometry);
  QCOMPARE(widget->font().family(), QString("MS Sans Serif"));
  QCOMPARE(widget->font().pointSizeF(), points);
  QVERIFY(!widget->font().bold());
  // The casts pick the checks by widget type; the list matches neither and is held only to
  // geometry and font.
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QCOMPARE(button->text(), caption);
  }
  if (auto* text = qobject_cast<QLabel*>(widget)) {
    QCOMPARE(text->text(), caption);
    // A label paints its Window colour only when it fills its background, so the colour compared
    // next would mean nothing on screen without this.
    QVERIFY(text->autoFillBackground());
    QCOMPARE(text->palette().color(QPalette::Window), QColor(255, 128, 128));
  }
}

void TstTintWindow::focusAndTabOrder() {
  makeWindow();
  window_->activateWindow();
  // Focus is only given to widgets of an active window, so the checks after this depend on the
  // wait.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCOMPARE(QApplication::focusWidget(), list());
  // The list has the focus first; Tab then visits the three buttons in the order of their numbers
  // and returns to the list.
  for (const char* next : {"Command1", "Command2", "Command3", "File1"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString(next));
  }
}

void TstTintWindow::listShowsInstrumentFilesOnly() {
  // A directory with a gauge's extension, made before the window reads the folder. The count of 2
  // shows that it and notes.txt are both left out.
  std::filesystem::create_directory(*dir_ / "folder.gau");
  makeWindow();
  QCOMPARE(list()->count(), 2);
  // panel.gau before RADIO.GAU means the order ignores case; by character code the capital R would
  // come first.
  QCOMPARE(list()->item(0)->text(), QString("panel.gau"));
  QCOMPARE(list()->item(1)->text(), QString("RADIO.GAU"));
}

// Each loop presses its button through one full cycle, so the last value is the starting one: two
// presses for the colour, three for the digits.
void TstTintWindow::labelsFollowTheButtons() {
  makeWindow();
  QCOMPARE(label("Label3"), QString("Pink"));
  QCOMPARE(label("Label1"), QString("NO"));
  for (const char* shown : {"White", "Pink"}) {
    click("Command3");
    QCOMPARE(label("Label3"), QString(shown));
  }
  for (const char* shown : {"YES", "ONLY", "NO"}) {
    click("Command2");
    QCOMPARE(label("Label1"), QString(shown));
  }
}

// The presses are counted from the start values Pink and NO. One colour press gives White, one
// digits press YES and two digits presses ONLY.
void TstTintWindow::runPatchesWithTheShownOptions_data() {
  QTest::addColumn<bool>("byEnter");
  QTest::addColumn<int>("colorPresses");
  QTest::addColumn<int>("digitsPresses");
  QTest::newRow("double-click, Pink NO") << false << 0 << 0;
  QTest::newRow("Enter, Pink NO") << true << 0 << 0;
  QTest::newRow("double-click, White YES") << false << 1 << 1;
  QTest::newRow("Enter, White ONLY") << true << 1 << 2;
}

void TstTintWindow::runPatchesWithTheShownOptions() {
  QFETCH(bool, byEnter);
  QFETCH(int, colorPresses);
  QFETCH(int, digitsPresses);
  makeWindow();
  for (int i = 0; i < colorPresses; ++i) {
    click("Command3");
  }
  for (int i = 0; i < digitsPresses; ++i) {
    click("Command2");
  }
  // The labels are read before the run and compared later with the options the hook received,
  // which ties what the user saw to what was carried out.
  const QString color = label("Label3");
  const QString digits = label("Label1");

  select("RADIO.GAU");
  if (byEnter) {
    QTest::keyClick(list(), Qt::Key_Return);
  } else {
    // As a user's hand does it: a click, then the double-click.
    const QPoint item = list()->visualItemRect(list()->currentItem()).center();
    // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and not to
    // the list. The single click before the double-click must not start a run of its own, which
    // the count of 1 further down checks.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, item);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, item);
  }

  QCOMPARE(patches_, 1);
  QVERIFY(waitVisibleDuringRun_);
  QVERIFY(!window_->waitWindow()->isVisible());
  QCOMPARE(window_->waitWindow()->windowTitle(), QString(23, ' ') + "PLEASE WAIT");
  QCOMPARE(beeps_, 1);
  QVERIFY(warnings_.isEmpty());
  QCOMPARE(ToQString(optionsOfLastRun_.ColorLabel()), color);
  QCOMPARE(ToQString(optionsOfLastRun_.DigitsLabel()), digits);
  // RunPlain gets the original bytes and the options recorded by the hook, so one comparison
  // serves all the data rows.
  const ImageRun expected = RunPlain(InstrumentBytes(), optionsOfLastRun_);
  QVERIFY(ReadFileBytes(*dir_ / "RADIO.GAU") == expected.bytes);
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau") == InstrumentBytes());
  // The original kept beside it where the run changed it, and nowhere else.
  if (expected.report.ChangedWords() > 0) {
    QVERIFY(ReadFileBytes(*dir_ / "RADIO.GAU.orig") == InstrumentBytes());
  } else {
    QVERIFY(!std::filesystem::exists(*dir_ / "RADIO.GAU.orig"));
  }
  QVERIFY(!std::filesystem::exists(*dir_ / "panel.gau.orig"));
}

// Two runs on the same file: the second starts from bytes that are already tinted, yet the backup
// must still hold the untouched file.
void TstTintWindow::laterRunsKeepTheFirstOriginal() {
  makeWindow();
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(patches_, 2);
  QCOMPARE(beeps_, 2);
  QVERIFY(warnings_.isEmpty());
  const ImageRun once = RunPlain(InstrumentBytes(), TintOptions{});
  // The expected bytes come from applying the plain run to its own output, since the second run
  // reads what the first one wrote.
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau") == RunPlain(once.bytes, TintOptions{}).bytes);
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau.orig") == InstrumentBytes());
}

// Another version's original in the way: the run goes ahead without a backup and says so,
// once for the file.
void TstTintWindow::backupThatCannotBeKeptIsToldOnce() {
  // Three bytes, so the warning can be checked for the length it names and the file is plainly not
  // a copy of the gauge.
  const std::vector<std::uint8_t> another = {1, 2, 3};
  WriteFileBytes(*dir_ / "panel.gau.orig", another);
  makeWindow();
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(patches_, 2);
  QCOMPARE(beeps_, 2);
  // Two runs and two beeps but one warning, so the window has to remember that it has already told
  // the user about this file.
  QCOMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].startsWith("panel.gau: patched, but no backup of it could be kept: "
                                   "panel.gau.orig has 3 bytes") &&
               warnings_[0].contains("original of another version"),
           qPrintable(warnings_[0]));
  // The backup in the way belongs to the user and must survive both runs byte for byte.
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau.orig") == another);
  const ImageRun once = RunPlain(InstrumentBytes(), TintOptions{});
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau") == RunPlain(once.bytes, TintOptions{}).bytes);
}

void TstTintWindow::nameThatIsNotUtf8StillRuns() {
  // The byte E9 is é in Latin-1, but followed by a dot it is not valid UTF-8. The list can show
  // such a name only in some replacement form, so the run needs the real name from elsewhere than
  // the shown text.
  const std::string latin1Name = "caf\xe9.gau";  // as an old Windows disk may carry it
  WriteFileBytes(*dir_ / latin1Name, InstrumentBytes());
  makeWindow();
  QCOMPARE(list()->count(), 3);
  // Chosen by row and not with select, as the text shown for this name need not match any string
  // the test could search for.
  list()->setCurrentRow(0);  // sorts before "panel.gau"
  QTest::keyClick(list(), Qt::Key_Return);
  QVERIFY(warnings_.isEmpty());
  QCOMPARE(beeps_, 1);
  QVERIFY(ReadFileBytes(*dir_ / latin1Name) != InstrumentBytes());
}

// Only Enter may start a run. The keys tried include those a list handles itself, such as the
// arrows that move the selection, a letter that searches and Space.
void TstTintWindow::otherKeysNeverRun() {
  makeWindow();
  select("panel.gau");
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_A, Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape,
                      Qt::Key_Delete, Qt::Key_F5}) {
    QTest::keyClick(list(), key);
  }
  QCOMPARE(patches_, 0);
  QCOMPARE(beeps_, 0);
}

void TstTintWindow::noSelectionNoRun() {
  // With both gauges gone only notes.txt is left, so the list is empty and there is no current
  // item for Enter to act on.
  std::filesystem::remove(*dir_ / "panel.gau");
  std::filesystem::remove(*dir_ / "RADIO.GAU");
  makeWindow();
  QCOMPARE(list()->count(), 0);
  QTest::keyClick(list(), Qt::Key_Return);
  // No item lies under the point (5, 5) in an empty list, so the double-click hits bare viewport.
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(patches_, 0);
  QCOMPARE(beeps_, 0);
  QVERIFY(warnings_.isEmpty());
  QVERIFY(window_->isVisible());
}

void TstTintWindow::fileWithoutMarkerStillBeeps() {
  const std::vector<std::uint8_t> plain(500, 0x41);
  WriteFileBytes(*dir_ / "plain.gau", plain);
  makeWindow();
  select("plain.gau");
  // This is the keypad's Enter; most of the other tests send Key_Return, so both keys are covered.
  QTest::keyClick(list(), Qt::Key_Enter);
  QVERIFY(waitVisibleDuringRun_);
  QVERIFY(!window_->waitWindow()->isVisible());
  // A file in which nothing is found is a completed run and not an error: it beeps, gives no
  // warning and leaves the bytes alone.
  QCOMPARE(beeps_, 1);
  QVERIFY(warnings_.isEmpty());
  QVERIFY(ReadFileBytes(*dir_ / "plain.gau") == plain);
}

void TstTintWindow::unopenableFileIsWarnedAbout_data() {
  QTest::addColumn<bool>("replaceByDirectory");
  QTest::addColumn<QString>("reason");
  QTest::newRow("removed since listed") << false << "No such file or directory";
  QTest::newRow("replaced by a directory") << true << "it is a directory";
}

void TstTintWindow::unopenableFileIsWarnedAbout() {
  QFETCH(bool, replaceByDirectory);
  QFETCH(QString, reason);
  makeWindow();
  // Removed only after the window has listed it, so the name can still be selected although the
  // file is gone.
  std::filesystem::remove(*dir_ / "panel.gau");
  if (replaceByDirectory) {
    std::filesystem::create_directory(*dir_ / "panel.gau");
  }
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].contains("panel.gau") && warnings_[0].contains(reason) &&
               warnings_[0].contains("not changed"),
           qPrintable(warnings_[0]));
  // No beep here: a file that cannot be opened never gets as far as the passes, unlike one with
  // too many patterns, which beeps and warns.
  QCOMPARE(beeps_, 0);
  QVERIFY(!window_->waitWindow()->isVisible());
  QCOMPARE(std::filesystem::is_directory(*dir_ / "panel.gau"), replaceByDirectory);
  // Both checks follow the row's flag. In the removed row they demand that the run has not created
  // a new panel.gau, in the other that the directory is still there.
  QCOMPARE(std::filesystem::exists(*dir_ / "panel.gau"), replaceByDirectory);
}

void TstTintWindow::fullEntryTableIsWarnedAbout() {
  WriteFileBytes(*dir_ / "big.gau", TooManyEntries());
  makeWindow();
  select("big.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].contains("big.gau") &&
               warnings_[0].contains("too many table-like patterns to find its lighting safely; "
                                     "file not changed"),
           qPrintable(warnings_[0]));
  QCOMPARE(beeps_, 1);  // the passes ran
  // The file is built again for the comparison, which works because the builder gives the same
  // bytes on each call.
  QVERIFY(ReadFileBytes(*dir_ / "big.gau") == TooManyEntries());
}

// A gauge linked with its data before the exports: the passes' only words lie in its bitmaps.
void TstTintWindow::gaugeWhoseWordsAllLieInItsBitmapsIsWarnedAbout() {
  const std::vector<std::uint8_t> gauge = BuildSampleGauge({.layout = GaugeLayout::kDataFirst});
  WriteFileBytes(*dir_ / "compass.gau", gauge);
  makeWindow();
  select("compass.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].contains("compass.gau") &&
               warnings_[0].contains("every word to change lies where no lighting lives, and was "
                                     "left alone; file not changed"),
           qPrintable(warnings_[0]));
  // Beep and warning together: the passes went through to the end, but their result was not
  // written.
  QCOMPARE(beeps_, 1);
  QVERIFY(ReadFileBytes(*dir_ / "compass.gau") == gauge);
}

// As the simulator holds the gauges it has loaded: the run names it and changes nothing.
void TstTintWindow::fileHeldByAnotherProgramIsWarnedAbout() {
  const std::filesystem::path file = *dir_ / "panel.gau";
  std::int64_t holder = 0;
  {
    // The holder lives to the end of this block, so the window's run has to happen inside it to
    // meet a file in use.
    const HeldFile held(file, HeldFile::How::kOpen);
    QVERIFY(held.holding());
    // Copied out because the holder is gone when the message is checked below.
    holder = held.Process();
    makeWindow();
    select("panel.gau");
    QTest::keyClick(list(), Qt::Key_Return);
  }
  QCOMPARE(warnings_.size(), 1);
  const QString words = QString(
                            "panel.gau: in use by sleep (process %1); close the simulator "
                            "and try again; file not changed")
                            .arg(holder);
  QVERIFY2(warnings_[0].contains(words), qPrintable(warnings_[0]));
  // The run is refused before its passes, so nothing signals completion.
  QCOMPARE(beeps_, 0);
  QVERIFY(ReadFileBytes(file) == InstrumentBytes());
}

void TstTintWindow::interruptedRunIsUndoneFirstAndSaid() {
  // A run cut short once every word was written, leaving its journal.
  const std::vector<std::uint8_t> original = InstrumentBytes();
  // The finished tint of the original. It serves twice: as the state the cut run left on disk and
  // as the result expected in the end.
  const ImageRun cut = RunPlain(original, TintOptions{});
  WriteFileBytes(*dir_ / "panel.gau", cut.bytes);
  UndoJournal journal;
  journal.length = static_cast<std::int64_t>(original.size());
  std::unique_ptr<File> file;
  QVERIFY(NativeFileSystem()
              .Open(*dir_ / "panel.gau", Access::kReadOnly, Creation::kMustExist, file)
              .ok());
  // The identity is read from the file on disk, so panel.gau has to be written before this and
  // must not be replaced afterwards.
  QVERIFY(file->Identity(journal.identity).ok());
  // Closed before the window runs, so that the test itself has no handle open on the file.
  file.reset();
  // The report's words hold what each place contained before, which is what an undo needs to get
  // back to the original.
  for (const WordWrite& w : cut.report.matchedWords) {
    journal.words.push_back(w);
  }
  WriteFileBytes(JournalPathOf(*dir_ / "panel.gau"), EncodeJournal(journal));

  makeWindow();
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  // The run puts the file back first and says so once it is done.
  QCOMPARE(notes_, QStringList{"panel.gau: an interrupted run was undone first; then the file was "
                               "tinted pink. after 1 runs"});
  // The undo and the new tint happen within a single run, so the hook is entered once.
  QCOMPARE(patches_, 1);
  QCOMPARE(beeps_, 1);
  // Tinted once from the original, not twice.
  QVERIFY(ReadFileBytes(*dir_ / "panel.gau") == cut.bytes);
  // The journal has to go with the undo; one left beside the file would still describe a run that
  // is no longer there to undo.
  QVERIFY(!std::filesystem::exists(JournalPathOf(*dir_ / "panel.gau")));
}

// A gauge added after the window was built stays out of the list even when a run has taken place,
// and the run keeps the selection where it was.
void TstTintWindow::listIsNotRefreshed() {
  makeWindow();
  WriteFileBytes(*dir_ / "later.gau", InstrumentBytes());
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(beeps_, 1);
  QCOMPARE(list()->count(), 2);
  QCOMPARE(list()->currentItem()->text(), QString("panel.gau"));
  // A run overwrites words in place, so the length must not change.
  QCOMPARE(std::filesystem::file_size(*dir_ / "panel.gau"), InstrumentBytes().size());
}

// The hook queues input while the run is on, as a window system would, and the test then checks
// that none of it took effect.
void TstTintWindow::inputDuringARunIsDropped() {
  makeWindow();
  // What a user does while the wait window is up: double-click again, press Enter, press a
  // button. The window system queues it; none of it may run once the run is over.
  duringRun_ = [this] {
    QWidget* viewport = list()->viewport();
    const QPoint at = list()->visualItemRect(list()->currentItem()).center();
    // Posted and not sent: the events wait in the queue, and the window must discard them before
    // it takes input again. The viewport gets the mouse event because a list receives its mouse
    // input there.
    QCoreApplication::postEvent(
        viewport, new QMouseEvent(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(list(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(window_->findChild<QPushButton*>("Command3"),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
  };
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  // Lets the event loop run, so that anything still queued would be delivered and show up in the
  // counts below.
  QTest::qWait(50);
  QCOMPARE(patches_, 1);
  QCOMPARE(beeps_, 1);
  QCOMPARE(label("Label3"), QString("Pink"));
  // And the window takes input again afterwards.
  QTest::keyClick(list(), Qt::Key_Return);
  // The hook was emptied at its first use, so this run posts nothing and only shows that dropping
  // input has ended.
  QCOMPARE(patches_, 2);
}

void TstTintWindow::unreadableFolderIsWarnedAbout() {
  makeWindow(*dir_ / "no such folder");
  // Polled, as the warning may come from the event loop only after the window is up.
  QTRY_COMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].contains("no such folder") && warnings_[0].contains("cannot be read"),
           qPrintable(warnings_[0]));
  QCOMPARE(list()->count(), 0);
  // The user is told, but the window stays open with an empty list.
  QVERIFY(window_->isVisible());
}

void TstTintWindow::exitEndsTheProgram() {
  makeWindow();
  click("Command1");
  QCOMPARE(quits_, 1);
  QCOMPARE(patches_, 0);
}

void TstTintWindow::closeRequestEndsAsExitDoes() {
  makeWindow();
  QCoreApplication::postEvent(window_.get(), new QCloseEvent);
  // The close event is only posted, so the quit can be seen once the event loop has delivered it.
  QTRY_COMPARE(quits_, 1);
  QCOMPARE(patches_, 0);
}

void TstTintWindow::closeRequestDuringARunWaitsForItsEnd() {
  makeWindow();
  // Starts at -1 so that the later comparison with 0 also fails if the hook was never called.
  int quitsDuringRun = -1;
  // The reference to the local is valid because the run, and the hook with it, ends before the key
  // click returns.
  duringRun_ = [this, &quitsDuringRun] {
    QCoreApplication::postEvent(window_.get(), new QCloseEvent);
    QCoreApplication::processEvents();  // delivered now, as a window system may
    quitsDuringRun = quits_;
  };
  select("panel.gau");
  QTest::keyClick(list(), Qt::Key_Return);
  QCOMPARE(quitsDuringRun, 0);
  QCOMPARE(patches_, 1);
  QCOMPARE(beeps_, 1);  // the run went to its end
  // Unlike keys and clicks during a run, the close request is kept and not dropped: no quit while
  // the run was on, and exactly one after it.
  QCOMPARE(quits_, 1);
}

QTEST_MAIN(TstTintWindow)
#include "tst_tintwindow.moc"
