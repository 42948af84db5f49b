// tessarine-cli's --output FILE on the real file system: what it does with a file to read, a
// link, a device or FIFO, a file the user may not write, the old file's mode and owner, an
// interrupt the caller ignores, and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

#include "cli_process.h"
#include "filelist_tree.h"

namespace {

using tess::testing::CliResult;
using tess::testing::ReadFile;
using tess::testing::RunCli;
using tess::testing::RunCliUnprivileged;
using tess::testing::WriteFile;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

struct stat StatOf(const QString& path, bool followLinks = true) {
  struct stat st {};
  EXPECT_EQ(followLinks ? ::stat(Native(path).constData(), &st) : ::lstat(Native(path).constData(), &st), 0)
      << path.toStdString();
  return st;
}

/// A folder that an unprivileged run may write in, with a workbook to read.
class CliOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(Native(tree.root()).constData(), 0777), 0);
    tree.file("book.xlsx", 0644, ReadFile(QStringLiteral(TESSARINE_SAMPLES "/Café Menu Costing.xlsx")));
    // What the output holds when it is written: the row of book.xlsx, named as given.
    rows = RunCli({"book.xlsx"}, {}, tree.root()).out;
    ASSERT_FALSE(rows.isEmpty());
  }
  QString path(const QString& rel) const { return tree.path(rel); }

  /// Every file under the folder (links followed) and its content.
  QMap<QString, QByteArray> Files() const {
    QMap<QString, QByteArray> files;
    QDirIterator it(tree.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      files.insert(file, ReadFile(file));
    }
    return files;
  }

  tess::fixtures::TempTree tree;
  QByteArray rows;
};

TEST_F(CliOutputTest, AnOutputThatIsAFileToReadIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(::symlink("book.xlsx", Native(path("link.xlsx")).constData()), 0);
  ASSERT_EQ(::link(Native(path("book.xlsx")).constData(), Native(path("twin.xlsx")).constData()), 0);
  tree.file("sub/deep.xlsx", 0644, ReadFile(path("book.xlsx")));
  tree.file("list.txt", 0644, "sub/deep.xlsx\nsub/../book.xlsx\n");
  struct Case {
    const char* name;
    QStringList args;
    int status;  // 2 when the PATHs and LISTs given show it, 1 when the run meets it
  };
  const Case cases[] = {
      {"the PATH given", {"-o", "book.xlsx", "book.xlsx"}, 2},
      {"the PATH through a symbolic link", {"-o", "link.xlsx", "book.xlsx"}, 2},
      {"another hard link of the PATH", {"-o", "twin.xlsx", "book.xlsx"}, 2},
      {"the LIST", {"-o", "list.txt", "--files-from", "list.txt"}, 2},
      {"a file of the list, after others", {"-o", "book.xlsx", "--files-from", "list.txt"}, 1},
      {"a file found deep in the walk", {"-f", "csv", "-o", "sub/deep.xlsx", "."}, 1},
      {"a workbook written over a file of the walk", {"-f", "xlsx", "-o", "sub/deep.xlsx", "sub"}, 1},
  };
  const QMap<QString, QByteArray> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = RunCli(c.args, {}, tree.root());
    EXPECT_EQ(r.exitCode, c.status);
    // One line that names the output; every file as it was, and no temporary file left.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.args[c.args.indexOf("-o") + 1].toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(Files() == before);
  }
}

TEST_F(CliOutputTest, LinksAreWrittenThroughAndKept) {
  // The names in links/ lead to the files in files/.
  tree.folder("links");
  tree.file("files/file", 0644, "old\n");
  ASSERT_EQ(::symlink("../files/file", Native(path("links/symbolic")).constData()), 0);
  ASSERT_EQ(::symlink("../files/new", Native(path("links/dangling")).constData()), 0);
  ASSERT_EQ(::link(Native(path("files/file")).constData(), Native(path("links/hard")).constData()), 0);
  const struct {
    const char* output;
    const char* written;  // where the rows must be
  } cases[] = {
      {"links/symbolic", "files/file"}, {"links/dangling", "files/new"}, {"links/hard", "files/file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    WriteFile(path("files/file"), "old\n");  // in place: the hard link stays
    QFile::remove(path("files/new"));
    const CliResult r = RunCli({"-o", c.output, "book.xlsx"}, {}, tree.root());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(path(c.written)), rows);
    // The links are what they were, and nothing else is left beside them.
    EXPECT_TRUE(S_ISLNK(StatOf(path("links/symbolic"), false).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(path("links/dangling"), false).st_mode));
    EXPECT_EQ(StatOf(path("links/hard")).st_ino, StatOf(path("files/file")).st_ino);
    EXPECT_EQ(
        QDir(path("links")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
        QStringList({"dangling", "hard", "symbolic"}));
    EXPECT_EQ(QDir(path("files")).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
  }
}

TEST_F(CliOutputTest, DevicesAndFifosAreWrittenNotReplaced) {
  // As an unprivileged user: a program that replaced /dev/null could not do it here.
  for (const char* format : {"jsonl", "xlsx"}) {
    SCOPED_TRACE(format);
    const CliResult r = RunCliUnprivileged({"-f", format, "-o", "/dev/null", "book.xlsx"}, {}, tree.root());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(S_ISCHR(StatOf(QStringLiteral("/dev/null")).st_mode));
  }
  // A FIFO with a reader gets the rows and stays a FIFO.
  const QString fifo = path("fifo");
  ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0666), 0);
  const int reader = ::open(Native(fifo).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Written as it comes: no temporary file anywhere, so a TMPDIR that is not there is no matter.
  const CliResult r = tess::testing::RunProgram(
      QStringLiteral("env"),
      {"TMPDIR=" + path("missing"), QStringLiteral(TESSARINE_CLI), "-o", fifo, "book.xlsx"}, {}, tree.root());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  QByteArray got(1 << 16, '\0');
  const ssize_t n = ::read(reader, got.data(), static_cast<std::size_t>(got.size()));
  ::close(reader);
  got.resize(n > 0 ? n : 0);
  EXPECT_EQ(got, rows);
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo, false).st_mode));
}

TEST_F(CliOutputTest, WhatTheUserMayNotWriteIsRefused) {
  tree.file("read-only", 0444, "old\n");
  tree.file("closed/writable", 0666, "old\n");
  ASSERT_EQ(::chmod(Native(path("closed")).constData(), 0555), 0);
  const struct {
    const char* output;
    int status;
  } cases[] = {
      {"read-only", 2},        // not ours to write, whoever may rename it
      {"closed/new", 2},       // no file of ours may be made in the folder
      {"closed/writable", 0},  // ours to write in a folder that is not: rewritten in place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const CliResult r = RunCliUnprivileged({"-o", c.output, "book.xlsx"}, {}, tree.root());
    EXPECT_EQ(r.exitCode, c.status) << r.err.toStdString();
    if (c.status == 2) {
      EXPECT_TRUE(r.err.contains(QByteArray(c.output) + ": Permission denied")) << r.err.toStdString();
    }
  }
  EXPECT_EQ(ReadFile(path("read-only")), "old\n");
  EXPECT_EQ(ReadFile(path("closed/writable")), rows);
  EXPECT_EQ(QDir(path("closed")).entryList(QDir::Files | QDir::Hidden), QStringList({"writable"}));
  ::chmod(Native(path("closed")).constData(), 0755);
}

TEST_F(CliOutputTest, AReplacedFileKeepsItsModeAndOwner) {
  const bool root = ::geteuid() == 0;
  // Neither mode is both what a new file gets and what a temporary file gets.
  for (const mode_t mode : {0600, 0640}) {
    for (const char* format : {"jsonl", "xlsx"}) {
      SCOPED_TRACE(std::to_string(mode) + format);
      const QString out = tree.file("out", mode, "old\n");
      if (root) {
        ASSERT_EQ(::chown(Native(out).constData(), 65534, 65534), 0);
      }
      const CliResult r = RunCli({"-f", format, "-o", "out", "book.xlsx"}, {}, tree.root());
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
      const struct stat st = StatOf(out);
      EXPECT_NE(ReadFile(out), "old\n");
      EXPECT_EQ(st.st_mode & 07777, mode);
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
      }
    }
  }
}

TEST_F(CliOutputTest, AnInterruptTheCallerIgnoresStaysIgnored) {
  // Each path is long, so that a few hundred fill more than a pipe holds: once standard input
  // has taken them all, the program is reading them, past where it sets its handlers.
  const QByteArray line = QByteArray("./").repeated(500) + "book.xlsx\n";
  const int count = 256;
  for (const auto& [sig, name] : {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}}) {
    SCOPED_TRACE(name);
    QFile::remove(path("out.jsonl"));
    QProcess p;
    p.setWorkingDirectory(tree.root());
    // Ignored before the program starts, as nohup or a shell's `trap "" INT` leave it.
    p.start(QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("trap '' %1; exec \"$0\" \"$@\"").arg(QString::fromLatin1(name)),
             QStringLiteral(TESSARINE_CLI), "-o", "out.jsonl", "-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(line.repeated(count));
    while (p.bytesToWrite() > 0) ASSERT_TRUE(p.waitForBytesWritten(60000));
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), sig), 0);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(path("out.jsonl")).count('\n'), count);
  }
}

TEST_F(CliOutputTest, AFullDiskIsSaidOnce) {
  // Enough rows for many blocks of output in every format.
  QByteArray list;
  for (int i = 0; i < 2000; ++i) list += "book.xlsx\n";
  for (const char* format : {"jsonl", "csv", "text", "xlsx"}) {
    SCOPED_TRACE(format);
    const CliResult r = RunCliUnprivileged({"-f", format, "-o", "/dev/full", "-"}, list, tree.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_TRUE(
        r.err.startsWith("tessarine-cli: cannot write the output /dev/full: No space left on device\n"))
        << r.err.left(300).toStdString();
  }
}

}  // namespace
