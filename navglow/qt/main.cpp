#include <QApplication>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/start_folder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const gau::qt::StartFolder folder = gau::qt::ChooseStartFolder(argc, argv);
  if (folder.outcome != gau::qt::StartFolderOutcome::kOk) {
    return gau::qt::RefuseStartFolder(folder, QStringLiteral("NAVGLOW"));
  }
  gau::NavglowWindow window(folder.path);
  window.show();
  return QApplication::exec();
}
