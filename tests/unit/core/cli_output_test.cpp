// tessarine-cli's --output FILE on the real file system: an interrupt the caller ignores.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include "cli_process.h"
#include "filelist_tree.h"

namespace {

using tess::testing::ReadFile;

/// A folder with a workbook to read.
class CliOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("book.xlsx", 0644, ReadFile(QStringLiteral(TESSARINE_SAMPLES "/Café Menu Costing.xlsx")));
  }
  QString path(const QString& rel) const { return tree.path(rel); }

  tess::fixtures::TempTree tree;
};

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

}  // namespace
