// The Qt tintgau window: the file list, the two options, and a run behind the wait window.
#include "tintgau/qt/tint_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "shared/file/directory.h"
#include "shared/qt/action_messages.h"
#include "shared/qt/layout_widgets.h"
#include "tintgau/layout/tint_layout.h"
#include "tintgau/run/window_run.h"

namespace gau {

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

TintHooks WithDefaults(TintHooks hooks, QWidget* window) {
  if (!hooks.beep) {
    hooks.beep = [] { QApplication::beep(); };
  }
  if (!hooks.warn) {
    hooks.warn = [window](const QString& message) {
      QMessageBox::warning(window, QStringLiteral("TINTGAU"), message);
    };
  }
  if (!hooks.inform) {
    hooks.inform = [window](const QString& message) {
      QMessageBox::information(window, QStringLiteral("TINTGAU"), message);
    };
  }
  if (!hooks.quit) {
    hooks.quit = [] { QCoreApplication::quit(); };
  }
  return hooks;
}

}  // namespace

QString TintgauFolderQuestion(const std::filesystem::path& folder) {
  const InstrumentListing listing = ListInstrumentFiles(folder);
  if (!listing.names.empty() || !listing.error.empty()) {
    return {};
  }
  return QObject::tr(
             "The folder \"%1\" holds no instrument files (.gau).\n\nUse this folder "
             "anyway?")
      .arg(qt::ShownPath(folder));
}

TintWindow::TintWindow(std::filesystem::path directory, TintHooks hooks)
    : directory_(std::move(directory)), hooks_(WithDefaults(std::move(hooks), this)) {
  const WindowLayout layout = TintMainLayout();
  qt::ApplyWindowLayout(*this, layout);
  setWindowIcon(qt::GaugeIcon(QColor(40, 40, 40), QColor(255, 128, 128)));
  qt::CreateControls(*this, layout);
  file1_ = findChild<QListWidget*>("File1");
  command1_ = findChild<QPushButton*>("Command1");
  command2_ = findChild<QPushButton*>("Command2");
  command3_ = findChild<QPushButton*>("Command3");
  label1_ = findChild<QLabel*>("Label1");
  label3_ = findChild<QLabel*>("Label3");

  // Read once: the list is not refreshed after a run.
  InstrumentListing listing = ListInstrumentFiles(directory_);
  fileNames_ = std::move(listing.names);
  for (const std::filesystem::path& name : fileNames_) {
    file1_->addItem(QFile::decodeName(QByteArray::fromStdString(name.native())));
  }
  // Which folder the list shows, where no caption may say it: a program started from a menu
  // shows the one chosen.
  file1_->setToolTip(tr("Instrument files in %1").arg(qt::ShownPath(directory_)));
  file1_->installEventFilter(this);
  file1_->setFocus();
  if (!listing.error.empty()) {
    // Once the window is up, so that the warning stands in front of it.
    const QString message = qt::ToQString(ListingWarning(directory_, listing.error));
    QTimer::singleShot(0, this, [this, message] { hooks_.warn(message); });
  }

  connect(command1_, &QPushButton::clicked, this, &TintWindow::exitProgram);
  connect(command2_, &QPushButton::clicked, this, &TintWindow::nextDigits);
  connect(command3_, &QPushButton::clicked, this, &TintWindow::nextColor);
  connect(file1_, &QListWidget::itemDoubleClicked, this, &TintWindow::runOnSelectedFile);

  // Load: the defaults, shown in the two labels.
  options_ = TintOptions{};
  label3_->setText(qt::ToQString(std::string(options_.ColorLabel())));
  label1_->setText(qt::ToQString(std::string(options_.DigitsLabel())));
}

TintWindow::~TintWindow() = default;

bool TintWindow::eventFilter(QObject* watched, QEvent* event) {
  if (running_ && IsUserInput(event->type())) {
    return true;  // input made while a run blocks the window is dropped, not replayed
  }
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

void TintWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the program ends through its one way out, not by losing its window
  if (running_) {
    closeAsked_ = true;
    return;
  }
  exitProgram();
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
  if (item == nullptr || !item->isSelected()) {
    return;
  }
  // The name as stored, not as shown: a name that is not valid UTF-8 still opens.
  const std::filesystem::path& fileName =
      fileNames_.at(static_cast<std::size_t>(file1_->row(item)));
  // From the wait window's showing until every input event queued meanwhile is gone.
  running_ = true;
  qApp->installEventFilter(this);
  showWaitWindow();
  const WindowRun run = RunFromWindow(directory_, fileName, options_, toldNoBackup_, hooks_.patch);
  wait_->hide();
  QCoreApplication::processEvents();
  qApp->removeEventFilter(this);
  running_ = false;
  if (run.beep) {
    hooks_.beep();
  }
  qt::ShowActionMessages(run.messages, hooks_.inform, hooks_.warn);
  if (std::exchange(closeAsked_, false)) {
    exitProgram();
  }
}

void TintWindow::showWaitWindow() {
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
  do {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  } while (!(wait_->windowHandle() != nullptr && wait_->windowHandle()->isExposed()) &&
           waited.elapsed() < 200);
  wait_->repaint();
}

}  // namespace gau
