// Draws the programs' icons for the desktop's icon theme, as the windows draw theirs:
//   render_icons DIR   writes DIR/<size>x<size>/apps/{tintgau,navglow}.png
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "shared/qt/layout_widgets.h"

namespace {

struct ProgramIcon {
  const char* name;
  QColor face;
  QColor needle;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_icons DIR\n");
    return 2;
  }
  // The colours of the windows' own icons (tests/gui checks that they still match).
  const ProgramIcon icons[] = {
      {"tintgau", QColor(40, 40, 40), QColor(255, 128, 128)},
      {"navglow", QColor(20, 60, 20), QColor(255, 255, 255)},
  };
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!root.mkpath(folder)) {
      std::fprintf(stderr, "render_icons: cannot make %s\n", qPrintable(root.filePath(folder)));
      return 1;
    }
    for (const ProgramIcon& icon : icons) {
      const QString file = root.filePath(folder + "/" + icon.name + ".png");
      if (!gau::qt::GaugePixmap(icon.face, icon.needle, size).save(file, "PNG")) {
        std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
