// The icons installed for the desktop are those the Qt windows show.
#include <QImage>
#include <QTest>

#include "navglow/qt/navglow_window.h"
#include "support/temp_dir.h"
#include "tintgau/qt/tint_window.h"

using namespace gau;
using namespace gau::test;

// The icons installed for the desktop are the pictures the windows show.
class TstProgramIcons : public QObject {
  Q_OBJECT

 private slots:
  void installedIconsAreTheWindowsIcons_data();
  void installedIconsAreTheWindowsIcons();
};

void TstProgramIcons::installedIconsAreTheWindowsIcons_data() {
  QTest::addColumn<QString>("program");
  QTest::newRow("tintgau") << "tintgau";
  QTest::newRow("navglow") << "navglow";
}

// Renders the window's own icon at 32 by 32 and compares it pixel by pixel with the installed PNG
// of the same program name.
void TstProgramIcons::installedIconsAreTheWindowsIcons() {
  QFETCH(QString, program);
  TempDir dir;
  std::unique_ptr<QWidget> window;
  if (program == "tintgau") {
    window = std::make_unique<TintWindow>(dir.path());
  } else {
    window = std::make_unique<NavglowWindow>(dir.path());
  }
  // Both pictures are brought to one pixel format first, so that a different storage format alone
  // cannot make them unequal.
  const QImage shown =
      window->windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  const QString file = QStringLiteral(GAU_ICON_DIR "/32x32/apps/%1.png").arg(program);
  const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32);
  // An image that is absent or cannot be decoded loads as a null QImage. Checking this first makes
  // the failure name the path instead of reporting a size mismatch.
  QVERIFY2(!installed.isNull(), qPrintable(file));
  QCOMPARE(installed.size(), QSize(32, 32));
  QCOMPARE(installed, shown);
}

QTEST_MAIN(TstProgramIcons)
#include "tst_programicons.moc"
