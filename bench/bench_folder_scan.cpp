// The folder scan ("1. Add All Excel File(s) In Folder") over real trees of 10 files per
// folder: 1,000 folders (10,000 files) and 10,000 folders (100,000 files). Entries per second
// at both sizes show whether the scan stays linear. The trees are made once in a temporary
// folder; the prompts are answered by small stand-ins for the dialogs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "filelist/add_folder.h"
#include "filelist/file_list.h"
#include "filelist/file_list_operations.h"
#include "platform/local_file_system.h"

namespace {

using namespace tess;

constexpr int kFilesPerFolder = 10;
constexpr int kSubfoldersPerTop = 99;

class Answers : public Dialogs {
 public:
  QString folder;
  QString extension = QStringLiteral("xl*");
  MessageResult message(const QString&, const QString&, MessageIcon, MessageButtons) override {
    return MessageResult::Ok;
  }
  std::optional<QString> input(const QString&, const QString&, const QString&) override {
    return extension;
  }
  QStringList openFiles(const OpenFilesRequest&) override { return {}; }
  QString saveFile(const QString&, const QString&, bool) override { return {}; }
  QString browseForFolder(const QString&, const QString&) override { return folder; }
};

class MemorySettings : public SettingsStore {
 public:
  QMap<QString, QString> values;
  QString read(const QString& key, const QString& def) override { return values.value(key, def); }
  void write(const QString& key, const QString& value) override { values[key] = value; }
};

class CountingEvents : public EventLoop {
 public:
  long long yields = 0;
  void yield() override { ++yields; }
};

class Arrow : public PointerDisplay {
 public:
  Pointer shape = Pointer::Default;
  void set(Pointer p) override { shape = p; }
  Pointer current() const override { return shape; }
};

/// A tree of top folders, each with 99 subfolders, 10 workbooks in every folder.
struct Tree {
  QTemporaryDir dir;
  int folders = 0;
  int files = 0;

  explicit Tree(int topFolders) {
    const QByteArray root = QFile::encodeName(dir.path());
    auto fill = [&](const QByteArray& folder) {
      ::mkdir(folder.constData(), 0755);
      ++folders;
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const QByteArray file = folder + "/Book " + QByteArray::number(f) + ".xlsx";
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
        ++files;
      }
    };
    for (int t = 0; t < topFolders; ++t) {
      const QByteArray top = root + "/Region " + QByteArray::number(t);
      fill(top);
      for (int s = 0; s < kSubfoldersPerTop; ++s) fill(top + "/Office " + QByteArray::number(s));
    }
  }
};

Tree& TreeOf(int topFolders) {
  static std::map<int, std::unique_ptr<Tree>> trees;
  auto& t = trees[topFolders];
  if (!t) t = std::make_unique<Tree>(topFolders);
  return *t;
}

/// Scans \p folder as the button does, for every file ("*"), once per iteration; the number
/// of entries each scan adds.
long long ScanEntries(benchmark::State& state, const QString& folder, const char* extension);

void BM_FolderScan(benchmark::State& state) {
  Tree& tree = TreeOf(static_cast<int>(state.range(0)));
  const long long perScan = ScanEntries(state, tree.dir.path(), "xl*");
  if (perScan != tree.files) state.SkipWithError("not every file was added");
  state.counters["folders"] = tree.folders;
  state.counters["files"] = tree.files;
}
// 10 top folders: 1,000 folders, 10,000 files; 100 top folders: 10,000 folders, 100,000 files.
BENCHMARK(BM_FolderScan)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

/// The scan of a folder given by TESSARINE_BENCH_FOLDER (a network share, say), for every
/// file, once: bench/share_speed.sh counts the requests it makes.
void BM_FolderScanOfGivenFolder(benchmark::State& state) {
  const QString folder = qEnvironmentVariable("TESSARINE_BENCH_FOLDER");
  if (folder.isEmpty()) {
    state.SkipWithError("TESSARINE_BENCH_FOLDER is not set");
    for (auto _ : state) {
    }
    return;
  }
  state.counters["files"] = static_cast<double>(ScanEntries(state, folder, "*"));
}
BENCHMARK(BM_FolderScanOfGivenFolder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long long ScanEntries(benchmark::State& state, const QString& folder, const char* extension) {
  Answers dialogs;
  dialogs.folder = folder;
  dialogs.extension = QString::fromLatin1(extension);
  MemorySettings settings;
  CountingEvents events;
  Arrow pointer;
  Platform p;
  p.dialogs = &dialogs;
  p.settings = &settings;
  p.files = &LocalFileSystem::instance();
  p.events = &events;
  p.pointer = &pointer;
  p.applicationTitle = QStringLiteral("Tessarine");

  long long entries = 0, perScan = 0;
  for (auto _ : state) {
    FileList list;
    PushButton4_Click(p, list);
    perScan = list.count();
    entries += perScan;
    benchmark::DoNotOptimize(list.entries().constData());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
  state.counters["yields/scan"] =
      static_cast<double>(events.yields) / static_cast<double>(state.iterations());
  return perScan;
}

/// The subfolder walk alone, to tell its share from the listing and admission of files.
void BM_SubfolderWalk(benchmark::State& state) {
  Tree& tree = TreeOf(static_cast<int>(state.range(0)));
  Answers dialogs;
  CountingEvents events;
  Platform p;
  p.dialogs = &dialogs;
  p.files = &LocalFileSystem::instance();
  p.events = &events;
  for (auto _ : state) {
    QStringList folders{tree.dir.path() + QLatin1Char('/')};
    GetSubDirectories2016(p, folders, true);
    if (folders.size() != tree.folders + 1) state.SkipWithError("not every folder was found");
    benchmark::DoNotOptimize(folders.constData());
  }
  state.counters["folders/s"] =
      benchmark::Counter(static_cast<double>(tree.folders) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubfolderWalk)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// Appending 100,000 entries to the model a folder's worth at a time, and one at a time.
void BM_ListAppends(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool batched = state.range(1) != 0;
  QStringList batch;
  for (int i = 0; i < kFilesPerFolder; ++i)
    batch << QStringLiteral("/data/Region 1/Office 2/Book %1.xlsx").arg(i);
  for (auto _ : state) {
    FileList list;
    for (int i = 0; i < n; i += kFilesPerFolder) {
      if (batched) {
        list.appendMany(batch);
      } else {
        for (const QString& e : batch) list.append(e);
      }
    }
    benchmark::DoNotOptimize(list.count());
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListAppends)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
