/*
 * Shows one window on the current directory; Qt needs the QApplication built first.
 */
#include <QApplication>
#include <filesystem>

#include "tintgau/app/tint_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gau::TintWindow window(std::filesystem::current_path());
  window.show();
  return QApplication::exec();
}
