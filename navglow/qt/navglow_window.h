// The Qt navglow window, with hooks that tests replace.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

#include "navglow/backlight/backlight.h"

class QPushButton;

namespace gau {

// What the window does outside itself, replaceable so that tests can watch it.
struct NavglowHooks {
  std::function<void(const QString& message)> warn;
  std::function<void(const QString& message)> inform;
  std::function<void()> quit;
};

// The question to ask before the window opens on a folder chosen from a menu that holds no
// gps.gau (in any letter case), where a colour button would create one; naming the folder.
// Empty when it holds one.
QString NavglowFolderQuestion(const std::filesystem::path& folder);

// The window "navglow": one click sets the GPS backlight and ends the program.
class NavglowWindow : public QWidget {
  Q_OBJECT

 public:
  explicit NavglowWindow(std::filesystem::path directory, NavglowHooks hooks = {});

 protected:
  // A close request from the window manager does as EXIT does.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void chooseBacklight(gau::BacklightWord word);
  void exitProgram();

 private:
  std::filesystem::path directory_;
  NavglowHooks hooks_;
  QPushButton* command1_ = nullptr;  // EXIT
  QPushButton* command2_ = nullptr;  // WHITE
  QPushButton* command3_ = nullptr;  // PINK
  QPushButton* command4_ = nullptr;  // NONE
};

}  // namespace gau
