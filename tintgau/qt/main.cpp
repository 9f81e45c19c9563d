// tintgau's entry point with Qt: its options, the start folder, then the window.
#include "shared/qt/window_program.h"
#include "shared/undo/interruptions.h"
#include "tintgau/qt/tint_window.h"

int main(int argc, char** argv) {
  const gau::qt::ProgramInfo info{
      "tintgau", QStringLiteral("TINTGAU"),
      "Relights the displays of FS2000 instrument files (*.gau) pink or white.",
      gau::TintgauFolderQuestion};
  return gau::qt::RunWindowProgram(argc, argv, info, [](const std::filesystem::path& folder) {
    // A logout or a kill(1) ends the program at once, but never inside a write.
    gau::CatchInterruptions(gau::OutsideWrites::kEndAtOnce);
    return std::make_unique<gau::TintWindow>(folder);
  });
}
