// Builds Qt windows and widgets from the plain-data layouts, and draws the programs' icon.
#include "shared/qt/layout_widgets.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#include "shared/file/directory.h"
#include "shared/qt/window_decorations.h"

namespace gau::qt {

namespace {

double LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

void SetBackground(QWidget& widget, std::uint32_t bbggrr) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ToQColor(bbggrr));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

// "MS Sans Serif" is a narrow Windows font; elsewhere the nearest in width are the Arial
// look-alikes, which keep captions such as "Include Digits >" inside their buttons.
void AddFontSubstitutes() {
  static const bool added = [] {
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    return true;
  }();
  (void)added;
}

QFont ToQFont(const Font& font) {
  AddFontSubstitutes();
  QFont f(ToQString(font.name));
  f.setPointSizeF(font.points);
  f.setBold(font.bold);
  return f;
}

QWidget* CreateControl(QWidget& window, const ControlLayout& c) {
  QWidget* widget = nullptr;
  switch (c.kind) {
    case ControlKind::kButton:
      widget = new QPushButton(ToQString(c.caption), &window);
      break;
    case ControlKind::kLabel: {
      auto* label = new QLabel(ToQString(c.caption), &window);
      SetBackground(*label, c.background);
      widget = label;
      break;
    }
    case ControlKind::kFileList:
      widget = new QListWidget(&window);
      break;
  }
  widget->setObjectName(ToQString(c.name));
  const PixelRect r = ControlPixels(c, LogicalDpi());
  widget->setGeometry(r.left, r.top, r.width, r.height);
  widget->setFont(ToQFont(c.font));
  return widget;
}

}  // namespace

QColor ToQColor(std::uint32_t bbggrr) {
  return QColor(RedOf(bbggrr), GreenOf(bbggrr), BlueOf(bbggrr));
}

void UseWholeScaleSteps() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

QString ToQString(const std::string& text) {
  return QString::fromStdString(text);
}

QString ShownPath(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(folder, error);
  return QString::fromStdString(DisplayName(error ? folder : whole));
}

void ApplyWindowLayout(QWidget& window, const WindowLayout& layout) {
  window.setObjectName(ToQString(layout.name));
  window.setWindowTitle(ToQString(layout.caption));
  // CustomizeWindowHint turns off every decoration that is not asked for by name.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (layout.controlBox) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if (layout.minButton) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  if (layout.maxButton) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  window.setWindowFlags(flags);
  // A window system cannot map a client area of no height (a bare title bar); one pixel
  // is the nearest it can show.
  const PixelRect r = WindowPixels(layout, LogicalDpi());
  const int width = std::max(1, r.width);
  const int height = std::max(1, r.height);
  if (layout.border == BorderStyle::kFixedSingle) {
    window.setFixedSize(width, height);
  } else {
    window.resize(width, height);
  }
  window.move(r.left, r.top);
  SetBackground(window, layout.background);
  StateDecorations(window, layout);
}

void CreateControls(QWidget& window, const WindowLayout& layout) {
  std::map<std::string, QWidget*> widgets;
  std::vector<const ControlLayout*> byTab;
  for (const ControlLayout& c : layout.controls) {
    widgets[c.name] = CreateControl(window, c);
    byTab.push_back(&c);
  }
  std::sort(byTab.begin(), byTab.end(), [](const ControlLayout* a, const ControlLayout* b) {
    return a->tabIndex < b->tabIndex;
  });
  QWidget* previous = nullptr;
  for (const ControlLayout* c : byTab) {
    QWidget* widget = widgets[c->name];
    if (widget->focusPolicy() == Qt::NoFocus) {
      continue;  // labels hold a tab index but never the focus
    }
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, widget);
    }
    previous = widget;
  }
}

QPixmap GaugePixmap(const QColor& face, const QColor& needle, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-unit grid, so that every size shows the same picture.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(face);
  p.drawEllipse(2, 2, 28, 28);
  p.setPen(QPen(needle, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(16, 16, 24, 8);
  p.setBrush(Qt::black);
  p.drawEllipse(14, 14, 4, 4);
  p.end();
  return pixmap;
}

QIcon GaugeIcon(const QColor& face, const QColor& needle, int size) {
  return QIcon(GaugePixmap(face, needle, size));
}

}  // namespace gau::qt
