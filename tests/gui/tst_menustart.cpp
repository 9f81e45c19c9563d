// The window programs started from a menu (--choose-folder): the folder chooser comes first,
// in the home folder; Cancel ends the program with nothing made; the folder chosen, or the
// one of a dropped file, is the one the window works on and shows in its tool tip.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/window_program.h"
#include "support/temp_dir.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::qt;
using namespace gau::test;

namespace {

const ProgramInfo kTintgau{"tintgau", "TINTGAU", "Tints."};
const ProgramInfo kNavglow{"navglow", "NAVGLOW", "Sets the GPS backlight."};

std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

}  // namespace

class TstMenuStart : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void chooserShowsInTheHomeFolderAndCancelEndsWithNothingMade_data();
  void chooserShowsInTheHomeFolderAndCancelEndsWithNothingMade();
  void chosenFolderListsItsGauges();
  void navglowWritesOnlyIntoTheChosenFolder();
  void droppedFileMeansItsFolder();
  void withoutTheOptionTheCurrentFolder();

 private:
  // Runs the start with a menu's option; `answer` is called with the chooser once it shows.
  std::unique_ptr<QWidget> startFromMenu(const ProgramInfo& info, const WindowMaker& make,
                                         std::vector<std::string> arguments,
                                         const std::function<void(QFileDialog&)>& answer);

  std::unique_ptr<TempDir> dir_;
  std::filesystem::path home_;
  std::filesystem::path gauges_;
  QByteArray oldHome_;
  QString oldCurrent_;
  int status_ = -1;
  bool chooserShown_ = false;
};

void TstMenuStart::init() {
  dir_ = std::make_unique<TempDir>();
  home_ = *dir_ / "home";
  gauges_ = *dir_ / "gauges";
  std::filesystem::create_directory(home_);
  std::filesystem::create_directory(gauges_);
  WriteFileBytes(gauges_ / "panel.gau", PatternedBytes(64));
  WriteFileBytes(gauges_ / "RADIO.GAU", PatternedBytes(64));
  WriteFileBytes(gauges_ / "notes.txt", {1, 2, 3});
  // A menu starts the program in the home folder.
  oldHome_ = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(QString::fromStdString(home_.string())));
  oldCurrent_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(home_.string()));
  status_ = -1;
  chooserShown_ = false;
}

void TstMenuStart::cleanup() {
  QDir::setCurrent(oldCurrent_);
  qputenv("HOME", oldHome_);
  dir_.reset();
}

std::unique_ptr<QWidget> TstMenuStart::startFromMenu(
    const ProgramInfo& info, const WindowMaker& make, std::vector<std::string> arguments,
    const std::function<void(QFileDialog&)>& answer) {
  CommandLine line;
  line.fromMenu = true;
  line.arguments = std::move(arguments);
  // The chooser is modal: answered from a timer, as a user would.
  QTimer user;
  user.setInterval(20);
  connect(&user, &QTimer::timeout, this, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr || !chooser->isVisible()) {
      return;
    }
    user.stop();
    chooserShown_ = true;
    QCOMPARE(chooser->windowTitle(), FolderChooserTitle(info));
    answer(*chooser);
  });
  user.start();
  return ShowStartWindow(line, info, make, status_);
}

void TstMenuStart::chooserShowsInTheHomeFolderAndCancelEndsWithNothingMade_data() {
  QTest::addColumn<bool>("navglow");
  QTest::newRow("tintgau") << false;
  QTest::newRow("navglow") << true;
}

void TstMenuStart::chooserShowsInTheHomeFolderAndCancelEndsWithNothingMade() {
  QFETCH(bool, navglow);
  bool made = false;
  const WindowMaker make = [&made, navglow](const std::filesystem::path& folder) {
    made = true;
    return navglow ? std::unique_ptr<QWidget>(std::make_unique<NavglowWindow>(folder))
                   : std::unique_ptr<QWidget>(std::make_unique<TintWindow>(folder));
  };
  QString shownIn;
  std::vector<std::filesystem::path> homeMeanwhile{"not looked at"};
  const std::unique_ptr<QWidget> window =
      startFromMenu(navglow ? kNavglow : kTintgau, make, {}, [&](QFileDialog& chooser) {
        shownIn = chooser.directory().absolutePath();
        homeMeanwhile = Entries(home_);  // nothing made before a folder is chosen
        chooser.reject();
      });
  QVERIFY(chooserShown_);
  QCOMPARE(shownIn, QDir::homePath());
  QVERIFY(std::all_of(homeMeanwhile.begin(), homeMeanwhile.end(),
                      [](const auto& name) { return name == ".config"; }));
  QVERIFY(window == nullptr);
  QVERIFY(!made);
  QCOMPARE(status_, 0);
  // Nothing of the program's: Qt's own dialog may keep its settings in ~/.config.
  const std::vector<std::filesystem::path> left = Entries(home_);
  QVERIFY(
      std::all_of(left.begin(), left.end(), [](const auto& name) { return name == ".config"; }));
  QVERIFY(!std::filesystem::exists(home_ / "gps.gau"));
  QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
          std::none_of(QApplication::topLevelWidgets().begin(),
                       QApplication::topLevelWidgets().end(),
                       [](const QWidget* w) { return w->isVisible(); }));
}

void TstMenuStart::chosenFolderListsItsGauges() {
  const QString folder = QString::fromStdString(gauges_.string());
  const std::unique_ptr<QWidget> window = startFromMenu(
      kTintgau, [](const std::filesystem::path& f) { return std::make_unique<TintWindow>(f); }, {},
      [&](QFileDialog& chooser) {
        chooser.setDirectory(folder);
        static_cast<QDialog&>(chooser).accept();  // as the Choose button does
      });
  QVERIFY(chooserShown_);
  QVERIFY(window != nullptr);
  QCOMPARE(status_, 0);
  QVERIFY(window->isVisible());
  // The caption stays as specified; the folder is in the list's tool tip.
  QCOMPARE(window->windowTitle(),
           QString("TINTGAU - Highlight file, then Double-Click or press Enter"));
  const auto* list = window->findChild<QListWidget*>("File1");
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) {
    shown << list->item(row)->text();
  }
  shown.sort();
  QCOMPARE(shown, (QStringList{"RADIO.GAU", "panel.gau"}));
  QVERIFY2(list->toolTip().contains(folder), qPrintable(list->toolTip()));
  QVERIFY(!std::filesystem::exists(home_ / "gps.gau"));
}

void TstMenuStart::navglowWritesOnlyIntoTheChosenFolder() {
  int quits = 0;
  const std::unique_ptr<QWidget> window = startFromMenu(
      kNavglow,
      [&quits](const std::filesystem::path& f) {
        return std::make_unique<NavglowWindow>(
            f, NavglowHooks{.warn = {}, .inform = {}, .quit = [&quits] { ++quits; }});
      },
      {},
      [&](QFileDialog& chooser) {
        chooser.setDirectory(QString::fromStdString(gauges_.string()));
        static_cast<QDialog&>(chooser).accept();  // as the Choose button does
      });
  QVERIFY(window != nullptr);
  QVERIFY(!std::filesystem::exists(home_ / "gps.gau"));  // the window is up, nothing written
  QVERIFY2(window->toolTip().contains(QString::fromStdString(gauges_.string())),
           qPrintable(window->toolTip()));
  QTest::mouseClick(window->findChild<QPushButton*>("Command3"), Qt::LeftButton);
  QCOMPARE(quits, 1);
  QCOMPARE(ReadFileBytes(gauges_ / "gps.gau").size(), std::size_t{34466});
  QVERIFY(!std::filesystem::exists(home_ / "gps.gau"));
}

void TstMenuStart::droppedFileMeansItsFolder() {
  const std::unique_ptr<QWidget> window = startFromMenu(
      kTintgau, [](const std::filesystem::path& f) { return std::make_unique<TintWindow>(f); },
      {(gauges_ / "panel.gau").string()}, [](QFileDialog& chooser) { chooser.reject(); });
  QVERIFY(!chooserShown_);  // a folder is known: no chooser
  QVERIFY(window != nullptr);
  QCOMPARE(window->findChild<QListWidget*>("File1")->count(), 2);
}

void TstMenuStart::withoutTheOptionTheCurrentFolder() {
  QDir::setCurrent(QString::fromStdString(gauges_.string()));
  CommandLine line;  // started from a terminal: no chooser, the current folder
  const std::unique_ptr<QWidget> window = ShowStartWindow(
      line, kTintgau,
      [](const std::filesystem::path& f) { return std::make_unique<TintWindow>(f); }, status_);
  QVERIFY(window != nullptr);
  QCOMPARE(window->findChild<QListWidget*>("File1")->count(), 2);
}

QTEST_MAIN(TstMenuStart)
#include "tst_menustart.moc"
