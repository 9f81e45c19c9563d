// The Qt navglow window driven as a user drives it: its layout, focus, and each button's write.
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "gui_support.h"
#include "navglow/qt/navglow_window.h"
#include "shared/format/byte_order.h"
#include "shared/undo/undo_journal.h"
#include "support/temp_dir.h"
#include "support/two_region_file.h"
#include "tintgau/run/journal_fit.h"
#include "tintgau/run/patch_run.h"

using namespace gau;
using namespace gau::test;

namespace {

// Drives a NavglowWindow, built on a fresh temporary folder, with simulated clicks and key presses
// and compares the bytes of gps.gau on disk with what each button should leave there. A test first
// puts the files it needs into the folder, then builds the window with makeWindow, then clicks.
// The hooks handed to the window turn its warnings, notes and quit requests into lists and a
// counter, so a test can go on after the window has asked to end. The constant is the zero-based
// index of the low byte of the word under test; the high byte follows at 34465.
constexpr std::size_t kOffset = 34464;  // of position 34465

// The pattern filler with the word preset to 04 00, the same bytes the WHITE button writes. The
// test on the length keeps both stores inside the vector: 34466 bytes is the shortest length that
// gets the word, while 0 and 1000 come back as plain pattern.
std::vector<std::uint8_t> GpsBytes(std::size_t length) {
  std::vector<std::uint8_t> bytes = PatternedBytes(length);
  if (length > kOffset + 1) {
    bytes[kOffset] = 0x04;
    bytes[kOffset + 1] = 0x00;
  }
  return bytes;
}

}  // namespace

class TstNavglowWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void windowFrame();
  void buttonLayout_data();
  void buttonLayout();
  void focusAndTabOrder();
  void colourButtonWritesItsWordAndEnds_data();
  void colourButtonWritesItsWordAndEnds();
  void shortOrMissingFileIsExtended_data();
  void shortOrMissingFileIsExtended();
  void exitTouchesNothing();
  void closeRequestEndsAsExitDoes();
  void unwritableFileIsWarnedAboutAndTheWindowStays();
  void interruptedRunIsUndoneAndSaidBeforeTheWrite();

 private:
  void makeWindow();
  // The press and release are delivered before this returns, so callers can check the file and the
  // counters straight away.
  void click(const QString& name) {
    QTest::mouseClick(window_->findChild<QPushButton*>(name), Qt::LeftButton);
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<NavglowWindow> window_;
  // A count and not a flag, so that a button asking to quit twice fails the comparison with 1.
  int quits_ = 0;
  QStringList warnings_;
  QStringList notes_;
};

// Qt Test calls this before each test function and again for each data row. One object serves them
// all, so the records of the row before must be emptied here. The window is left to makeWindow,
// because several tests prepare files first.
void TstNavglowWindow::init() {
  dir_ = std::make_unique<TempDir>();
  quits_ = 0;
  warnings_.clear();
  notes_.clear();
}

// The window goes before the folder it was built on.
void TstNavglowWindow::cleanup() {
  window_.reset();
  dir_.reset();
}

void TstNavglowWindow::makeWindow() {
  NavglowHooks hooks;
  hooks.warn = [this](const QString& message) { warnings_ << message; };
  hooks.inform = [this](const QString& message) { notes_ << message; };
  hooks.quit = [this] { ++quits_; };
  window_ = std::make_unique<NavglowWindow>(dir_->path(), hooks);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TstNavglowWindow::windowFrame() {
  makeWindow();
  QCOMPARE(window_->objectName(), QString("navglow"));
  QCOMPARE(window_->windowTitle(), QString("NAVGLOW - Background Lighting for GPS.GAU (FS2000)"));
  QVERIFY(HasBareTitleBar(*window_));
  QCOMPARE(window_->size(), QSize(Px(5916), Px(1368)));
  // A window of fixed size would have equal limits, so a difference between them is what shows
  // that it can be resized.
  QVERIFY(window_->minimumSize() != window_->maximumSize());  // sizable
  QCOMPARE(window_->pos(), QPoint(Px(132), Px(360)));
  QCOMPARE(window_->palette().color(QPalette::Window), QColor(192, 192, 192));
  QVERIFY(!window_->windowIcon().isNull());
}

// The captions run left to right against the numbers in the names, Command4 first and Command1
// last. The left edges are 1320 apart (480, 1800, 3120, 4440); with a width of 972 that leaves a
// gap of 348 between neighbours.
void TstNavglowWindow::buttonLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("left");
  QTest::newRow("Command4") << "Command4"
                            << "NONE" << 480;
  QTest::newRow("Command3") << "Command3"
                            << "PINK" << 1800;
  QTest::newRow("Command2") << "Command2"
                            << "WHITE" << 3120;
  QTest::newRow("Command1") << "Command1"
                            << "EXIT" << 4440;
}

void TstNavglowWindow::buttonLayout() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(int, left);
  makeWindow();
  auto* button = window_->findChild<QPushButton*>(name);
  QVERIFY(button != nullptr);
  QCOMPARE(button->text(), caption);
  QCOMPARE(button->geometry(), TwipsRect(left, 360, 972, 612));
  QCOMPARE(button->font().family(), QString("MS Sans Serif"));
  QCOMPARE(button->font().pointSizeF(), 12.0);
  QVERIFY(!button->font().bold());
}

void TstNavglowWindow::focusAndTabOrder() {
  makeWindow();
  window_->activateWindow();
  // Without an active window focusWidget() may be null, and the next line dereferences it.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("Command4"));
  // Each Tab goes to whichever widget has the focus by then, so the loop follows the real chain.
  // The last step checks that it wraps from Command1 back to Command4.
  for (const char* next : {"Command3", "Command2", "Command1", "Command4"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString(next));
  }
}

// The bytes are given in file order, low byte first: PINK's 00 40 is the word 0x4000 and WHITE's
// 04 00 is 0x0004. WHITE equals what GpsBytes already holds, so that row expects an unchanged file
// and still one quit.
void TstNavglowWindow::colourButtonWritesItsWordAndEnds_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("low");
  QTest::addColumn<int>("high");
  QTest::newRow("NONE") << "Command4" << 0x00 << 0x00;
  QTest::newRow("PINK") << "Command3" << 0x00 << 0x40;
  QTest::newRow("WHITE") << "Command2" << 0x04 << 0x00;
}

void TstNavglowWindow::colourButtonWritesItsWordAndEnds() {
  QFETCH(QString, button);
  QFETCH(int, low);
  QFETCH(int, high);
  WriteFileBytes(*dir_ / "gps.gau", GpsBytes(50000));
  makeWindow();
  click(button);
  // The whole file is rebuilt and compared, so a write that touched a byte outside the two, or
  // changed the length, fails too.
  std::vector<std::uint8_t> expected = GpsBytes(50000);
  expected[kOffset] = static_cast<std::uint8_t>(low);
  expected[kOffset + 1] = static_cast<std::uint8_t>(high);
  QVERIFY(ReadFileBytes(*dir_ / "gps.gau") == expected);
  QCOMPARE(quits_, 1);
  QVERIFY(warnings_.isEmpty());
}

void TstNavglowWindow::shortOrMissingFileIsExtended_data() {
  QTest::addColumn<int>("length");  // -1: no file
  QTest::newRow("missing") << -1;
  QTest::newRow("empty") << 0;
  QTest::newRow("short") << 1000;
}

// The missing and the empty file share one expected result, since original stays empty in both
// rows.
void TstNavglowWindow::shortOrMissingFileIsExtended() {
  QFETCH(int, length);
  std::vector<std::uint8_t> original;
  if (length >= 0) {
    original = GpsBytes(static_cast<std::size_t>(length));
    WriteFileBytes(*dir_ / "gps.gau", original);
  }
  makeWindow();
  click("Command3");
  std::vector<std::uint8_t> expected = original;
  // Zeros fill the gap and the file ends right after the word: from 1000 bytes, indexes 0 to 999
  // stay, 1000 to 34463 become zero, and the length becomes 34466.
  expected.resize(kOffset + 2, 0);
  expected[kOffset] = 0x00;
  expected[kOffset + 1] = 0x40;
  QVERIFY(ReadFileBytes(*dir_ / "gps.gau") == expected);
  QCOMPARE(quits_, 1);
}

void TstNavglowWindow::exitTouchesNothing() {
  makeWindow();
  click("Command1");
  QCOMPARE(quits_, 1);
  QVERIFY(!std::filesystem::exists(*dir_ / "gps.gau"));

  // The second half repeats the press with a file present under an upper-case name. EXIT must
  // neither change it nor create a lower-case gps.gau next to it, which can only be told apart
  // where file names are case-sensitive.
  WriteFileBytes(*dir_ / "GPS.GAU", GpsBytes(50000));
  click("Command1");
  QVERIFY(ReadFileBytes(*dir_ / "GPS.GAU") == GpsBytes(50000));
  QVERIFY(!std::filesystem::exists(*dir_ / "gps.gau"));
}

void TstNavglowWindow::closeRequestEndsAsExitDoes() {
  makeWindow();
  // The event queue takes ownership of the event and delivers it only when the event loop runs,
  // hence the polling QTRY_COMPARE after it.
  QCoreApplication::postEvent(window_.get(), new QCloseEvent);
  QTRY_COMPARE(quits_, 1);
  QVERIFY(!std::filesystem::exists(*dir_ / "gps.gau"));
}

void TstNavglowWindow::unwritableFileIsWarnedAboutAndTheWindowStays() {
  // A directory under the file's name makes the write fail even for a user whom permission bits
  // would not stop.
  std::filesystem::create_directory(*dir_ / "gps.gau");
  makeWindow();
  click("Command3");
  QCOMPARE(warnings_.size(), 1);
  QVERIFY2(warnings_[0].contains("gps.gau") && warnings_[0].contains("it is a directory"),
           qPrintable(warnings_[0]));
  QCOMPARE(quits_, 0);
  QVERIFY(window_->isVisible());
  QVERIFY(std::filesystem::is_empty(*dir_ / "gps.gau"));
  // The failed write must leave the window usable: nothing has quit so far, and EXIT then still
  // works.
  click("Command1");
  QCOMPARE(quits_, 1);
}

QTEST_MAIN(TstNavglowWindow)
void TstNavglowWindow::interruptedRunIsUndoneAndSaidBeforeTheWrite() {
  // A tint run on the GPS file cut short after its first word was written.
  std::vector<std::uint8_t> bytes = gau::test::TwoFarRegions();
  // Long enough to hold indexes 34464 and 34465, so the button changes its word in place and the
  // length stays comparable at the end.
  bytes.resize(40000, 0x11);
  const auto gps = dir_->path() / "gps.gau";
  WriteFileBytes(gps, bytes);
  // The dry run supplies the words a tint run would write, from which the journal is put together.
  const gau::PatchReport planned = gau::PatchRun(gps, gau::TintOptions{}, gau::RunMode::kDryRun);
  gau::UndoJournal journal;
  journal.length = static_cast<std::int64_t>(bytes.size());
  journal.maker = gau::TintMaker(gau::TintOptions{});
  for (const gau::WordWrite& w : planned.matchedWords) {
    if (w.Changes()) {
      journal.words.push_back(w);
    }
  }
  // With a single word the state after the first write would already be the finished one; at least
  // two are needed for a file that is half old and half new.
  QVERIFY(journal.words.size() > 1);
  const gau::WordWrite first = *journal.words.begin();
  std::vector<std::uint8_t> mixed = bytes;
  // Only the first word gets its new value; the later ones keep the old, as a run stopped at that
  // point leaves them.
  gau::StoreWord(&mixed[static_cast<std::size_t>(gau::OffsetOf(first.position))], first.newWord);
  WriteFileBytes(gps, mixed);
  WriteFileBytes(gau::JournalPathOf(gps), gau::EncodeJournal(journal));

  makeWindow();
  QTest::mouseClick(window_->findChild<QPushButton*>("Command3"), Qt::LeftButton);
  QCOMPARE(notes_,
           QStringList{"gps.gau: an interrupted run was undone first; then the backlight was "
                       "set to pink."});
  QCOMPARE(quits_, 1);
  std::vector<std::uint8_t> after = ReadFileBytes(gps);
  QCOMPARE(after[34465], std::uint8_t{0x40});
  // The two bytes the button wrote are set back in the copy. If the rest then equals the original,
  // the tinted word was really undone and not just left in place.
  after[34464] = bytes[34464];
  after[34465] = bytes[34465];
  QVERIFY(after == bytes);
  QVERIFY(!std::filesystem::exists(gau::JournalPathOf(gps)));
}

#include "tst_navglowwindow.moc"
