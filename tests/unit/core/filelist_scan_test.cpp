// The folder scan, the subfolder walk, the file lister and dropped paths, on real temporary
// folder trees and on the in-memory file system.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error_report.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_platform.h"
#include "filelist/add_folder.h"
#include "filelist/file_list_operations.h"
#include "platform/local_file_system.h"
#include "unit/core/filelist_tree.h"

using namespace tess;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

using fixtures::TempTree;

const QString kWalkLocation = QStringLiteral("in Mirrowen2021/08/31.AddFolder.GetSubDirectories2016 ");
const QString kScanLocation = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton4_Click ");

class FolderScan : public ::testing::Test {
 protected:
  fakes::FakePlatform fake;
  FileList list;

  Platform platform(FileSystem* fs = nullptr) {
    Platform p = fake.platform();
    if (fs) p.files = fs;
    return p;
  }
  /// Presses the scan button with \p extension typed and \p folder chosen.
  void scan(const QString& extension, const QString& folder, FileSystem* fs = nullptr) {
    fake.dialogs.inputs = {extension};
    fake.dialogs.folderResults = {folder};
    PushButton4_Click(platform(fs), list);
  }
  QStringList paths(const TempTree& tree, std::initializer_list<const char*> rels) {
    QStringList out;
    for (const char* r : rels) out << tree.path(QString::fromUtf8(r));
    return out;
  }
};

TEST_F(FolderScan, EntriesComeFolderByFolderInLevelOrder) {
  TempTree t;
  // A depth-first walk would list A/A1 before B; level order lists both first-level folders first.
  for (const char* f : {"z.xlsx", "a.xlsx", "A/m.xlsx", "A/A1/deep.xlsx", "A/A1/A2/deepest.xlsx", "B/b.xlsx",
                        "B/B1/deeper.xlsx", "C/c.xlsx"})
    t.file(QString::fromUtf8(f));
  t.folder(QStringLiteral("A/Empty"));
  scan(QStringLiteral("xl*"), t.root());
  EXPECT_THAT(list.entries(),
              ElementsAreArray(paths(t, {"a.xlsx", "z.xlsx", "A/m.xlsx", "B/b.xlsx", "C/c.xlsx",
                                         "A/A1/deep.xlsx", "B/B1/deeper.xlsx", "A/A1/A2/deepest.xlsx"})));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(FolderScan, ExtensionPatternFollowsTheAnswer) {
  TempTree t;
  for (const char* f :
       {"a.xlsx", "b.XLS", "c.xlsb", "notes.txt", "LOG.TXT", "README", "x.xlsx.bak", "ok.csv"})
    t.file(QString::fromUtf8(f));
  t.folder(QStringLiteral("folder.xlsx"));  // folders are never files, whatever their name
  struct Case {
    const char* answer;
    std::initializer_list<const char*> files;
  } cases[] = {
      {"*", {"a.xlsx", "b.XLS", "c.xlsb", "notes.txt", "LOG.TXT", "README", "x.xlsx.bak", "ok.csv"}},
      {"xl*", {"a.xlsx", "b.XLS", "c.xlsb", "x.xlsx.bak"}},  // "*" also spans dots
      {"txt", {"notes.txt", "LOG.TXT"}},
      {"CSV", {"ok.csv"}},
      {"doc", {}},
  };
  for (const auto& c : cases) {
    list.clear();
    scan(QString::fromUtf8(c.answer), t.root());
    EXPECT_THAT(list.entries(), UnorderedElementsAreArray(paths(t, c.files))) << c.answer;
  }
}

TEST_F(FolderScan, TildeNamesAndWritableDotFilesAreSkipped) {
  TempTree t;
  t.file(QStringLiteral("Budget.xlsx"));
  t.file(QStringLiteral("~$Budget.xlsx"));
  t.file(QStringLiteral("sub/~tmp.xlsx"));
  t.file(QStringLiteral(".~lock.Budget.xlsx#"));    // hidden + archive: an editor's lock file
  t.file(QStringLiteral(".hidden-rw.xlsx"));        // hidden + archive
  t.file(QStringLiteral(".hidden-ro.xlsx"), 0444);  // hidden + archive + read-only
  t.file(QStringLiteral("readonly.xlsx"), 0444);
  LocalFileSystem& fs = LocalFileSystem::instance();
  ASSERT_EQ(fs.attributes(t.path(QStringLiteral(".hidden-rw.xlsx"))), 34);
  ASSERT_EQ(fs.attributes(t.path(QStringLiteral(".hidden-ro.xlsx"))), 35);
  scan(QStringLiteral("*"), t.root());
  EXPECT_THAT(list.entries(),
              UnorderedElementsAreArray(paths(t, {"Budget.xlsx", ".hidden-ro.xlsx", "readonly.xlsx"})));
}

TEST_F(FolderScan, SameScanTwiceAddsEveryFileTwice) {
  TempTree t;
  t.file(QStringLiteral("a.xlsx"));
  t.file(QStringLiteral("s/b.xlsx"));
  scan(QStringLiteral("xl*"), t.root());
  scan(QStringLiteral("xl*"), t.root());
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"a.xlsx", "s/b.xlsx", "a.xlsx", "s/b.xlsx"})));
}

TEST_F(FolderScan, UnreadableFoldersAreDroppedSilentlyAmongReadableOnes) {
  TempTree t;
  for (const char* f : {"top.xlsx", "A/a.xlsx", "B/b.xlsx", "B/B1/b1.xlsx", "C/c.xlsx", "D/d.xlsx",
                        "E/e.xlsx", "E/E1/e1.xlsx", "E/E2/e2.xlsx"})
    t.file(QString::fromUtf8(f));
  t.lock(QStringLiteral("B"));
  t.lock(QStringLiteral("D"));
  t.lock(QStringLiteral("E/E1"));
  // A privileged user (tests in CI run as root) can still list locked folders: then the
  // file system is told to deny them instead.
  fakes::FaultyFileSystem denying(LocalFileSystem::instance());
  FileSystem* fs = nullptr;
  if (DIR* d = ::opendir(QFile::encodeName(t.path(QStringLiteral("B"))).constData())) {
    ::closedir(d);
    for (const char* locked : {"B", "D", "E/E1"}) {
      denying.subfolderErrors[t.path(QString::fromUtf8(locked))] = FileSystemFailure::kAccessDenied;
      denying.fileListErrors[t.path(QString::fromUtf8(locked))] = FileSystemFailure::kAccessDenied;
    }
    fs = &denying;
  }
  scan(QStringLiteral("xl*"), t.root(), fs);
  EXPECT_THAT(list.entries(),
              ElementsAreArray(paths(t, {"top.xlsx", "A/a.xlsx", "C/c.xlsx", "E/e.xlsx", "E/E2/e2.xlsx"})));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(FolderScan, FolderVanishedOrOtherwiseUnlistable) {
  fakes::MemoryFileSystem mem;
  for (const char* f : {"/r/a.xlsx", "/r/Gone/g.xlsx", "/r/Odd/o.xlsx", "/r/Odd/Below/x.xlsx", "/r/Z/z.xlsx"})
    mem.addFile(QString::fromUtf8(f));
  fakes::FaultyFileSystem fs(mem);
  // Path not found: dropped like an unreadable folder. Any other failure: the folder is kept
  // (its files are listed) but not descended into. Neither is reported.
  fs.subfolderErrors[QStringLiteral("/r/Gone")] = FileSystemFailure::kPathNotFound;
  fs.fileListErrors[QStringLiteral("/r/Gone")] = FileSystemFailure::kPathNotFound;
  fs.subfolderErrors[QStringLiteral("/r/Odd")] = 5;
  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &fs);
  EXPECT_THAT(list.entries(), ElementsAreArray({"/r/a.xlsx", "/r/Odd/o.xlsx", "/r/Z/z.xlsx"}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(FolderScan, ChosenFolderThatCannotBeListedAddsNothingAndReportsNothing) {
  fakes::MemoryFileSystem mem;
  mem.addFile(QStringLiteral("/r/a.xlsx"));
  fakes::FaultyFileSystem fs(mem);
  fs.subfolderErrors[QStringLiteral("/r")] = FileSystemFailure::kAccessDenied;
  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &fs);
  EXPECT_THAT(list.entries(), IsEmpty());
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_EQ(fake.pointer.shape, Pointer::Default);
}

TEST_F(FolderScan, WalkReportsBeforeTheFirstListingAndIsSilentAfterIt) {
  fakes::MemoryFileSystem mem;
  for (const char* f : {"/r/r.xlsx", "/r/A/a.xlsx", "/r/A/A1/a1.xlsx", "/r/B/b.xlsx", "/r/B/B1/b1.xlsx"})
    mem.addFile(QString::fromUtf8(f));
  fakes::FaultyFileSystem fs(mem);
  // Attributes are read twice per folder of a call: for the folder test (108), then for the
  // attribute rule (116). The second read fails for the chosen folder, the first of its call:
  // reported, and the rule counts as held, so its subfolders are still walked.
  fs.attributeFailuresAtCall[QStringLiteral("/r")] = {2};
  // For B, listed after A in the same call, the same failure ends B's examination silently:
  // B keeps its own files but B1 is never found.
  fs.attributeFailuresAtCall[QStringLiteral("/r/B")] = {2};
  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &fs);
  EXPECT_THAT(list.entries(),
              ElementsAreArray({"/r/r.xlsx", "/r/A/a.xlsx", "/r/B/b.xlsx", "/r/A/A1/a1.xlsx"}));
  ASSERT_EQ(fake.dialogs.reports().size(), 1);
  EXPECT_TRUE(fake.dialogs.reports()[0].startsWith(QStringLiteral("Attributes unreadable: /r/\r\n") +
                                                   kWalkLocation + QStringLiteral("at line 116\r\r")));
}

TEST_F(FolderScan, WalkReportsFailuresWhileTakingUpFoundFolders) {
  fakes::MemoryFileSystem mem;
  mem.addFile(QStringLiteral("/r/A/a.xlsx"));
  mem.addFile(QStringLiteral("/r/B/b.xlsx"));
  fakes::FaultyFileSystem fs(mem);
  // A's attributes: 108 and 116 of the level below, then 154 and 158 when it is taken up.
  fs.attributeFailuresAtCall[QStringLiteral("/r/A")] = {4};
  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &fs);
  // A failed condition counts as held: A is still taken up.
  EXPECT_THAT(list.entries(), ElementsAreArray({"/r/A/a.xlsx", "/r/B/b.xlsx"}));
  ASSERT_EQ(fake.dialogs.reports().size(), 1);
  EXPECT_TRUE(fake.dialogs.reports()[0].contains(kWalkLocation + QStringLiteral("at line 158\r\r")));
}

TEST_F(FolderScan, HiddenSystemFoldersAreLeftOutUnlessChosenOrRoot) {
  fakes::MemoryFileSystem mem;
  for (const char* f : {"/r/r.xlsx", "/r/Sys/s.xlsx", "/r/Sys/Below/sb.xlsx", "/r/Lnk/l.xlsx",
                        "/r/Hid/h.xlsx", "/r/Hid/Below/hb.xlsx", "/a.xlsx", "/Top/t.xlsx"})
    mem.addFile(QString::fromUtf8(f));
  mem.addFolder(QStringLiteral("/r/Sys"), 22);
  mem.addFolder(QStringLiteral("/r/Lnk"), 1046);
  mem.addFolder(QStringLiteral("/r/Hid"), attr::kHidden | attr::kFolder);  // 18: walked
  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &mem);
  EXPECT_THAT(list.entries(), ElementsAreArray({"/r/r.xlsx", "/r/Hid/h.xlsx", "/r/Hid/Below/hb.xlsx"}));

  // Chosen directly: its files are scanned, its subfolders are not.
  list.clear();
  scan(QStringLiteral("xl*"), QStringLiteral("/r/Sys"), &mem);
  EXPECT_THAT(list.entries(), ElementsAreArray({"/r/Sys/s.xlsx"}));

  // The root is walked whatever its attributes, and its entries get a single separator.
  list.clear();
  mem.addFolder(QStringLiteral("/"), 22);
  mem.addFolder(QStringLiteral("/r"), 22);
  scan(QStringLiteral("xl*"), QStringLiteral("/"), &mem);
  EXPECT_THAT(list.entries(), ElementsAreArray({"/a.xlsx", "/Top/t.xlsx"}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(FolderScan, SubfolderNamesAndThePathLimitInBytes) {
  // The limit is the platform's: 4096 bytes (PATH_MAX) of the path's UTF-8 form, trailing
  // separator included. "é" takes two bytes, so the limit falls at half as many characters.
  fakes::MemoryFileSystem mem;
  const auto name = [](int bytes) {  // a name of 2-byte characters and one "x" when odd
    return QString(bytes / 2, QChar(0xE9)) + (bytes % 2 ? QStringLiteral("x") : QString());
  };
  // "/r/" + 4092 bytes + "/" is 4096 bytes: the folder is taken up but not descended into.
  const QString atLimit = QStringLiteral("/r/") + name(4092);
  // "/r/" + 4091 bytes + "/" is 4095 bytes: walked; one level below is past the limit.
  const QString below = QStringLiteral("/r/") + name(4091);
  mem.addFile(atLimit + QStringLiteral("/a.xlsx"));
  mem.addFile(atLimit + QStringLiteral("/s/never.xlsx"));
  mem.addFile(below + QStringLiteral("/b.xlsx"));
  mem.addFile(below + QStringLiteral("/t/t.xlsx"));
  mem.addFile(below + QStringLiteral("/t/u/never.xlsx"));
  // 260 characters, once the old limit, mean nothing here.
  mem.addFile(QStringLiteral("/r/") + QString(300, QLatin1Char('l')) + QStringLiteral("/long.xlsx"));
  // Names with control characters or "?" are legal here: their folders are walked.
  QStringList legal{QString::fromUtf8("/q/Ärger 東京/ok.xlsx")};
  for (const char* odd : {"ctl\x01", "del\x7f", "c1\xc2\x85", "what?", "line\nbreak", "tab\there"})
    legal << QStringLiteral("/q/") + QString::fromUtf8(odd) + QStringLiteral("/ok.xlsx");
  for (const QString& f : legal) mem.addFile(f);
  mem.addFile(QStringLiteral("/q/") + name(4096) + QStringLiteral("/never.xlsx"));  // a name of 4096 bytes

  scan(QStringLiteral("xl*"), QStringLiteral("/r"), &mem);
  EXPECT_THAT(list.entries(),
              UnorderedElementsAreArray(
                  {atLimit + QStringLiteral("/a.xlsx"), below + QStringLiteral("/b.xlsx"),
                   below + QStringLiteral("/t/t.xlsx"),
                   QStringLiteral("/r/") + QString(300, QLatin1Char('l')) + QStringLiteral("/long.xlsx")}));
  list.clear();
  scan(QStringLiteral("xl*"), QStringLiteral("/q"), &mem);
  EXPECT_THAT(list.entries(), UnorderedElementsAreArray(legal));
}

TEST_F(FolderScan, ADeepChainCostsAsManyTestsAsFolders) {
  // Each level once tested every folder below it again: 300 levels took 90,000 tests.
  fakes::MemoryFileSystem mem;
  QString path;
  for (int level = 0; level < 300; ++level) path += QStringLiteral("/d");
  mem.addFile(path + QStringLiteral("/bottom.xlsx"));
  fakes::FaultyFileSystem counted(mem);
  scan(QStringLiteral("xl*"), QStringLiteral("/d"), &counted);
  EXPECT_THAT(list.entries(), ElementsAreArray({path + QStringLiteral("/bottom.xlsx")}));
  EXPECT_LE(counted.attributeCallsInAll, 6 * 300);
}

TEST_F(FolderScan, DeepTreesAreWalkedToTheBottom) {
  // Twelve levels of 48-character names: every path below the fifth level is longer than
  // 260 characters, far shorter than the platform allows.
  TempTree t;
  QString rel;
  QStringList expected;
  for (int level = 1; level <= 12; ++level) {
    rel += QStringLiteral("level %1 ").arg(level, 2, 10, QLatin1Char('0')) + QString(39, QLatin1Char('x')) +
           QLatin1Char('/');
    expected << t.file(rel + QStringLiteral("book.xlsx"));
  }
  scan(QStringLiteral("xl*"), t.root());
  EXPECT_THAT(list.entries(), ElementsAreArray(expected));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(FolderScan, CancelKeepsTheExtensionSettingAndTheChooserCancelKeepsTheFolder) {
  fake.settings.values[QStringLiteral("Extension")] = QStringLiteral("xlsb");
  fake.settings.values[QStringLiteral("LastFolder")] = QStringLiteral("/data/last");
  const Platform p = platform();

  fake.dialogs.inputs = {std::nullopt};
  PushButton4_Click(p, list);
  fake.dialogs.inputs = {QString()};  // OK with an empty answer
  PushButton4_Click(p, list);
  EXPECT_TRUE(fake.settings.writes.empty());
  EXPECT_TRUE(fake.dialogs.folderStarts.empty());

  // An answer, then the chooser cancelled: the answer is kept (written twice), nothing else.
  fake.dialogs.inputs = {QStringLiteral("txt")};
  PushButton4_Click(p, list);
  using W = std::pair<QString, QString>;
  EXPECT_EQ(fake.settings.writes, (std::vector<W>{{"Extension", "txt"}, {"Extension", "txt"}}));
  EXPECT_EQ(fake.dialogs.folderStarts, std::vector<QString>{QStringLiteral("/data/last")});
  EXPECT_EQ(fake.settings.values.value(QStringLiteral("LastFolder")), QStringLiteral("/data/last"));
  EXPECT_TRUE(fake.pointer.history.empty());
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(fake.dialogs.messages.empty());

  // The prompt: two lines, the application title, preset with the stored extension.
  ASSERT_EQ(fake.dialogs.inputPrompts.size(), 3u);
  EXPECT_EQ(fake.dialogs.inputPrompts[0],
            QStringLiteral("Enter file extension to load:\r\r"
                           "(* for all files, txt for all txt files, doc for all doc files, etc.)"));
  EXPECT_EQ(fake.dialogs.inputInitials[0], QStringLiteral("xlsb"));
  EXPECT_EQ(fake.dialogs.inputInitials[2], QStringLiteral("xlsb"));
}

TEST_F(FolderScan, FirstUseDefaultsAndRemembersTheFolder) {
  TempTree t;
  t.file(QStringLiteral("a.xlsx"));
  scan(QStringLiteral("xl*"), t.root());
  EXPECT_EQ(fake.dialogs.inputInitials, std::vector<QString>{QStringLiteral("xl*")});
  EXPECT_EQ(fake.dialogs.folderStarts, std::vector<QString>{QString()});
  EXPECT_EQ(fake.settings.values.value(QStringLiteral("LastFolder")), t.root());
  EXPECT_EQ(fake.pointer.history, (std::vector<Pointer>{Pointer::Busy, Pointer::Default}));
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"a.xlsx"})));
}

TEST_F(FolderScan, SettingsFailuresAreReportedWithTheirLinesAndTheScanGoesOn) {
  TempTree t;
  t.file(QStringLiteral("a.xlsx"));
  fake.settings.failWrite = true;
  scan(QStringLiteral("xl*"), t.root());
  const QStringList reports = fake.dialogs.reports();
  ASSERT_EQ(reports.size(), 3);
  const int lines[] = {100, 104, 334};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(reports[i].startsWith(QStringLiteral("Settings store unwritable\r\n") + kScanLocation +
                                      QStringLiteral("at line ") + QString::number(lines[i]) +
                                      QStringLiteral("\r\r")))
        << reports[i].toStdString();
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"a.xlsx"})));
}

TEST_F(FolderScan, ClearAndRemoveDuringTheScanAreRefused) {
  TempTree t;
  for (const char* f : {"a.xlsx", "A/b.xlsx", "B/c.xlsx", "B/B1/d.xlsx"}) t.file(QString::fromUtf8(f));
  list.append(QStringLiteral("/before.xlsx"));
  const Platform p = platform();
  int attempts = 0;
  // Every yield of the scan presses "Clear List" and double-clicks the first row.
  for (int n = 1; n <= 200; ++n)
    fake.events.actions[n] = [&] {
      ++attempts;
      PushButton8_Click(p, list);
      RemoveSelectedEntry(p, list, 0);
    };
  scan(QStringLiteral("xl*"), t.root());
  ASSERT_GT(attempts, 0);
  ASSERT_LT(attempts, 200);
  EXPECT_THAT(list.entries(), ElementsAreArray(QStringList{QStringLiteral("/before.xlsx")} +
                                               paths(t, {"a.xlsx", "A/b.xlsx", "B/c.xlsx", "B/B1/d.xlsx"})));
  fake.events.actions.clear();
  PushButton8_Click(p, list);
  EXPECT_EQ(list.count(), 0);
}

TEST_F(FolderScan, WalkYieldsForEveryFolder) {
  TempTree t;
  for (int i = 0; i < 12; ++i) t.folder(QStringLiteral("F%1/G").arg(i));
  scan(QStringLiteral("xl*"), t.root());
  // 25 folders in all; each one yields at least once while it is walked.
  EXPECT_GE(fake.events.count, 25);
}

// ---- The file lister -------------------------------------------------------------------------

TEST(ListFolderFiles, MatchesFilesOnlyAndDropsWhatCannotBeOpened) {
  TempTree t;
  for (const char* f : {"Data.XLSX", "README", "notes.txt", ".hidden", "b.xlsm"})
    t.file(QString::fromUtf8(f));
  t.folder(QStringLiteral("sub.xlsx"));
  ASSERT_EQ(::symlink("Data.XLSX", QFile::encodeName(t.path(QStringLiteral("link.xlsx"))).constData()), 0);
  ASSERT_EQ(::symlink("missing.xlsx", QFile::encodeName(t.path(QStringLiteral("dangling.xlsx"))).constData()),
            0);
  ASSERT_EQ(::symlink("sub.xlsx", QFile::encodeName(t.path(QStringLiteral("dirlink.xlsx"))).constData()), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.path(QStringLiteral("pipe.xlsx"))).constData(), 0644), 0);
  LocalFileSystem& fs = LocalFileSystem::instance();
  EXPECT_THAT(ListFolderFiles(fs, t.root(), QStringLiteral("*.xl*")),
              UnorderedElementsAreArray({"Data.XLSX", "b.xlsm", "link.xlsx"}));
  // "*.*" matches every name, also one without a dot; the trailing separator is optional.
  EXPECT_THAT(
      ListFolderFiles(fs, t.root() + QLatin1Char('/'), QStringLiteral("*.*")),
      UnorderedElementsAreArray({"Data.XLSX", "README", "notes.txt", ".hidden", "b.xlsm", "link.xlsx"}));
  EXPECT_THAT(ListFolderFiles(fs, t.root(), QStringLiteral("*.doc")), IsEmpty());
  EXPECT_THROW(ListFolderFiles(fs, t.path(QStringLiteral("nowhere")), QStringLiteral("*.*")),
               FileSystemFailure);
}

TEST(ListFolderFiles, AWalkListsEachFolderOnceAndLooksAtNoFileItsListingDescribes) {
  // On a network share each listing and each look at a file is a round trip: the files of a
  // subfolder listing serve the file listing that follows, and the tests of those files are
  // answered from it. Files removed behind the walk's back show that nothing was asked again.
  TempTree t;
  const QString a = t.file(QStringLiteral("a.xlsx")), b = t.file(QStringLiteral("b.xlsx"));
  t.file(QStringLiteral("sub/c.xlsx"));
  LocalFileSystem fs;
  EXPECT_THAT(fs.subfolders(t.root()), ElementsAreArray({"sub"}));
  ASSERT_EQ(::unlink(QFile::encodeName(b).constData()), 0);
  EXPECT_THAT(fs.files(t.root(), QStringLiteral("*.xl*")), ElementsAreArray({"a.xlsx", "b.xlsx"}));
  ASSERT_EQ(::unlink(QFile::encodeName(a).constData()), 0);
  EXPECT_TRUE(fs.isExistingFile(a));
  // The next walk lists anew.
  EXPECT_THAT(fs.files(t.root(), QStringLiteral("*.xl*")), IsEmpty());
  EXPECT_FALSE(fs.isExistingFile(a));
}

// ---- Drops ------------------------------------------------------------------------------------

class Drops : public FolderScan {};

TEST_F(Drops, FilesAreAppendedExactlyAsGiven) {
  TempTree t;
  const QString text = t.file(QStringLiteral("notes.txt"));
  const QString lock = t.file(QStringLiteral("~$Budget.xlsx"));
  const QStringList dropped{text, QStringLiteral("relative//missing.xlsx"), lock, text,
                            QStringLiteral("//server//share/x.xlsx")};
  DropPaths(platform(), list, dropped);
  EXPECT_THAT(list.entries(), ElementsAreArray(dropped));
  EXPECT_TRUE(fake.pointer.history.empty());
}

TEST_F(Drops, FolderIsWalkedWithEveryExtensionInLevelOrder) {
  TempTree t;
  for (const char* f : {"d/a.xlsx", "d/notes.txt", "d/README", "d/~$a.xlsx", "d/.hidden-rw", "d/S/b.csv",
                        "d/S/T/c.xlsb", "d/R/r.xls"})
    t.file(QString::fromUtf8(f));
  t.file(QStringLiteral("d/.hidden-ro"), 0444);
  fake.settings.values[QStringLiteral("Extension")] = QStringLiteral("xlsx");  // not used by drops
  DropPaths(platform(), list, {t.path(QStringLiteral("d"))});
  EXPECT_THAT(list.entries(),
              ElementsAreArray(paths(t, {"d/.hidden-ro", "d/a.xlsx", "d/notes.txt", "d/README", "d/R/r.xls",
                                         "d/S/b.csv", "d/S/T/c.xlsb"})));
}

TEST_F(Drops, MixedDropKeepsTheDropOrder) {
  TempTree t;
  for (const char* f : {"one/1.xlsx", "one/sub/1s.xlsx", "two/2.xlsx", "loose.xlsx"})
    t.file(QString::fromUtf8(f));
  DropPaths(platform(), list,
            {t.path(QStringLiteral("loose.xlsx")), t.path(QStringLiteral("one")),
             t.path(QStringLiteral("loose.xlsx")), t.path(QStringLiteral("two")) + QLatin1Char('/')});
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"loose.xlsx", "one/1.xlsx", "one/sub/1s.xlsx",
                                                         "loose.xlsx", "two/2.xlsx"})));
}

TEST_F(Drops, RootAndUnreadableFolders) {
  fakes::MemoryFileSystem mem;
  mem.addFile(QStringLiteral("/a.xlsx"));
  mem.addFile(QStringLiteral("/Locked/l.xlsx"));
  mem.addFile(QStringLiteral("/Open/o.xlsx"));
  fakes::FaultyFileSystem fs(mem);
  fs.subfolderErrors[QStringLiteral("/Locked")] = FileSystemFailure::kAccessDenied;
  fs.fileListErrors[QStringLiteral("/Locked")] = FileSystemFailure::kAccessDenied;
  DropPaths(platform(&fs), list, {QStringLiteral("/Locked"), QStringLiteral("/")});
  EXPECT_THAT(list.entries(), ElementsAreArray({"/a.xlsx", "/Open/o.xlsx"}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// ---- Paths the program was started with ----------------------------------------------------

class StartupPaths : public FolderScan {};

TEST_F(StartupPaths, FilesAsGivenFoldersWalkedForTheStoredExtension) {
  TempTree t;
  for (const char* f :
       {"d/a.xlsx", "d/notes.txt", "d/~$a.xlsx", "d/S/b.xlsm", "d/S/c.csv", "e/e.xls", "loose.txt"})
    t.file(QString::fromUtf8(f));
  // Without a stored extension the folder scan's default "xl*" applies; a file is taken as it
  // is, whatever its extension, and the order of the arguments is kept.
  AddStartupPaths(
      platform(), list,
      {t.path(QStringLiteral("d")), t.path(QStringLiteral("loose.txt")), t.path(QStringLiteral("e/"))});
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"d/a.xlsx", "d/S/b.xlsm", "loose.txt", "e/e.xls"})));
  EXPECT_TRUE(fake.dialogs.messages.empty());
  // The walks show the busy pointer, as the folder scan does.
  EXPECT_THAT(fake.pointer.history,
              ElementsAreArray({Pointer::Busy, Pointer::Default, Pointer::Busy, Pointer::Default}));

  list.clear();
  fake.settings.values[QStringLiteral("Extension")] = QStringLiteral("csv");
  AddStartupPaths(platform(), list, {t.path(QStringLiteral("d"))});
  EXPECT_THAT(list.entries(), ElementsAreArray(paths(t, {"d/S/c.csv"})));
}

TEST_F(StartupPaths, WhatCannotBeAddedIsNamedOnceInOneMessage) {
  fakes::MemoryFileSystem mem;
  mem.addFile(QStringLiteral("/w/a.xlsx"));
  mem.addFile(QStringLiteral("/Locked/l.xlsx"));
  fakes::FaultyFileSystem fs(mem);
  fs.subfolderErrors[QStringLiteral("/Locked")] = FileSystemFailure::kAccessDenied;
  fs.fileListErrors[QStringLiteral("/Locked")] = FileSystemFailure::kAccessDenied;
  AddStartupPaths(platform(&fs), list,
                  {QStringLiteral("/gone.xlsx"), QStringLiteral("/w/a.xlsx"), QStringLiteral("/Locked"),
                   QStringLiteral("/gone.xlsx"), QStringLiteral("/w")});
  EXPECT_THAT(list.entries(), ElementsAreArray({"/w/a.xlsx", "/w/a.xlsx"}));
  ASSERT_EQ(fake.dialogs.messages.size(), 1u);
  EXPECT_EQ(fake.dialogs.messages[0].text,
            QStringLiteral("These could not be added to the file list:\r\r/gone.xlsx\r/Locked"));
  EXPECT_EQ(fake.dialogs.messages[0].title, QStringLiteral("Tessarine"));
  EXPECT_EQ(fake.dialogs.messages[0].buttons, MessageButtons::Ok);
}

TEST_F(StartupPaths, NoPathsChangeNothing) {
  AddStartupPaths(platform(), list, {});
  EXPECT_THAT(list.entries(), IsEmpty());
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_TRUE(fake.pointer.history.empty());
}

}  // namespace
