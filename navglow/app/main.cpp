/*
 * Shows the navglow window for the current directory until Qt's event loop ends.
 */
#include <QApplication>
#include <filesystem>

#include "navglow/app/navglow_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gau::NavglowWindow window(std::filesystem::current_path());
  window.show();
  return QApplication::exec();
}
