// The Qt window programs' start folder from the command line, and the message when it is refused.
#include "shared/qt/start_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <algorithm>
#include <string_view>
#include <system_error>

#include "shared/file/directory.h"
#include "shared/qt/command_line.h"

namespace gau::qt {

namespace {

// A name in a message, escaped as every name shown is (DisplayName).
QString Shown(const std::filesystem::path& path) {
  return QString::fromStdString(DisplayName(path));
}

bool IsGaugesName(const std::filesystem::path& name) {
  constexpr std::string_view kGauges = "gauges";
  const std::string& text = name.native();
  return std::equal(text.begin(), text.end(), kGauges.begin(), kGauges.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The folders in `folder`, not links to them, in name order; none when it cannot be read.
std::vector<std::filesystem::path> Subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind)) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void FindGauges(const std::filesystem::path& folder, int depth,
                std::vector<std::filesystem::path>& found) {
  for (const std::filesystem::path& sub : Subfolders(folder)) {
    if (IsGaugesName(sub.filename())) {
      found.push_back(sub);
    } else if (depth < kWineGaugesDepth && !(depth == 1 && sub.filename() == "windows")) {
      FindGauges(sub, depth + 1, found);
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> WineGaugesFolders(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> prefixes{home / ".wine"};
  for (const std::filesystem::path& prefix : Subfolders(home / ".local/share/wineprefixes")) {
    prefixes.push_back(prefix);
  }
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& prefix : prefixes) {
    FindGauges(prefix / "drive_c", 1, found);
  }
  return found;
}

QString ChooseFolder(const QString& title, const QString& start) {
  QFileDialog chooser(nullptr, title, start);
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // After the options, which set the filter for folders only.
  chooser.setFilter(chooser.filter() | QDir::Hidden);
  QList<QUrl> places = chooser.sidebarUrls();
  QList<QUrl> offered;
  for (const std::filesystem::path& gauges :
       WineGaugesFolders(QFile::encodeName(QDir::homePath()).toStdString())) {
    const QUrl place =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(gauges.native())));
    if (!places.contains(place)) {
      places.append(place);
      offered.append(place);
    }
  }
  chooser.setSidebarUrls(places);
  const bool chosen = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
  // Qt keeps the side bar in the settings that every Qt program's chooser shares: without
  // the places offered here, which are looked for afresh each time.
  QList<QUrl> kept = chooser.sidebarUrls();
  for (const QUrl& place : offered) {
    kept.removeAll(place);
  }
  chooser.setSidebarUrls(kept);
  return chosen ? chooser.selectedFiles().front() : QString();
}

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
  // Needs an existing QApplication and blocks until the box is closed.
  QMessageBox::critical(nullptr, title, folder.reason);
  return kStartFolderRefused;
}

}  // namespace gau::qt
