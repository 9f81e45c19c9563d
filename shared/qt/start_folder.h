// The folder a Qt window program starts on.
#pragma once

#include <QString>
#include <filesystem>
#include <vector>

// The folder a window program works on: the one named on its command line, else the
// current one, so that a menu entry or a file manager can start it on a folder.
namespace gau::qt {

enum class StartFolderOutcome { kOk, kMissing, kNotAFolder, kUnreadable, kTooManyArguments };

struct StartFolder {
  StartFolderOutcome outcome = StartFolderOutcome::kOk;
  std::filesystem::path path;  // the folder to work on, when kOk
  QString reason;              // names the folder and what is wrong with it, otherwise
};

// `argc` and `argv` as QApplication leaves them (its own options removed). The program
// name is only used in the usage line.
StartFolder ChooseStartFolder(int argc, const char* const* argv);

// The exit status of a program that refuses its folder argument.
constexpr int kStartFolderRefused = 2;

// How deep below a Wine prefix's drive_c a gauges folder is looked for: "Program Files (x86)/
// Microsoft Games/FS2000/Gauges" is 4, and one more level leaves room for a folder of one's own.
constexpr int kWineGaugesDepth = 5;

// The gauges folders of the Wine prefixes under `home` (~/.wine and each folder in
// ~/.local/share/wineprefixes): the folders named "Gauges" in any letter case down to
// kWineGaugesDepth levels below each prefix's drive_c, in name order, prefix by prefix. Its
// windows folder is not looked into, nor the inside of a gauges folder, and links are not
// followed (a Wine user's Desktop and Documents lead back into the home folder).
std::vector<std::filesystem::path> WineGaugesFolders(const std::filesystem::path& home);

// The folder chooser of a program started from a menu, titled `title`, opened on `start`:
// Qt's own dialog (a desktop's native one would show neither of these), which shows hidden
// folders (~/.wine) and offers the Wine prefixes' gauges folders in its side bar. The folder
// chosen, or empty when cancelled.
QString ChooseFolder(const QString& title, const QString& start);

// Shows why the folder was refused in a critical message box titled `title`, and returns
// kStartFolderRefused.
int RefuseStartFolder(const StartFolder& folder, const QString& title);

}  // namespace gau::qt
