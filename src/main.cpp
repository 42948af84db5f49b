// Tessarine: the desktop program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "filelist/samples.h"
#include "platform/qt/cursor_file.h"
#include "ui/form1.h"

namespace {

constexpr char kUsage[] =
    "Usage: tessarine [--] [FILE|FOLDER]...\n"
    "\n"
    "Starts the window. Files given are added to the file list as they are; folders are\n"
    "walked with their subfolders for the extension last typed for the folder scan (xl*\n"
    "at first). Anything that cannot be added is named in one message.\n"
    "\n"
    "Options:\n"
    "  --          every later argument is a path, even if it begins with '-'\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n";

/// Prints what start-up found beside the program and what the file list holds, for the
/// installation tests (environment variable TESSARINE_STARTUP_REPORT).
void PrintStartupReport(tess::Form1& form) {
  const tess::Platform& p = form.platform();
  QString report;
  const QString snapshot = p.settings->read(QStringLiteral("Snapshot"), QString());
  const QString samples = tess::DecodeText(snapshot, tess::kSampleKey, *p.events);
  for (const QString& path : samples.split(QLatin1Char('|'), Qt::SkipEmptyParts))
    report += QStringLiteral("sample: ") + path + QLatin1Char('\n');
  report += QStringLiteral("hand cursor: ") +
            QLatin1String(form.pointer().hasCustomCursor() ? "loaded" : "not loaded") + QLatin1Char('\n');
  const QString drag = form.listView1().dragPointerFile();
  bool dragLoads = true;
  try {
    tess::LoadCursorFile(drag);
  } catch (...) {
    dragLoads = false;
  }
  report += QStringLiteral("drag pointer: ") + drag +
            QLatin1String(dragLoads ? " (loaded)" : " (not loaded)") + QLatin1Char('\n');
  for (const QString& entry : form.fileList().entries())
    report += QStringLiteral("entry: ") + entry + QLatin1Char('\n');
  std::fputs(report.toUtf8().constData(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is touched, so that they work without a display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tessarine %s\n", TESSARINE_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }

  QApplication app(argc, argv);
  // Qt has taken its own options out of the arguments; what is left are paths.
  QStringList paths;
  bool onlyPaths = false;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!onlyPaths && a == QLatin1String("--")) {
      onlyPaths = true;
    } else if (!onlyPaths && a.startsWith(QLatin1Char('-'))) {
      std::fprintf(stderr, "tessarine: unknown option '%s'\nTry 'tessarine --help'.\n",
                   a.toLocal8Bit().constData());
      return 2;
    } else {
      // A path typed in a terminal is taken from the working folder; the list holds full paths.
      paths << (QFileInfo(a).isRelative() ? QDir::cleanPath(QDir::current().absoluteFilePath(a)) : a);
    }
  }

  tess::Form1 form;
  if (!form.start()) return 1;  // the spreadsheet service is unavailable: end without a window
  if (!paths.isEmpty()) form.addStartupPaths(paths);
  if (qEnvironmentVariableIsSet("TESSARINE_STARTUP_REPORT")) {
    PrintStartupReport(form);
    return 0;
  }
  return app.exec();
}
