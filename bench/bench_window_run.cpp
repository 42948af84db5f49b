// "3. Start Extracting" over many workbooks in the main window, against tessarine-cli on the
// same files.
//
//   TESSARINE_BENCH_LIST=files.txt bench_window_run   (one path per line; QT_QPA_PLATFORM
//   defaults to offscreen)
//
// window_run: the program's main window (Form1, shown) with its own event loop service, the
// engine-backed spreadsheet service, the file list filled with the paths; the button is
// clicked. Message boxes are answered at once and every property is selected.
// window_run_paced: the same window with a yield that processes events at most every 20 ms
// (the window still repaints about 50 times a second), to show what painting at every one of
// the run's three yields per file costs.
// bare_run: the same run without a window, with yields that do nothing.
// cli: tessarine-cli --files-from on the same list, output to /dev/null.
// Each iteration covers the whole list once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "extraction/engine_spreadsheet.h"
#include "platform/local_file_system.h"
#include "ui/form1.h"

namespace {

QStringList g_paths;
QString g_listFile;

class QuietDialogs final : public tess::Dialogs {
 public:
  int reports = 0;
  tess::MessageResult message(const QString&, const QString& title, tess::MessageIcon,
                              tess::MessageButtons) override {
    if (title == QLatin1String("Application Error")) ++reports;
    return tess::MessageResult::Ok;
  }
  std::optional<QString> input(const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFiles(const tess::OpenFilesRequest&) override { return {}; }
  QString saveFile(const QString&, const QString&, bool) override { return {}; }
  QString browseForFolder(const QString&, const QString&) override { return {}; }
};

/// Nothing stored: every property is selected, as on a fresh installation.
class FreshSettings final : public tess::SettingsStore {
 public:
  QString read(const QString&, const QString& defaultValue) override { return defaultValue; }
  void write(const QString&, const QString&) override {}
};

class NoShell final : public tess::Shell {
 public:
  bool open(const QString&) override { return false; }
};

/// Processes the window's events at most once per interval.
class PacedEvents final : public tess::EventLoop {
 public:
  explicit PacedEvents(int milliseconds) : interval_(milliseconds) {}
  void yield() override {
    if (last_.isValid() && last_.elapsed() < interval_) return;
    QCoreApplication::processEvents();
    last_.start();
  }

 private:
  int interval_;
  QElapsedTimer last_;
};

class NoEvents final : public tess::EventLoop {
 public:
  void yield() override {}
};

class NoPointer final : public tess::PointerDisplay {
 public:
  void set(tess::Pointer p) override { shape_ = p; }
  tess::Pointer current() const override { return shape_; }

 private:
  tess::Pointer shape_ = tess::Pointer::Default;
};

class NoProgress final : public tess::ProgressDisplay {
 public:
  void setValue(double) override {}
  void setText(const QString&) override {}
};

void Count(benchmark::State& state, int files, int reports) {
  state.counters["files"] = files;
  state.counters["reports"] = reports;
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(files) * state.iterations(), benchmark::Counter::kIsRate);
}

/// The main window; \p pacedMs > 0 replaces its event loop service by a paced one.
void WindowRun(benchmark::State& state, int pacedMs) {
  PacedEvents paced(pacedMs);
  QuietDialogs dialogs;
  FreshSettings settings;
  NoShell shell;
  tess::Form1Services services;
  services.platform.dialogs = &dialogs;
  services.platform.settings = &settings;
  services.platform.shell = &shell;
  if (pacedMs > 0) services.platform.events = &paced;
  tess::Form1 window(std::move(services));
  window.fileList().appendMany(g_paths);
  window.showCentred();
  QCoreApplication::processEvents();
  auto* button = window.findChild<QPushButton*>(QStringLiteral("PushButton3"));
  if (button == nullptr) {
    state.SkipWithError("no PushButton3 in the main window");
    return;
  }
  for (auto _ : state) button->click();
  if (window.results().rows() != g_paths.size()) state.SkipWithError("the table does not hold one row per file");
  Count(state, static_cast<int>(g_paths.size()), dialogs.reports);
}

void BareRun(benchmark::State& state) {
  QuietDialogs dialogs;
  FreshSettings settings;
  NoShell shell;
  NoEvents events;
  NoPointer pointer;
  NoProgress progress;
  tess::FileList files;
  tess::ResultsTable table;
  files.appendMany(g_paths);
  tess::Platform p;
  p.dialogs = &dialogs;
  p.settings = &settings;
  p.files = &tess::LocalFileSystem::instance();
  p.shell = &shell;
  p.events = &events;
  p.pointer = &pointer;
  p.progress = &progress;
  p.applicationTitle = QStringLiteral("Tessarine");
  auto factory = tess::CreateEngineSpreadsheetFactory(shell, dialogs, p.applicationTitle);
  tess::ExtractionRun run;
  for (auto _ : state) run.PushButton3_Click(p, files, table, *factory);
  if (table.rows() != files.count()) state.SkipWithError("the table does not hold one row per file");
  Count(state, files.count(), dialogs.reports);
}

void Cli(benchmark::State& state) {
  for (auto _ : state) {
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(TESSARINE_CLI), {QStringLiteral("--files-from"), g_listFile});
    if (!cli.waitForFinished(-1) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() > 1)
      state.SkipWithError("tessarine-cli failed");
  }
  Count(state, static_cast<int>(g_paths.size()), 0);
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_listFile = qEnvironmentVariable("TESSARINE_BENCH_LIST");
  QFile list(g_listFile);
  if (g_listFile.isEmpty() || !list.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "bench_window_run: set TESSARINE_BENCH_LIST to a file of workbook paths\n");
    return 2;
  }
  while (!list.atEnd()) {
    QByteArray line = list.readLine();
    if (line.endsWith('\n')) line.chop(1);
    if (!line.isEmpty()) g_paths << QFile::decodeName(line);
  }

  const std::pair<const char*, std::function<void(benchmark::State&)>> runs[] = {
      {"cli", Cli},
      {"bare_run", BareRun},
      {"window_run", [](benchmark::State& s) { WindowRun(s, 0); }},
      {"window_run_paced", [](benchmark::State& s) { WindowRun(s, 20); }},
  };
  for (const auto& [name, fn] : runs)
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", Min)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
