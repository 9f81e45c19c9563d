#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

#include "navglow/backlight/backlight.h"

namespace gau {

// What the window does outside itself, replaceable so that tests can watch it.
struct NavglowHooks {
  std::function<void(const QString& message)> warn;
  std::function<void()> quit;
};

// The window "navglow": one click sets the GPS backlight and ends the program.
class NavglowWindow : public QWidget {
  Q_OBJECT

 public:
  explicit NavglowWindow(std::filesystem::path directory, NavglowHooks hooks = {});

 private slots:
  void chooseBacklight(gau::BacklightWord word);
  void exitProgram();

 private:
  std::filesystem::path directory_;
  NavglowHooks hooks_;
};

}  // namespace gau
