// The start of a window program: options, window system, folder and window, in that order.
#include "shared/qt/window_program.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "shared/qt/layout_widgets.h"
#include "shared/qt/start_folder.h"

namespace gau::qt {

namespace {

// What Qt says while it opens the window system, held back: when it cannot open one it ends
// with a fatal message and an abort, and a line of our own stands in for all of it.
struct HeldMessages {
  QtMessageHandler previous = nullptr;
  std::vector<std::pair<QtMsgType, QString>> messages;
  const char* program = "";
};
HeldMessages held;

std::string NoWindowReason() {
  const QByteArray x11 = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (!x11.isEmpty()) {
    return "the display \"" + x11.toStdString() + "\" cannot be reached";
  }
  if (!wayland.isEmpty()) {
    return "the display \"" + wayland.toStdString() + "\" cannot be reached";
  }
  return "no display";
}

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", held.program, NoWindowReason().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  held.messages.emplace_back(type, message);
}

// QApplication keeps a reference to its argc for its lifetime.
int qtArgc = 1;

std::unique_ptr<QApplication> OpenWindowSystem(char* program, const std::string& name) {
  static char* qtArgv[] = {program, nullptr};
  held.program = name.c_str();
  held.previous = qInstallMessageHandler(HoldMessage);
  auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
  qInstallMessageHandler(held.previous);
  for (const auto& [type, message] : std::exchange(held.messages, {})) {
    if (held.previous != nullptr) {
      held.previous(type, QMessageLogContext(), message);
    }
  }
  return app;
}

bool PrintAll(const std::string& text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

// A file given to a program started from a menu (dropped on its entry) means its folder.
std::string FolderOfDropped(const std::string& given) {
  std::error_code error;
  const std::filesystem::path path(given);
  if (!std::filesystem::is_regular_file(path, error)) {
    return given;
  }
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::string(".") : parent.native();
}

}  // namespace

QString FolderChooserTitle(const ProgramInfo& info) {
  return info.title + QStringLiteral(" - choose the folder of the gauges");
}

std::unique_ptr<QWidget> ShowStartWindow(const CommandLine& line, const ProgramInfo& info,
                                         const WindowMaker& make, int& status) {
  const bool chooser = line.fromMenu && line.arguments.empty();
  QString start = QDir::homePath();
  StartFolder folder;
  for (;;) {
    std::vector<std::string> arguments = line.arguments;
    if (chooser) {
      const QString chosen = ChooseFolder(FolderChooserTitle(info), start);
      if (chosen.isEmpty()) {
        status = 0;  // cancelled: the user asked for nothing
        return nullptr;
      }
      arguments.push_back(QFile::encodeName(chosen).toStdString());
      start = chosen;
    } else if (line.fromMenu && arguments.size() == 1) {
      arguments[0] = FolderOfDropped(arguments[0]);
    }
    std::vector<const char*> argv{info.name.c_str()};
    for (const std::string& a : arguments) {
      argv.push_back(a.c_str());
    }
    folder = ChooseStartFolder(static_cast<int>(argv.size()), argv.data());
    if (folder.outcome != StartFolderOutcome::kOk) {
      status = RefuseStartFolder(folder, info.title);
      return nullptr;
    }
    // From a terminal the folder is the user's own choice, as it always was.
    const QString question =
        line.fromMenu && info.folderQuestion ? info.folderQuestion(folder.path) : QString();
    if (question.isEmpty() ||
        QMessageBox::question(nullptr, info.title, question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes) {
      break;
    }
    if (!chooser) {
      status = 0;  // the folder given is not the one: nothing to do
      return nullptr;
    }
  }
  std::unique_ptr<QWidget> window = make(folder.path);
  window->show();
  status = 0;
  return window;
}

int RunWindowProgram(int argc, char** argv, const ProgramInfo& info, const WindowMaker& make) {
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.request) {
    case CommandRequest::kHelp:
      return PrintAll(HelpText(info.name, info.summary)) ? 0 : 1;
    case CommandRequest::kVersion:
      return PrintAll(info.name + " " GAU_VERSION "\n") ? 0 : 1;
    case CommandRequest::kUsageError:
      std::fprintf(stderr, "%s: %s\n%s; '%s --help' tells more.\n", info.name.c_str(),
                   line.error.c_str(), UsageLine(info.name).c_str(), info.name.c_str());
      return 2;
    case CommandRequest::kRun:
      break;
  }
  UseWholeScaleSteps();
  const std::unique_ptr<QApplication> app = OpenWindowSystem(argv[0], info.name);
  int status = 0;
  const std::unique_ptr<QWidget> window = ShowStartWindow(line, info, make, status);
  if (window == nullptr) {
    return status;
  }
  return QApplication::exec();
}

}  // namespace gau::qt
