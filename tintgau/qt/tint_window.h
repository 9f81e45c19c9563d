// The Qt tintgau window, with hooks that tests replace.
#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tintgau/rules/tint_options.h"
#include "tintgau/run/window_run.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace gau {

// What the window does outside itself, replaceable so that tests can watch it.
struct TintHooks {
  WindowPatch patch;  // the run, with the control the window asks for; PatchRun when empty
  std::function<void()> beep;
  std::function<void(const QString& message)> warn;
  std::function<void(const QString& message)> inform;
  std::function<void()> quit;
};

// The question to ask before the window opens on a folder chosen from a menu that holds no
// instrument file, naming it; empty when it holds one, or cannot be read (the window says so).
QString TintgauFolderQuestion(const std::filesystem::path& folder);

// The main window "tintgau": the instrument files of the start-up directory, the two
// options, and a run on the chosen file behind the wait window "pwtt".
class TintWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TintWindow(std::filesystem::path directory, TintHooks hooks = {});
  ~TintWindow() override;

  const TintOptions& options() const { return options_; }
  QWidget* waitWindow() const { return wait_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A close request from the window manager does as EXIT does, once any run has ended.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void exitProgram();
  void nextDigits();
  void nextColor();
  void runOnSelectedFile();

 private:
  void showWaitWindow();

  std::filesystem::path directory_;
  std::vector<std::filesystem::path> fileNames_;  // as the directory holds them, by row of File1
  TintHooks hooks_;
  TintOptions options_;
  QListWidget* file1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command3_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label3_ = nullptr;
  std::unique_ptr<QWidget> wait_;  // made the first time it is shown, then only hidden
  bool running_ = false;           // a run blocks the window; input meanwhile is dropped
  bool closeAsked_ = false;        // a close request came during the run
  NoBackupTold toldNoBackup_;
};

}  // namespace gau
