// tessarine-cli over folder trees: the folder scan's walk and pattern, the choice of columns,
// parallel reading, shards, the output file, a closed pipe and the progress line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "cli_process.h"
#include "fakes/fake_platform.h"
#include "filelist/file_list.h"
#include "filelist/file_list_operations.h"
#include "filelist_tree.h"

namespace {

using tess::testing::CliResult;
using tess::testing::ReadFile;
using tess::testing::RunCli;
using tess::testing::WriteFile;

QByteArray Sample(const char* name) {
  return tess::testing::ReadFile(QStringLiteral(TESSARINE_SAMPLES "/") + QString::fromUtf8(name));
}

QStringList Filenames(const CliResult& r) {
  QStringList names;
  for (const QByteArray& line : r.lines())
    names << QJsonDocument::fromJson(line).object()[QStringLiteral("Filename")].toString();
  return names;
}

/// The keys of a JSON line in the order written.
QStringList KeysOf(const QByteArray& line) {
  const QJsonObject o = QJsonDocument::fromJson(line).object();
  // QJsonObject sorts its keys; the order written is found by position in the line.
  std::vector<std::pair<qsizetype, QString>> at;
  for (const QString& k : o.keys()) at.emplace_back(line.indexOf("\"" + k.toUtf8() + "\":"), k);
  std::sort(at.begin(), at.end());
  QStringList keys;
  for (const auto& [pos, k] : at) keys << k;
  return keys;
}

/// A tree of workbooks, text files, lock files and hidden files in three levels.
class CliTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QByteArray xlsx = Sample("Café Menu Costing.xlsx");
    const QByteArray xls = Sample("Fleet Maintenance Log 2019.xls");
    const QByteArray xlsb = Sample("Warehouse Inventory Week 37.xlsb");
    ASSERT_FALSE(xlsx.isEmpty());
    tree.file("b.XLSX", 0644, xlsx);
    tree.file("a.xlsx", 0644, xls);  // content decides the format, not the name
    tree.file("notes.txt", 0644, "x,y\n");
    tree.file("~$a.xlsx", 0644, "lock");   // a lock file: never taken
    tree.file(".hidden.xlsx", 0644, "x");  // hidden + archive: skipped
    tree.file(".kept.xlsx", 0444, xlsx);   // hidden + archive + read-only: taken
    tree.file("sub/z.xls", 0644, xls);
    tree.file("sub/c.xlsm", 0644, xlsx);
    tree.file("sub/deeper/d.xlsb", 0644, xlsb);
    tree.file("sub2/e.xlsx", 0644, xlsx);
    tree.file("sub2/e.doc", 0644, "x");
    // Links to files are taken as the files; a dangling link is no file.
    ASSERT_EQ(::symlink("../b.XLSX", QFile::encodeName(path("sub2/link.xlsx")).constData()), 0);
    ASSERT_EQ(::symlink("missing.xlsx", QFile::encodeName(path("sub2/dangling.xlsx")).constData()), 0);
  }
  QString path(const QString& rel) const { return tree.path(rel); }

  /// What the window's "1. Add All Excel File(s) In Folder" lists for the same answers.
  QStringList WindowScan(const QString& extension, const QString& folder) {
    tess::fakes::FakePlatform fp;
    fp.dialogs.inputs = {extension};
    fp.dialogs.folderResults = {folder};
    tess::FileList list;
    tess::PushButton4_Click(fp.platform(), list);
    return list.entries();
  }

  tess::fixtures::TempTree tree;
};

TEST_F(CliTreeTest, FoldersAreWalkedLikeTheFolderScanWithThePattern) {
  struct Case {
    const char* extension;  // nullptr: the default
    QStringList expected;   // relative to the tree
  };
  const Case cases[] = {
      {nullptr,
       {".kept.xlsx", "a.xlsx", "b.XLSX", "sub/c.xlsm", "sub/z.xls", "sub2/e.xlsx", "sub2/link.xlsx",
        "sub/deeper/d.xlsb"}},
      {"*",
       {".kept.xlsx", "a.xlsx", "b.XLSX", "notes.txt", "sub/c.xlsm", "sub/z.xls", "sub2/e.doc", "sub2/e.xlsx",
        "sub2/link.xlsx", "sub/deeper/d.xlsb"}},
      {"txt", {"notes.txt"}},
      {"XLS", {"sub/z.xls"}},  // letter case ignored, no run after the extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension ? c.extension : "default");
    QStringList args;
    if (c.extension) args << QStringLiteral("--extension") << QString::fromUtf8(c.extension);
    args << tree.root();
    const CliResult r = RunCli(args);
    QStringList expected;
    for (const QString& rel : c.expected) expected << path(rel);
    const auto lines = [](const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); };
    EXPECT_EQ(lines(Filenames(r)), lines(expected));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The same files in the same order as the window's folder scan with the same answer.
    EXPECT_EQ(
        lines(Filenames(r)),
        lines(WindowScan(c.extension ? QString::fromUtf8(c.extension) : QStringLiteral("xl*"), tree.root())));
  }
}

TEST_F(CliTreeTest, AFileIsTakenAsGivenWhateverItsNameAndFoldersAndFilesKeepArgumentOrder) {
  const CliResult r = RunCli({path("sub2/e.doc"), path("sub/deeper"), path("notes.txt"), path("~$a.xlsx")});
  EXPECT_EQ(Filenames(r), QStringList({path("sub2/e.doc"), path("sub/deeper/d.xlsb"), path("notes.txt"),
                                       path("~$a.xlsx")}));
}

TEST_F(CliTreeTest, AFolderInAListIsWalkedToo) {
  const CliResult r =
      RunCli({"--files-from", "-"}, (path("notes.txt") + "\n" + path("sub/deeper") + "\n").toUtf8());
  EXPECT_EQ(Filenames(r), QStringList({path("notes.txt"), path("sub/deeper/d.xlsb")}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(CliTreeTest, PropertiesChooseTheColumnsInCatalogueOrder) {
  struct Case {
    const char* list;
    QStringList keys;
  };
  const Case cases[] = {
      {"sheets, TITLE", {"Filename", "Title", "Sheets"}},
      {"Last Saved By,created,Accessed", {"Filename", "Created", "Accessed", "Last Saved By"}},
      {"total editing time,Total Editing Time", {"Filename", "Total Editing Time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const CliResult r = RunCli({"--properties", QString::fromUtf8(c.list), path("b.XLSX")});
    ASSERT_EQ(r.lines().size(), 1);
    EXPECT_EQ(KeysOf(r.lines()[0]), c.keys);
    EXPECT_EQ(r.exitCode, 0);
  }
  const CliResult all = RunCli({"-p", "all", path("b.XLSX")});
  EXPECT_EQ(KeysOf(all.lines()[0]).size(), 19);
}

TEST_F(CliTreeTest, AnUnknownPropertyIsAUsageErrorThatListsTheValidNames) {
  for (const char* list : {"Title,Bogus", "Title,,Author", "", "Date Created"}) {
    SCOPED_TRACE(list);
    const CliResult r = RunCli({"--properties", QString::fromUtf8(list), path("b.XLSX")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(r.err.count('\n'), 1);
    for (const char* header : {"Title", "Subject", "Hyperlink Base", "Created", "Accessed", "Last Saved By",
                               "Total Editing Time", "Sheets"})
      EXPECT_TRUE(r.err.contains(header)) << header;
  }
}

/// The fixtures of the engine tests: readable and damaged workbooks of every kind.
QString FixtureTree() { return QStringLiteral(TESSARINE_TEST_DATA); }

TEST(CliParallel, ManyJobsWriteWhatOneJobWrites) {
  for (const char* format : {"jsonl", "csv", "text"}) {
    SCOPED_TRACE(format);
    const QStringList args = {"--format",    QString::fromUtf8(format),         "--extension", "*",
                              FixtureTree(), QStringLiteral(TESSARINE_SAMPLES), FixtureTree()};
    const CliResult one = RunCli(QStringList{"--jobs", "1"} + args);
    ASSERT_GT(one.out.size(), 10000);
    EXPECT_EQ(one.exitCode, 1);  // the fixtures include damaged workbooks
    for (int i = 0; i < 3; ++i) {
      const CliResult four = RunCli(QStringList{"--jobs", "4"} + args);
      EXPECT_EQ(four.out, one.out);
      EXPECT_EQ(four.err, one.err);  // the errors too come in input order
      EXPECT_EQ(four.exitCode, one.exitCode);
    }
  }
}

TEST(CliShards, ThePartsTogetherGiveTheWholeTreeOnce) {
  const QStringList args = {"--extension", "*", "--properties", "Title", FixtureTree()};
  const CliResult whole = RunCli(args);
  const QList<QByteArray> all = whole.lines();
  ASSERT_GT(all.size(), 50);
  for (const int n : {1, 3, 7}) {
    SCOPED_TRACE(n);
    QMultiMap<QString, int> seen;
    for (int k = 1; k <= n; ++k) {
      const CliResult part = RunCli(QStringList{"--shard", QStringLiteral("%1/%2").arg(k).arg(n)} + args);
      // Shard k takes the k-th of every n files of the walk, in the walk's order.
      QList<QByteArray> expected;
      for (qsizetype i = k - 1; i < all.size(); i += n) expected << all[i];
      EXPECT_EQ(part.lines(), expected) << k;
      for (const QString& name : Filenames(part)) seen.insert(name, k);
    }
    const QStringList names = Filenames(whole);
    EXPECT_EQ(seen.size(), names.size());
    for (const QString& name : names) EXPECT_EQ(seen.count(name), 1) << name.toStdString();
  }
}

TEST_F(CliTreeTest, OutputFileReplacesTheOldOneOnlyAtTheEnd) {
  QTemporaryDir out;
  const QString target = out.filePath("props.jsonl");
  WriteFile(target, "old\n");
  const CliResult toStdout = RunCli({tree.root()});
  const CliResult toFile = RunCli({"--output", target, tree.root()});
  EXPECT_EQ(toFile.exitCode, 0);
  EXPECT_TRUE(toFile.out.isEmpty());
  EXPECT_EQ(ReadFile(target), toStdout.out);
  // Nothing else is left beside it, and it has the mode of a new file, not the private one of
  // a temporary file.
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"props.jsonl"}));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(CliTreeTest, AnInterruptedRunLeavesTheOldFileAndNoTemporaryFile) {
  QTemporaryDir out;
  const QString target = out.filePath("props.csv");
  WriteFile(target, "old\n");
  QProcess p;
  // The paths come from standard input, which stays open: the run waits in the middle.
  p.start(QStringLiteral(TESSARINE_CLI), {"--format", "csv", "--output", target, "--files-from", "-"});
  ASSERT_TRUE(p.waitForStarted());
  p.write((path("b.XLSX") + "\n" + path("a.xlsx") + "\n").toUtf8());
  QElapsedTimer timer;
  timer.start();
  while (QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size() < 2 && timer.elapsed() < 10000)
    QThread::msleep(10);
  ASSERT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file beside";
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);  // ended by the signal, as it asks
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"props.csv"}));
}

/// A list of \p n paths, all the same small workbook.
QByteArray ManyPaths(const QString& file, int n) {
  QByteArray list;
  const QByteArray line = file.toUtf8() + "\n";
  for (int i = 0; i < n; ++i) list += line;
  return list;
}

TEST_F(CliTreeTest, AClosedPipeEndsTheRunQuietly) {
  const QString list = path("list.txt");
  WriteFile(list, ManyPaths(path("b.XLSX"), 20000));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    QProcess sh;
    sh.start(QStringLiteral("/bin/bash"),
             {"-c",
              QStringLiteral("\"$0\" --jobs %1 --files-from \"$1\" | head -n 1 > /dev/null; "
                             "echo \"status ${PIPESTATUS[0]}\"")
                  .arg(QString::fromUtf8(jobs)),
              QStringLiteral(TESSARINE_CLI), list});
    ASSERT_TRUE(sh.waitForFinished(60000));
    EXPECT_EQ(sh.readAllStandardOutput(), "status 0\n");
    EXPECT_EQ(sh.readAllStandardError(), "");  // no "Broken pipe", no write error
  }
}

TEST_F(CliTreeTest, ProgressShowsOnATerminalOnly) {
  const QString list = path("list.txt");
  WriteFile(list, ManyPaths(path("b.XLSX"), 30000));
  const QString output = path("out.jsonl");
  // `script` gives the program a terminal; what the terminal showed comes back on stdout.
  QProcess sh;
  sh.start(QStringLiteral("script"),
           {"-qec",
            QStringLiteral("'%1' --jobs 1 --files-from '%2' --output '%3'").arg(TESSARINE_CLI, list, output),
            "/dev/null"});
  ASSERT_TRUE(sh.waitForFinished(120000));
  const QByteArray shown = sh.readAllStandardOutput();
  // Files done, files per second and the current name; the total is not known in advance
  // for paths read from a list.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\r\033\\[K\\d+ files, \\d+ files/s, b\\.XLSX"))
                  .match(QString::fromUtf8(shown))
                  .hasMatch())
      << shown.left(300).toStdString();
  EXPECT_TRUE(shown.endsWith("\r\033[K")) << "the progress line is cleared at the end";
  EXPECT_EQ(ReadFile(output).count('\n'), 30000);

  // Not on a terminal: nothing on standard error.
  const CliResult piped = RunCli({"--files-from", list});
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.lines().size(), 30000);

  // Quiet: nothing on the terminal either.
  QProcess quiet;
  quiet.start(
      QStringLiteral("script"),
      {"-qec",
       QStringLiteral("'%1' --quiet --files-from '%2' --output '%3'").arg(TESSARINE_CLI, list, output),
       "/dev/null"});
  ASSERT_TRUE(quiet.waitForFinished(120000));
  EXPECT_EQ(quiet.readAllStandardOutput(), "");
}

}  // namespace
