#include "navglow/qt/navglow_window.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "navglow/layout/navglow_layout.h"
#include "shared/file/directory.h"
#include "shared/qt/layout_widgets.h"

namespace gau {

NavglowWindow::NavglowWindow(std::filesystem::path directory, NavglowHooks hooks)
    : directory_(std::move(directory)), hooks_(std::move(hooks)) {
  if (!hooks_.warn) {
    hooks_.warn = [this](const QString& message) {
      QMessageBox::warning(this, QStringLiteral("NAVGLOW"), message);
    };
  }
  if (!hooks_.quit) {
    hooks_.quit = [] { QCoreApplication::quit(); };
  }
  const WindowLayout layout = NavglowLayout();
  qt::ApplyWindowLayout(*this, layout);
  setWindowIcon(qt::GaugeIcon(QColor(20, 60, 20), QColor(255, 255, 255)));
  auto controls = qt::CreateControls(*this, layout);
  for (const auto& [name, widget] : controls) {
    auto* button = static_cast<QPushButton*>(widget);
    BacklightWord word{};
    if (BacklightWordOf(name, word)) {
      connect(button, &QPushButton::clicked, this, [this, word] { chooseBacklight(word); });
    } else {
      connect(button, &QPushButton::clicked, this, &NavglowWindow::exitProgram);
    }
  }
  controls["Command4"]->setFocus();
}

void NavglowWindow::chooseBacklight(BacklightWord word) {
  const BacklightResult result = WriteBacklight(word, directory_);
  if (!result.error.ok()) {
    // The window stays, so that the user can try again or leave with EXIT.
    hooks_.warn(
        tr("%1 cannot be written: %2.\nNothing was written.")
            .arg(qt::ToQString(DisplayName(result.fileName)), qt::ToQString(result.error.reason)));
    return;
  }
  hooks_.quit();
}

void NavglowWindow::exitProgram() {
  hooks_.quit();
}

}  // namespace gau
