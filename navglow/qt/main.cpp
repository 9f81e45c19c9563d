// navglow's entry point with Qt: its options, the start folder, then the window.
#include "navglow/qt/navglow_window.h"
#include "shared/qt/window_program.h"
#include "shared/undo/interruptions.h"

int main(int argc, char** argv) {
  const gau::qt::ProgramInfo info{
      "navglow", QStringLiteral("NAVGLOW"),
      "Sets the backlight of FS2000's GPS (gps.gau) to none, pink or white.",
      gau::NavglowFolderQuestion};
  return gau::qt::RunWindowProgram(argc, argv, info, [](const std::filesystem::path& folder) {
    // A logout or a kill(1) ends the program at once, but never inside a write.
    gau::CatchInterruptions(gau::OutsideWrites::kEndAtOnce);
    return std::make_unique<gau::NavglowWindow>(folder);
  });
}
