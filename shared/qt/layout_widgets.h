// Qt widgets from the plain-data window layouts.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <string>

#include "shared/layout/window_layout.h"

// Realises the plain-data window layouts with Qt Widgets.
namespace gau::qt {

QColor ToQColor(std::uint32_t bbggrr);

// Qt scales a window by whole steps only, so that below twice 96 dots per inch a layout's
// twips become the screen's own pixels at its logical resolution (Xft.dpi on X11), not
// pixels at 96 that Qt scales again by a fraction and rounds a second time. Called before
// the QApplication is made.
void UseWholeScaleSteps();

// Name, caption, frame, client size, screen position and background of a window.
void ApplyWindowLayout(QWidget& window, const WindowLayout& layout);

// One widget per control of the layout, named after it (for findChild), placed, captioned
// and in tab order, as children of `window`: a QPushButton for a button, a QLabel for a label,
// a QListWidget for a file list.
void CreateControls(QWidget& window, const WindowLayout& layout);

// A small gauge face with a needle: the programs' icon, drawn rather than shipped; the
// same picture at any size (the desktop's icon theme takes it at several).
QPixmap GaugePixmap(const QColor& face, const QColor& needle, int size);
QIcon GaugeIcon(const QColor& face, const QColor& needle, int size = 32);

QString ToQString(const std::string& text);

// A folder as the user is shown it: whole, from the root, escaped as names are (DisplayName).
QString ShownPath(const std::filesystem::path& folder);

}  // namespace gau::qt
