// The Qt window programs' start folder from the command line, and the message when it is refused.
#include "shared/qt/start_folder.h"

#include <QFile>
#include <QMessageBox>
#include <system_error>

#include "shared/qt/command_line.h"

namespace gau::qt {

namespace {

QString Shown(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace

StartFolder ChooseStartFolder(int argc, const char* const* argv) {
  StartFolder folder;
  if (argc < 2) {
    folder.path = std::filesystem::current_path();
    return folder;
  }
  const QString program =
      QFile::decodeName(std::filesystem::path(argv[0]).filename().native().c_str());
  if (argc > 2) {
    folder.outcome = StartFolderOutcome::kTooManyArguments;
    folder.reason = QStringLiteral("Too many arguments: %1 takes one folder at most.\n%2")
                        .arg(program, QString::fromStdString(UsageLine(program.toStdString())));
    return folder;
  }
  // The bytes as given: a name that is not valid UTF-8 still opens.
  const std::filesystem::path path(argv[1]);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found || path.empty()) {
    folder.outcome = StartFolderOutcome::kMissing;
    folder.reason = QStringLiteral("The folder \"%1\" does not exist.").arg(Shown(path));
  } else if (error) {
    folder.outcome = StartFolderOutcome::kUnreadable;
    folder.reason = QStringLiteral("The folder \"%1\" cannot be opened: %2.")
                        .arg(Shown(path), QString::fromStdString(error.message()));
  } else if (status.type() != std::filesystem::file_type::directory) {
    folder.outcome = StartFolderOutcome::kNotAFolder;
    folder.reason = QStringLiteral("\"%1\" is not a folder.").arg(Shown(path));
  } else {
    folder.path = path;
  }
  return folder;
}

int RefuseStartFolder(const StartFolder& folder, const QString& title) {
  QMessageBox::critical(nullptr, title, folder.reason);
  return kStartFolderRefused;
}

}  // namespace gau::qt
