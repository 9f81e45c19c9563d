/*
 * Starts Qt before creating the window, which is shown only for an accepted start folder;
 * otherwise the refusal's result becomes the exit code.
 */
#include <QApplication>

#include "shared/qt/start_folder.h"
#include "tintgau/qt/tint_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const gau::qt::StartFolder folder = gau::qt::ChooseStartFolder(argc, argv);
  if (folder.outcome != gau::qt::StartFolderOutcome::kOk) {
    return gau::qt::RefuseStartFolder(folder, QStringLiteral("TINTGAU"));
  }
  gau::TintWindow window(folder.path);
  window.show();
  return QApplication::exec();
}
