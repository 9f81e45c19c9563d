// navglow's entry point with Qt: the start folder, then the window.
#include <QApplication>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/start_folder.h"
#include "shared/undo/interruptions.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A logout or a kill(1) ends the program at once, but never inside a write.
  gau::CatchInterruptions(gau::OutsideWrites::kEndAtOnce);
  const gau::qt::StartFolder folder = gau::qt::ChooseStartFolder(argc, argv);
  if (folder.outcome != gau::qt::StartFolderOutcome::kOk) {
    return gau::qt::RefuseStartFolder(folder, QStringLiteral("NAVGLOW"));
  }
  gau::NavglowWindow window(folder.path);
  window.show();
  return QApplication::exec();
}
