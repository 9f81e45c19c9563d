/*
 * Lets the user pick an instrument file from a list, step through the digit and colour options,
 * and patch the file with them. Buttons change options_ and its labels; a double click or Return
 * on the list starts a run with the options as they then stand. The run goes through hooks_ on the
 * GUI thread, so a wait window is painted first and hidden afterwards. Success beeps, and failure
 * shows a message.
 */
#include "tintgau/app/tint_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "shared/directory.h"
#include "shared/qt/layout_widgets.h"
#include "tintgau/core/tint_layout.h"

namespace gau {

namespace {

// Fills only the hooks left empty, so a caller can replace some and keep the rest. The default
// warning keeps the window pointer, so the window must outlive the returned hooks.
TintHooks WithDefaults(TintHooks hooks, QWidget* window) {
  if (!hooks.patch) {
    hooks.patch = [](const std::filesystem::path& file, const TintOptions& options) {
      return PatchRun(file, options);
    };
  }
  if (!hooks.beep) {
    hooks.beep = [] { QApplication::beep(); };
  }
  if (!hooks.warn) {
    hooks.warn = [window](const QString& message) {
      QMessageBox::warning(window, QStringLiteral("TINTGAU"), message);
    };
  }
  if (!hooks.quit) {
    hooks.quit = [] { QCoreApplication::quit(); };
  }
  return hooks;
}

}  // namespace

// At this point `this` is only stored for a later warning, not used, as the window is still under
// construction.
TintWindow::TintWindow(std::filesystem::path directory, TintHooks hooks)
    : directory_(std::move(directory)), hooks_(WithDefaults(std::move(hooks), this)) {
  const WindowLayout layout = TintMainLayout();
  qt::ApplyWindowLayout(*this, layout);
  setWindowIcon(qt::GaugeIcon(QColor(40, 40, 40), QColor(255, 128, 128)));
  auto controls = qt::CreateControls(*this, layout);
  // These casts are unchecked: each name must exist in the layout with exactly this widget type.
  file1_ = static_cast<QListWidget*>(controls["File1"]);
  label1_ = static_cast<QLabel*>(controls["Label1"]);
  label3_ = static_cast<QLabel*>(controls["Label3"]);

  // Read once: the list is not refreshed after a run.
  InstrumentListing listing = ListInstrumentFiles(directory_);
  fileNames_ = std::move(listing.names);
  for (const std::filesystem::path& name : fileNames_) {
    // Rows are added in the order of fileNames_, and runOnSelectedFile uses the row as an index
    // into it. Sorting or filtering the list alone would patch the wrong file.
    file1_->addItem(QFile::decodeName(QByteArray::fromStdString(name.native())));
  }
  file1_->installEventFilter(this);
  file1_->setFocus();

  connect(static_cast<QPushButton*>(controls["Command1"]), &QPushButton::clicked, this,
          &TintWindow::exitProgram);
  connect(static_cast<QPushButton*>(controls["Command2"]), &QPushButton::clicked, this,
          &TintWindow::nextDigits);
  connect(static_cast<QPushButton*>(controls["Command3"]), &QPushButton::clicked, this,
          &TintWindow::nextColor);
  connect(file1_, &QListWidget::itemDoubleClicked, this, &TintWindow::runOnSelectedFile);

  // Load: the defaults, shown in the two labels.
  options_ = TintOptions{};
  label3_->setText(qt::ToQString(std::string(options_.ColorLabel())));
  label1_->setText(qt::ToQString(std::string(options_.DigitsLabel())));
}

TintWindow::~TintWindow() = default;

// Sees the list's keys before the list does. Key_Return is the main key, Key_Enter the one on the
// keypad.
bool TintWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == file1_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      runOnSelectedFile();
    }
  }
  return false;  // the list handles every key as usual
}

void TintWindow::exitProgram() {
  hooks_.quit();
}

void TintWindow::nextDigits() {
  options_.NextDigits();
  label1_->setText(qt::ToQString(std::string(options_.DigitsLabel())));
}

void TintWindow::nextColor() {
  options_.NextColor();
  label3_->setText(qt::ToQString(std::string(options_.ColorLabel())));
}

void TintWindow::runOnSelectedFile() {
  const QListWidgetItem* item = file1_->currentItem();
  // An item can be current without being selected, and an empty list has no current item; neither
  // starts a run.
  if (item == nullptr || !item->isSelected()) {
    return;
  }
  // The shown text serves only for the failure message.
  const QString name = item->text();
  // The name as stored, not as shown: a name that is not valid UTF-8 still opens.
  const std::filesystem::path& fileName =
      fileNames_.at(static_cast<std::size_t>(file1_->row(item)));
  showWaitWindow();
  // Blocks until the run is over; no window handles events meanwhile.
  const PatchReport report = hooks_.patch(directory_ / fileName, options_);
  // Hidden before the outcome is reported, as a warning box would otherwise keep it on screen
  // until dismissed.
  wait_->hide();
  if (IsFailure(report.outcome)) {
    hooks_.warn(FailureMessage(name, report));
  } else {
    hooks_.beep();
  }
}

void TintWindow::showWaitWindow() {
  // Built on the first run and reused. It has no parent widget, so wait_ alone owns it.
  if (!wait_) {
    wait_ = std::make_unique<QWidget>();
    qt::ApplyWindowLayout(*wait_, WaitWindowLayout());
    wait_->setWindowIcon(qt::GaugeIcon(QColor(192, 192, 192), QColor(40, 40, 40)));
  }
  wait_->show();
  wait_->raise();
  // Let it be mapped and painted before the run blocks this thread, without handling any
  // user input; a window system that never shows it costs at most a fifth of a second.
  QElapsedTimer waited;
  waited.start();
  // Leaving user input queued keeps a second double click from starting a run inside this one. The
  // native window handle can be null until the window is created, so it is tested first.
  do {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  } while (!(wait_->windowHandle() != nullptr && wait_->windowHandle()->isExposed()) &&
           waited.elapsed() < 200);
  // Paints at once; update() would only queue a paint event that the blocked thread could not
  // handle.
  wait_->repaint();
}

// Called only for failures; outcomes without a case of their own are worded as a file that cannot
// be opened. Passing both texts to one arg() call keeps a "%2" inside a file name from being
// replaced.
QString TintWindow::FailureMessage(const QString& name, const PatchReport& report) {
  const QString reason = qt::ToQString(report.reason);
  switch (report.outcome) {
    case RunOutcome::kTableFull:
      return tr("%1 has too many entries (more than 1001).\nThe file was not changed.").arg(name);
    case RunOutcome::kWriteFailed:
      return report.partlyWritten
                 ? tr("%1 could not be written: %2.\nThe file is partly changed.").arg(name, reason)
                 : tr("%1 could not be written: %2.\nThe file was not changed.").arg(name, reason);
    default:
      return tr("%1 cannot be opened: %2.\nThe file was not changed.").arg(name, reason);
  }
}

}  // namespace gau
