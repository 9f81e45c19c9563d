// Shows each window on a real display and saves a picture of it, frame and title bar
// included: the main window, the wait window while a run works, and the GPS window.
// Usage: window_screenshots SAMPLE_DIR OUTPUT_DIR (under an X server with a window manager).
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "navglow/qt/navglow_window.h"
#include "shared/qt/layout_widgets.h"
#include "tintgau/qt/tint_window.h"

namespace {

bool Shoot(QWidget& window, const QString& file) {
  QTest::qWait(600);  // the window manager maps and frames the window
  const QRect frame = window.frameGeometry();

  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  const bool saved = screen.copy(frame).save(file);
  std::printf("%s: %s\n", qPrintable(file), saved ? "saved" : "NOT saved");
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  gau::qt::UseWholeScaleSteps();
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshots SAMPLE_DIR OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path samples = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);
  bool ok = true;

  gau::TintWindow* main = nullptr;
  gau::TintHooks hooks;
  hooks.patch = [&](const std::filesystem::path& file, const gau::TintOptions& options,
                    const gau::RunControl&) {
    ok = Shoot(*main->waitWindow(), out + "/pwtt.png") && ok;
    return gau::PatchRun(file, options, gau::RunMode::kDryRun);
  };
  hooks.beep = [] {};
  gau::TintWindow tint(samples, hooks);
  main = &tint;
  tint.show();
  ok = Shoot(tint, out + "/tintgau.png") && ok;
  auto* list = tint.findChild<QListWidget*>("File1");
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Return);
  tint.hide();

  gau::NavglowWindow navglow(samples, {.warn = {}, .inform = {}, .quit = [] {}});
  navglow.show();
  ok = Shoot(navglow, out + "/navglow.png") && ok;
  return ok ? 0 : 1;
}
