// The start of a Qt window program: options, window system, folder and window.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shared/qt/command_line.h"

// The start of a window program, shared by tintgau and navglow: its command line, the window
// system, the folder it works on (asked for first when a menu started it) and its window.
namespace gau::qt {

struct ProgramInfo {
  std::string name;     // "tintgau": the command, and the start of its messages
  QString title;        // "TINTGAU": the title of its message boxes and folder chooser
  std::string summary;  // what it does, in a sentence, for --help
  // For a program started from a menu: the question to ask before the window opens on a
  // folder that lacks what the program works on, naming it; empty when it has it. None: no
  // question.
  std::function<QString(const std::filesystem::path& folder)> folderQuestion = {};
};

// Makes the program's window on `folder` (not yet shown).
using WindowMaker = std::function<std::unique_ptr<QWidget>(const std::filesystem::path& folder)>;

// The whole of main(): returns the exit status. --help and --version print to standard
// output and exit 0, a usage error goes to standard error with status 2, and without a
// window system one line says so and the status is 1; none of them opens a window.
int RunWindowProgram(int argc, char** argv, const ProgramInfo& info, const WindowMaker& make);

// With the application made: the folder from the command line, or from the folder chooser
// when a menu started the program without one, and the program's window on it, shown. Started
// from a menu, a folder that info.folderQuestion asks about opens only on the answer Yes; No
// shows the chooser again (or ends, for a folder given). nullptr when the program ends without
// a window; `status` is then its exit status (0 for a chooser cancelled or a No, 2 for a
// folder refused).
std::unique_ptr<QWidget> ShowStartWindow(const CommandLine& line, const ProgramInfo& info,
                                         const WindowMaker& make, int& status);

// The chooser's title, by which the tests find it.
QString FolderChooserTitle(const ProgramInfo& info);

}  // namespace gau::qt
