// The Qt navglow window: a colour button writes the backlight word and ends the program.
#include "navglow/qt/navglow_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "navglow/backlight/window_write.h"
#include "navglow/layout/navglow_layout.h"
#include "shared/file/directory.h"
#include "shared/qt/action_messages.h"
#include "shared/qt/layout_widgets.h"

namespace gau {

// Builds the backlight window from the shared layout data and connects each word's button to one
// write. A click goes through chooseBacklight to WriteFromWindow, whose messages are shown through
// the hooks; the program then quits only if that write succeeded. EXIT and a close request both
// end in exitProgram, and so in the same quit hook.
QString NavglowFolderQuestion(const std::filesystem::path& folder) {
  if (!NamesIgnoringCase(folder, kBacklightFileName).empty()) {
    return {};
  }
  return QObject::tr(
             "The folder \"%1\" holds no gps.gau: a colour button would create one "
             "there.\n\nUse this folder anyway?")
      .arg(qt::ShownPath(folder));
}

NavglowWindow::NavglowWindow(std::filesystem::path directory, NavglowHooks hooks)
    : directory_(std::move(directory)), hooks_(std::move(hooks)) {
  // Hooks left empty get the real dialogs and quit here, so later code calls them without testing.
  if (!hooks_.warn) {
    hooks_.warn = [this](const QString& message) {
      QMessageBox::warning(this, QStringLiteral("NAVGLOW"), message);
    };
  }
  if (!hooks_.inform) {
    hooks_.inform = [this](const QString& message) {
      QMessageBox::information(this, QStringLiteral("NAVGLOW"), message);
    };
  }
  if (!hooks_.quit) {
    hooks_.quit = [] { QCoreApplication::quit(); };
  }
  const WindowLayout layout = NavglowLayout();
  qt::ApplyWindowLayout(*this, layout);
  setWindowIcon(qt::GaugeIcon(QColor(20, 60, 20), QColor(255, 255, 255)));
  qt::CreateControls(*this, layout);
  // Found by object name, so the controls must have been created first.
  command1_ = findChild<QPushButton*>("Command1");
  command2_ = findChild<QPushButton*>("Command2");
  command3_ = findChild<QPushButton*>("Command3");
  command4_ = findChild<QPushButton*>("Command4");
  for (const ControlLayout& control : layout.controls) {
    // False for EXIT, which is connected on its own below.
    if (BacklightWord word; BacklightWordOf(control.name, word)) {
      // The word is captured by value, as the loop's variable is gone by the time of a click.
      connect(findChild<QPushButton*>(qt::ToQString(control.name)), &QPushButton::clicked, this,
              [this, word] { chooseBacklight(word); });
    }
  }
  connect(command1_, &QPushButton::clicked, this, &NavglowWindow::exitProgram);
  // Which folder's gps.gau the buttons write, where no caption may say it.
  setToolTip(tr("Writes gps.gau in %1").arg(qt::ShownPath(directory_)));
  command4_->setFocus();
}

void NavglowWindow::chooseBacklight(BacklightWord word) {
  const WindowWrite write = WriteFromWindow(word, directory_);
  // Shown before quitting, so that a message about a successful write is still seen.
  qt::ShowActionMessages(write.messages, hooks_.inform, hooks_.warn);
  if (write.end) {
    hooks_.quit();
  }
}

void NavglowWindow::exitProgram() {
  hooks_.quit();
}

void NavglowWindow::closeEvent(QCloseEvent* event) {
  // Ignored so that Qt does not close the window itself: the quit hook alone decides what happens.
  event->ignore();
  exitProgram();
}

}  // namespace gau
