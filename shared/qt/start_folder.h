// The folder a Qt window program starts on.
#pragma once

#include <QString>
#include <filesystem>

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

// Shows why the folder was refused in a critical message box titled `title`, and returns
// kStartFolderRefused.
int RefuseStartFolder(const StartFolder& folder, const QString& title);

}  // namespace gau::qt
