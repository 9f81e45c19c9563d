// The Qt window programs' folder argument: taken when good, refused with a message when not.
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/start_folder.h"
#include "support/temp_dir.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::qt;
using namespace gau::test;

// Checks how a folder argument is turned into a StartFolder, and then what the two windows and the
// refusal box do with the result. Choose builds an argument array like that of main and passes it
// to ChooseStartFolder; the tests look at the outcome, the path and the reason that come back.
// init lays out a small tree with a gauges folder inside the temporary one, so a test can tell the
// chosen folder from its parent and from the current folder. The declaration here lets the outcome
// be a column of a data table and must come before the code that uses it as one.
Q_DECLARE_METATYPE(gau::qt::StartFolderOutcome)

namespace {

// The program name takes slot 0, as in main, so no arguments gives a count of 1 and two folders
// give 3. The pointers borrow the strings of the caller's vector, which outlives the call.
StartFolder Choose(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"tintgau"};
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  return ChooseStartFolder(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// The window programs' folder argument: `tintgau [FOLDER]`, `navglow [FOLDER]`.
class TstStartFolder : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void withoutArgumentTheCurrentFolder();
  void folderArgumentIsTaken();
  void badArgumentIsRefused_data();
  void badArgumentIsRefused();
  void tintgauListsTheFilesOfTheFolder();
  void navglowWritesIntoTheFolder();
  void refusalShowsACriticalBoxAndGivesStatus2();

 private:
  std::unique_ptr<TempDir> dir_;
};

// gauges holds two gauge files whose extensions differ in case and one text file to be left out of
// the list. plain.gau lies one level up, where it serves as the argument that is a file and must
// not appear in the list of gauges.
void TstStartFolder::init() {
  dir_ = std::make_unique<TempDir>();
  std::filesystem::create_directory(*dir_ / "gauges");
  WriteFileBytes(*dir_ / "gauges" / "panel.gau", PatternedBytes(64));
  WriteFileBytes(*dir_ / "gauges" / "RADIO.GAU", PatternedBytes(64));
  WriteFileBytes(*dir_ / "gauges" / "notes.txt", {1, 2, 3});
  WriteFileBytes(*dir_ / "plain.gau", PatternedBytes(64));
}

void TstStartFolder::cleanup() {
  dir_.reset();
}

void TstStartFolder::withoutArgumentTheCurrentFolder() {
  const StartFolder folder = Choose({});
  QCOMPARE(folder.outcome, StartFolderOutcome::kOk);
  QCOMPARE(folder.path, std::filesystem::current_path());
}

void TstStartFolder::folderArgumentIsTaken() {
  const StartFolder folder = Choose({(*dir_ / "gauges").string()});
  QCOMPARE(folder.outcome, StartFolderOutcome::kOk);
  // Compares the folders themselves and not their spelling, so a path returned in another form
  // still passes.
  QVERIFY(std::filesystem::equivalent(folder.path, *dir_ / "gauges"));
}

void TstStartFolder::badArgumentIsRefused_data() {
  // "DIR" stands for the test's own folder, made only when each row runs.
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<StartFolderOutcome>("outcome");
  QTest::addColumn<QString>("named");  // what the reason must say
  QTest::newRow("missing folder") << QStringList{"DIR/nowhere"} << StartFolderOutcome::kMissing
                                  << "\"DIR/nowhere\" does not exist";
  // An empty string counts as an argument that was given: it is refused as missing and does not
  // fall back to the current folder.
  QTest::newRow("empty name") << QStringList{""} << StartFolderOutcome::kMissing
                              << "\"\" does not exist";
  QTest::newRow("a file") << QStringList{"DIR/plain.gau"} << StartFolderOutcome::kNotAFolder
                          << "\"DIR/plain.gau\" is not a folder";
  // Both folders exist, so the count alone causes the refusal, and the reason is the usage line.
  QTest::newRow("two folders") << QStringList{"DIR", "DIR/gauges"}
                               << StartFolderOutcome::kTooManyArguments
                               << "Usage: tintgau [--choose-folder] [FOLDER]";
}

void TstStartFolder::badArgumentIsRefused() {
  QFETCH(QStringList, arguments);
  QFETCH(StartFolderOutcome, outcome);
  QFETCH(QString, named);
  const QString base = QString::fromStdString(dir_->path().string());
  std::vector<std::string> args;
  // The same replacement is made in the arguments and in the expected reason. With a base of
  // /tmp/x, DIR/nowhere becomes /tmp/x/nowhere in both; the usage text contains no DIR and stays
  // as it is.
  for (QString& a : arguments) {
    args.push_back(a.replace("DIR", base).toStdString());
  }
  const StartFolder folder = Choose(args);
  QCOMPARE(folder.outcome, outcome);
  QVERIFY2(folder.reason.contains(named.replace("DIR", base)), qPrintable(folder.reason));
}

void TstStartFolder::tintgauListsTheFilesOfTheFolder() {
  const StartFolder folder = Choose({(*dir_ / "gauges").string()});
  QCOMPARE(folder.outcome, StartFolderOutcome::kOk);
  TintWindow window(folder.path);
  const auto* list = window.findChild<QListWidget*>("File1");
  QVERIFY(list != nullptr);
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) {
    shown << list->item(row)->text();
  }
  // This sort is case-sensitive and puts upper case first, so RADIO.GAU comes before panel.gau
  // whatever order the window uses.
  shown.sort();
  QCOMPARE(shown, (QStringList{"RADIO.GAU", "panel.gau"}));
}

void TstStartFolder::navglowWritesIntoTheFolder() {
  const StartFolder folder = Choose({(*dir_ / "gauges").string()});
  QCOMPARE(folder.outcome, StartFolderOutcome::kOk);
  int quits = 0;
  // quits is declared before the window, so the reference in the hook stays valid for the window's
  // whole life.
  NavglowWindow window(folder.path, {.warn = {}, .inform = {}, .quit = [&quits] { ++quits; }});
  QTest::mouseClick(window.findChild<QPushButton*>("Command3"), Qt::LeftButton);
  QCOMPARE(quits, 1);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(*dir_ / "gauges" / "gps.gau");
  // The folder has no gps.gau, so the click creates one that ends right after the word: 34464 + 2
  // = 34466 bytes.
  QCOMPARE(bytes.size(), std::size_t{34466});
  QCOMPARE(bytes[34465], std::uint8_t{0x40});
  // Catches a write that went to the process's current folder instead of the one chosen.
  QVERIFY(!std::filesystem::exists(std::filesystem::current_path() / "gps.gau"));
}

void TstStartFolder::refusalShowsACriticalBoxAndGivesStatus2() {
  const StartFolder folder = Choose({(*dir_ / "nowhere").string()});
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The box is modal: read and close it from a timer, as a user would.
  QTimer closer;
  // The timer repeats because the box may not be up at the first tick. It fires inside the box's
  // own event loop, while RefuseStartFolder is still waiting.
  closer.setInterval(20);
  connect(&closer, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The cast gives null both when no modal widget is up and when it is of another kind; either
    // way the next tick tries again.
    if (box == nullptr) {
      return;
    }
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    // Closing the box is what lets RefuseStartFolder return, so the title, text and icon have to
    // be read before this.
    box->accept();
  });
  closer.start();
  QCOMPARE(RefuseStartFolder(folder, "TINTGAU"), 2);
  QCOMPARE(title, QString("TINTGAU"));
  QCOMPARE(icon, QMessageBox::Critical);
  QVERIFY2(text.contains(QString::fromStdString((*dir_ / "nowhere").string())), qPrintable(text));
}

QTEST_MAIN(TstStartFolder)
#include "tst_startfolder.moc"
