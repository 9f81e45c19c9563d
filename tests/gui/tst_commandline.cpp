// The window programs' command line as a user meets it, run as processes: help, version,
// usage errors and no display, none of which may open a window.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// Starts each window program as a child process and compares its output, error text and exit
// status with a table row. Qt Test calls answers_data first to fill the table, then answers once
// for each row. A row's display flag decides whether the child gets Qt's offscreen platform or no
// display at all, so a window opened by mistake shows up as a program that does not end in time.
class TstCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void answers_data();
  void answers();
};

void TstCommandLine::answers_data() {
  // The values streamed into a row must follow this order and these types, and answers() fetches
  // them by these names.
  QTest::addColumn<QString>("program");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("display");  // offscreen, where a window would keep the program on
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");  // the start of standard output
  QTest::addColumn<QString>("err");  // all of standard error
  // One arg() call fills both places marked %1.
  const QString usage = "Usage: %1 [--choose-folder] [FOLDER]; '%1 --help' tells more.\n";
  for (const QString& program : {QStringLiteral(GAU_TINTGAU), QStringLiteral(GAU_NAVGLOW)}) {
    // The last part of the path, which the programs are expected to use as their name in messages.
    const QString name = program.section('/', -1);
    const QByteArray row = name.toUtf8();
    QTest::addRow("%s --help", row.data())
        << program << QStringList{"--help"} << true << 0
        << QString("Usage: %1 [--choose-folder] [FOLDER]\n").arg(name) << QString();
    QTest::addRow("%s --help, no display", row.data())
        << program << QStringList{"--help"} << false << 0
        << QString("Usage: %1 [--choose-folder] [FOLDER]\n").arg(name) << QString();
    QTest::addRow("%s --version", row.data()) << program << QStringList{"--version"} << true << 0
                                              << QString("%1 1.1\n").arg(name) << QString();
    // The folder before it must not stop the option from being seen.
    QTest::addRow("%s --version after a folder", row.data())
        << program << QStringList{"/", "--version"} << true << 0 << QString("%1 1.1\n").arg(name)
        << QString();
    QTest::addRow("%s unknown option", row.data())
        << program << QStringList{"--bogus"} << true << 2 << QString()
        << QString("%1: unknown option '--bogus'\n").arg(name) + usage.arg(name);
    // Passed on to Qt, this option would supply the display the row withholds. Status 2 instead of
    // 1 shows that arguments are judged before a display is looked for.
    QTest::addRow("%s Qt's option is not taken", row.data())
        << program << QStringList{"-platform", "offscreen"} << false << 2 << QString()
        << QString("%1: unknown option '-platform'\n").arg(name) + usage.arg(name);
    QTest::addRow("%s no display", row.data())
        << program << QStringList{} << false << 1 << QString()
        << QString("%1: cannot open a window: no display\n").arg(name);
    QTest::addRow("%s from a menu, no display", row.data())
        << program << QStringList{"--choose-folder"} << false << 1 << QString()
        << QString("%1: cannot open a window: no display\n").arg(name);
    // After "--" a name is a folder, even one that looks like an option.
    QTest::addRow("%s -- --help, no display", row.data())
        << program << QStringList{"--", "--help"} << false << 1 << QString()
        << QString("%1: cannot open a window: no display\n").arg(name);
  }
}

void TstCommandLine::answers() {
  QFETCH(QString, program);
  QFETCH(QStringList, arguments);
  QFETCH(bool, display);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The test may itself run on a desktop or with a platform set; inherited, any of these could
  // give a display to a row that must have none.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(name);
  }
  if (display) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }
  // In an AddressSanitizer build a leak report would add to standard error and change the exit
  // status, both of which are compared below.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(QDir::tempPath());
  process.start(program, arguments);
  QVERIFY2(process.waitForStarted(), qPrintable(program));
  if (!process.waitForFinished(30000)) {
    // QFAIL returns from the function, so the child is ended and waited for first.
    process.kill();
    process.waitForFinished();
    QFAIL("still running after 30 s: a window was opened");
  }
  // Checked before the exit code, which means nothing after a crash.
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  const QString seenOut = QString::fromUtf8(process.readAllStandardOutput());
  const QString seenErr = QString::fromUtf8(process.readAllStandardError());
  QVERIFY2(seenOut.startsWith(out), qPrintable(seenOut));
  // Every string starts with an empty one, so a row expecting no output needs this stricter check.
  if (out.isEmpty()) {
    QCOMPARE(seenOut, QString());
  }
  QCOMPARE(seenErr, err);
  QCOMPARE(process.exitCode(), status);
}

// The test process needs no display of its own: it runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
