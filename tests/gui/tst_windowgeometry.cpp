// The windows' geometry in the screen's own pixels at 96, 120 and 144 dots per inch: every
// control and every window where its twips put it. CTest runs it once per resolution on an
// offscreen screen of that logical resolution (GAU_SCREEN_DPI names it).
#include <QApplication>
#include <QRectF>
#include <QTest>
#include <array>
#include <memory>
#include <string_view>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/layout_widgets.h"
#include "support/temp_dir.h"
#include "tintgau/layout/tint_layout.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::test;

namespace {

struct Rect {
  int left, top, width, height;
};

// What each resolution must show, from the twips of the layouts.
struct Expected {
  const char* window;
  const char* name;        // the window itself when equal to `window`
  std::array<Rect, 3> at;  // 96, 120, 144 dots per inch
};

constexpr std::array<int, 3> kDpis{96, 120, 144};

const Expected kExpected[] = {
    {"tintgau", "tintgau", {{{7, 26, 385, 303}, {9, 32, 481, 379}, {11, 38, 577, 455}}}},
    {"tintgau", "File1", {{{48, 16, 289, 211}, {60, 20, 361, 264}, {72, 24, 433, 317}}}},
    {"tintgau", "Command1", {{{256, 248, 81, 41}, {320, 310, 101, 51}, {384, 372, 121, 61}}}},
    {"tintgau", "Command2", {{{48, 240, 121, 25}, {60, 300, 151, 31}, {72, 360, 181, 37}}}},
    {"tintgau", "Command3", {{{48, 272, 121, 25}, {60, 340, 151, 31}, {72, 408, 181, 37}}}},
    {"tintgau", "Label1", {{{184, 240, 49, 25}, {230, 300, 61, 31}, {276, 360, 73, 37}}}},
    {"tintgau", "Label2", {{{8, 8, 33, 33}, {10, 10, 41, 41}, {12, 12, 49, 49}}}},
    {"tintgau", "Label3", {{{184, 272, 49, 25}, {230, 340, 61, 31}, {276, 408, 73, 37}}}},
    // A bare title bar: the client area's one pixel of height is the nearest to none.
    {"pwtt", "pwtt", {{{60, 160, 281, 1}, {75, 200, 351, 1}, {90, 240, 421, 1}}}},
    {"navglow", "navglow", {{{9, 24, 394, 91}, {11, 30, 493, 114}, {13, 36, 592, 137}}}},
    {"navglow", "Command4", {{{32, 24, 65, 41}, {40, 30, 81, 51}, {48, 36, 97, 61}}}},
    {"navglow", "Command3", {{{120, 24, 65, 41}, {150, 30, 81, 51}, {180, 36, 97, 61}}}},
    {"navglow", "Command2", {{{208, 24, 65, 41}, {260, 30, 81, 51}, {312, 36, 97, 61}}}},
    {"navglow", "Command1", {{{296, 24, 65, 41}, {370, 30, 81, 51}, {444, 36, 97, 61}}}},
};

}  // namespace

class TstWindowGeometry : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void geometry_data();
  void geometry();

 private:
  int column_ = -1;
  TempDir dir_;
  std::unique_ptr<TintWindow> tint_;
  std::unique_ptr<QWidget> wait_;
  std::unique_ptr<NavglowWindow> navglow_;
};

void TstWindowGeometry::initTestCase() {
  const int dpi = qEnvironmentVariableIntValue("GAU_SCREEN_DPI");
  for (std::size_t i = 0; i < kDpis.size(); ++i) {
    if (kDpis[i] == dpi) {
      column_ = static_cast<int>(i);
    }
  }
  if (column_ < 0) {
    QSKIP(
        "GAU_SCREEN_DPI names none of 96, 120 and 144: the offscreen screen's resolution "
        "is not known");
  }
  tint_ = std::make_unique<TintWindow>(dir_.path());
  wait_ = std::make_unique<QWidget>();
  qt::ApplyWindowLayout(*wait_, WaitWindowLayout());
  navglow_ = std::make_unique<NavglowWindow>(dir_.path());
  for (QWidget* window :
       {static_cast<QWidget*>(tint_.get()), wait_.get(), static_cast<QWidget*>(navglow_.get())}) {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }
}

void TstWindowGeometry::geometry_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRectF>("expected");
  for (const Expected& e : kExpected) {
    const Rect& r = e.at.at(static_cast<std::size_t>(column_));
    QTest::addRow("%s", e.name == std::string_view(e.window)
                            ? e.window
                            : qPrintable(QStringLiteral("%1.%2").arg(e.window, e.name)))
        << QString(e.window) << QString(e.name) << QRectF(r.left, r.top, r.width, r.height);
  }
}

void TstWindowGeometry::geometry() {
  QFETCH(QString, window);
  QFETCH(QString, name);
  QFETCH(QRectF, expected);
  QWidget* top = window == "tintgau" ? static_cast<QWidget*>(tint_.get())
                 : window == "pwtt"  ? wait_.get()
                                     : static_cast<QWidget*>(navglow_.get());
  QWidget* widget = name == window ? top : top->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  // In the screen's pixels: what Qt's own scaling would make of the widget's geometry.
  const QRect logical =
      widget->isWindow() ? QRect(widget->pos(), widget->size()) : widget->geometry();
  const qreal ratio = widget->devicePixelRatioF();
  QCOMPARE(QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio,
                  logical.height() * ratio),
           expected);
}

int main(int argc, char** argv) {
  qt::UseWholeScaleSteps();
  QApplication app(argc, argv);
  TstWindowGeometry test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_windowgeometry.moc"
