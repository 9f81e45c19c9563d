// The window programs started from a menu (--choose-folder): the folder chooser comes first,
// in the home folder, showing hidden folders and offering the Wine prefixes' gauges folders;
// Cancel ends the program with nothing made; the folder chosen, or the one of a dropped file,
// is the one the window works on and shows in its tool tip; a folder without the program's
// files is asked about before anything is written.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/start_folder.h"
#include "shared/qt/window_program.h"
#include "support/temp_dir.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::qt;
using namespace gau::test;

namespace {

const ProgramInfo kTintgau{"tintgau", "TINTGAU", "Tints.", TintgauFolderQuestion};
const ProgramInfo kNavglow{"navglow", "NAVGLOW", "Sets the GPS backlight.", NavglowFolderQuestion};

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
  void chooserShowsHiddenFoldersAndOffersWineGaugesFolders();
  void folderWithoutTheProgramsFilesIsAskedAbout_data();
  void folderWithoutTheProgramsFilesIsAskedAbout();
  void droppedFolderWithoutGpsIsAskedAbout();
  void fromATerminalNavglowAsksNothingAndCreatesGps();

 private:
  // Runs the start, with a menu's option unless `fromMenu` is false; `answer` is called with
  // the chooser each time it shows, and `ask` with each question (none expected when empty:
  // it is answered No and the test fails).
  std::unique_ptr<QWidget> startFromMenu(const ProgramInfo& info, const WindowMaker& make,
                                         std::vector<std::string> arguments,
                                         const std::function<void(QFileDialog&)>& answer,
                                         const std::function<void(QMessageBox&)>& ask = {},
                                         bool fromMenu = true);

  std::unique_ptr<TempDir> dir_;
  std::filesystem::path home_;
  std::filesystem::path gauges_;
  QByteArray oldHome_;
  QString oldCurrent_;
  int status_ = -1;
  int chooserShown_ = 0;   // times the chooser showed
  QStringList questions_;  // the questions asked, in order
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
  chooserShown_ = 0;
  questions_.clear();
}

void TstMenuStart::cleanup() {
  QDir::setCurrent(oldCurrent_);
  qputenv("HOME", oldHome_);
  dir_.reset();
}

std::unique_ptr<QWidget> TstMenuStart::startFromMenu(
    const ProgramInfo& info, const WindowMaker& make, std::vector<std::string> arguments,
    const std::function<void(QFileDialog&)>& answer, const std::function<void(QMessageBox&)>& ask,
    bool fromMenu) {
  CommandLine line;
  line.fromMenu = fromMenu;
  line.arguments = std::move(arguments);
  // The chooser and the questions are modal: answered from a timer, as a user would.
  QTimer user;
  user.setInterval(20);
  connect(&user, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      return;
    }
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
      if (++chooserShown_ > 3) {
        chooser->reject();  // a test that would go round for ever
        QFAIL("the chooser came back again and again");
      }
      QCOMPARE(chooser->windowTitle(), FolderChooserTitle(info));
      answer(*chooser);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      questions_ << box->text();
      QCOMPARE(box->windowTitle(), info.title);
      if (ask) {
        ask(*box);
      } else {
        box->button(QMessageBox::No)->click();
      }
    }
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
      },
      [](QMessageBox& question) { question.button(QMessageBox::Yes)->click(); });
  QVERIFY(window != nullptr);
  QCOMPARE(questions_.size(), 1);                        // the folder holds no gps.gau yet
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

void TstMenuStart::chooserShowsHiddenFoldersAndOffersWineGaugesFolders() {
  const auto folder = [this](const char* relative) {
    std::filesystem::create_directories(home_ / relative);
    return home_ / relative;
  };
  // ~/.wine as Wine makes it, and a prefix of several in ~/.local/share/wineprefixes.
  const std::vector<std::filesystem::path> offered{
      folder(".wine/drive_c/FS2000/Gauges"),
      folder(".wine/drive_c/Program Files/Microsoft Games/FS2000/Gauges"),
      folder(".wine/drive_c/a/b/c/d/gauges"),  // as deep as it is looked for
      folder(".local/share/wineprefixes/fs2000/drive_c/FS2000/GAUGES"),
  };
  folder(".wine/drive_c/a/b/c/d/e/Gauges");      // deeper
  folder(".wine/drive_c/FS2000/Gauges/Gauges");  // inside a gauges folder
  folder(".wine/drive_c/windows/Gauges");        // the windows folder is not looked into
  folder(".wine/dosdevices");                    // outside drive_c
  WriteFileBytes(home_ / ".wine/drive_c/Program Files/Gauges", {1});  // a file
  // A Wine user's Desktop leads back into the home folder: a link, not followed.
  folder("Desktop/Gauges");
  folder(".wine/drive_c/users/me");
  std::filesystem::create_directory_symlink(home_ / "Desktop",
                                            home_ / ".wine/drive_c/users/me/Desktop");
  QCOMPARE(WineGaugesFolders(home_), offered);

  QList<QUrl> places;
  bool hiddenFilter = false;
  QStringList homeShows;
  const std::unique_ptr<QWidget> window = startFromMenu(
      kTintgau, [](const std::filesystem::path& f) { return std::make_unique<TintWindow>(f); }, {},
      [&](QFileDialog& chooser) {
        places = chooser.sidebarUrls();
        hiddenFilter = chooser.filter().testFlag(QDir::Hidden);
        // The home folder's entries as the chooser lists them, once they are read.
        const auto* view = chooser.findChild<QListView*>("listView");
        for (int waited = 0; view != nullptr && waited < 250 && !homeShows.contains(".wine");
             ++waited) {
          QTest::qWait(20);
          homeShows.clear();
          for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            homeShows << view->model()->index(row, 0, view->rootIndex()).data().toString();
          }
        }
        chooser.reject();
      });
  QVERIFY(window == nullptr);
  QVERIFY(hiddenFilter);
  QVERIFY2(homeShows.contains(".wine") && homeShows.contains(".local"),
           qPrintable(homeShows.join(", ")));
  // The side bar keeps its own places (the home folder) and offers the gauges folders after.
  QVERIFY(!places.isEmpty());
  QList<QUrl> gauges;
  for (const std::filesystem::path& path : offered) {
    gauges << QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  QVERIFY2(places.size() > gauges.size(), qPrintable(QString::number(places.size())));
  QCOMPARE(places.mid(places.size() - gauges.size()), gauges);
  // Offered, not kept: Qt's settings, which every Qt program's chooser shares, keep none.
  QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
  QVERIFY(qt.contains("FileDialog/shortcuts"));
  const QStringList kept = qt.value("FileDialog/shortcuts").toStringList();
  QVERIFY2(!kept.join(" ").contains("gauges", Qt::CaseInsensitive), qPrintable(kept.join(" ")));
}

void TstMenuStart::folderWithoutTheProgramsFilesIsAskedAbout_data() {
  QTest::addColumn<bool>("navglow");
  QTest::addColumn<QString>("holds");  // the one file in the folder chosen
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("yes");  // the answer
  QTest::newRow("tintgau, no .gau: No") << false << "notes.txt" << true << false;
  QTest::newRow("tintgau, no .gau: Yes") << false << "notes.txt" << true << true;
  QTest::newRow("navglow, no gps.gau: No") << true << "RADIO.GAU" << true << false;
  QTest::newRow("navglow, no gps.gau: Yes") << true << "RADIO.GAU" << true << true;
  QTest::newRow("navglow, GPS.GAU") << true << "GPS.GAU" << false << false;
}

void TstMenuStart::folderWithoutTheProgramsFilesIsAskedAbout() {
  QFETCH(bool, navglow);
  QFETCH(QString, holds);
  QFETCH(bool, asked);
  QFETCH(bool, yes);
  const std::filesystem::path chosen = *dir_ / "chosen folder";
  std::filesystem::create_directory(chosen);
  const std::vector<std::uint8_t> held = PatternedBytes(40000);
  WriteFileBytes(chosen / holds.toStdString(), held);
  int quits = 0;
  const WindowMaker make = [&quits, navglow](const std::filesystem::path& f) {
    return navglow ? std::unique_ptr<QWidget>(std::make_unique<NavglowWindow>(
                         f, NavglowHooks{.warn = {}, .inform = {}, .quit = [&quits] { ++quits; }}))
                   : std::unique_ptr<QWidget>(std::make_unique<TintWindow>(f));
  };
  std::vector<std::filesystem::path> whenAsked{"not asked"};
  const std::unique_ptr<QWidget> window = startFromMenu(
      navglow ? kNavglow : kTintgau, make, {},
      [&](QFileDialog& chooser) {
        if (chooserShown_ > 1) {
          chooser.reject();  // after a No: the chooser again, then Cancel
          return;
        }
        chooser.setDirectory(QString::fromStdString(chosen.string()));
        static_cast<QDialog&>(chooser).accept();  // as the Choose button does
      },
      [&](QMessageBox& question) {
        whenAsked = Entries(chosen);  // nothing written before the answer
        question.button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
      });
  QCOMPARE(status_, 0);
  if (!asked) {
    QVERIFY2(questions_.isEmpty(), qPrintable(questions_.join("\n")));
    QVERIFY(window != nullptr);
    QTest::mouseClick(window->findChild<QPushButton*>("Command3"), Qt::LeftButton);
    QCOMPARE(quits, 1);
    QCOMPARE(Entries(chosen), std::vector<std::filesystem::path>{holds.toStdString()});
    QCOMPARE(ReadFileBytes(chosen / holds.toStdString()).size(), held.size());  // written there
    return;
  }
  QCOMPARE(questions_.size(), 1);
  QVERIFY2(questions_.front().contains(QString::fromStdString(chosen.string())),
           qPrintable(questions_.front()));
  QVERIFY2(questions_.front().contains(navglow ? "gps.gau" : ".gau"),
           qPrintable(questions_.front()));
  QCOMPARE(whenAsked, std::vector<std::filesystem::path>{holds.toStdString()});
  QCOMPARE(chooserShown_, yes ? 1 : 2);
  QCOMPARE(window != nullptr, yes);
  if (window != nullptr && navglow) {
    QTest::mouseClick(window->findChild<QPushButton*>("Command3"), Qt::LeftButton);
    QCOMPARE(quits, 1);
    QCOMPARE(ReadFileBytes(chosen / "gps.gau").size(), std::size_t{34466});
    return;
  }
  QCOMPARE(Entries(chosen), std::vector<std::filesystem::path>{holds.toStdString()});
  QCOMPARE(ReadFileBytes(chosen / holds.toStdString()), held);
  QVERIFY(!std::filesystem::exists(home_ / "gps.gau"));
}

void TstMenuStart::droppedFolderWithoutGpsIsAskedAbout() {
  const std::unique_ptr<QWidget> window = startFromMenu(
      kNavglow, [](const std::filesystem::path& f) { return std::make_unique<NavglowWindow>(f); },
      {gauges_.string()}, [](QFileDialog& chooser) { chooser.reject(); });
  QCOMPARE(chooserShown_, 0);  // a folder is known: no chooser
  QCOMPARE(questions_.size(), 1);
  QVERIFY(window == nullptr);  // No: the program ends
  QCOMPARE(status_, 0);
  QVERIFY(!std::filesystem::exists(gauges_ / "gps.gau"));
}

void TstMenuStart::fromATerminalNavglowAsksNothingAndCreatesGps() {
  QDir::setCurrent(QString::fromStdString(gauges_.string()));
  int quits = 0;
  const std::unique_ptr<QWidget> window = startFromMenu(
      kNavglow,
      [&quits](const std::filesystem::path& f) {
        return std::make_unique<NavglowWindow>(
            f, NavglowHooks{.warn = {}, .inform = {}, .quit = [&quits] { ++quits; }});
      },
      {}, [](QFileDialog& chooser) { chooser.reject(); }, {}, /*fromMenu=*/false);
  QCOMPARE(chooserShown_, 0);
  QVERIFY2(questions_.isEmpty(), qPrintable(questions_.join("\n")));
  QVERIFY(window != nullptr);
  QTest::mouseClick(window->findChild<QPushButton*>("Command3"), Qt::LeftButton);
  QCOMPARE(quits, 1);
  QCOMPARE(ReadFileBytes(gauges_ / "gps.gau").size(), std::size_t{34466});  // created
}

QTEST_MAIN(TstMenuStart)
#include "tst_menustart.moc"
