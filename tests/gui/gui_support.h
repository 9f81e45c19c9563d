// What the Qt window suites share: twips in pixels on this screen, text, and the title bar check.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <string_view>

namespace gau::test {

// Pixels for twips on this screen, rounded to the nearest: what every layout must come to.
inline int Px(int twips) {
  return static_cast<int>(
      std::lround(twips * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 1440.0));
}

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QRect TwipsRect(int left, int top, int width, int height) {
  return {Px(left), Px(top), Px(width), Px(height)};
}

// The window carries a title bar and nothing else: no system menu, no close, minimize or
// maximize button.
inline bool HasBareTitleBar(const QWidget& w) {
  const Qt::WindowFlags f = w.windowFlags();
  return f.testFlag(Qt::CustomizeWindowHint) && f.testFlag(Qt::WindowTitleHint) &&
         !f.testFlag(Qt::WindowSystemMenuHint) && !f.testFlag(Qt::WindowCloseButtonHint) &&
         !f.testFlag(Qt::WindowMinimizeButtonHint) && !f.testFlag(Qt::WindowMaximizeButtonHint);
}

}  // namespace gau::test
