// tessarine-cli leaves nothing out without a word: folders it cannot list, names that are
// odd or not UTF-8, paths past the system's limit, lists that cannot be read to their end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdlib>

#include "cli_process.h"

namespace {

using tess::testing::CliResult;
using tess::testing::RunCli;
using tess::testing::RunCliUnprivileged;

// Text that a spreadsheet application opens as one sheet: a workbook for the engine.
constexpr char kBook[] = "a,b\n1,2\n";

QJsonObject Parse(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

/// A tree whose names are bytes, in a folder that an unprivileged user can reach.
class CliWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/tess-walk-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    ::chmod(root.constData(), 0755);
  }
  void TearDown() override { tess::testing::RemoveTree(QFile::decodeName(root)); }

  /// Makes \p rel (bytes, "/"-separated) with its folders, and returns its full path.
  QByteArray Put(const QByteArray& rel, const QByteArray& content = kBook) {
    const QByteArray full = root + "/" + rel;
    for (qsizetype slash = full.indexOf('/', root.size() + 1); slash >= 0; slash = full.indexOf('/', slash + 1))
      ::mkdir(full.left(slash).constData(), 0755);
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << full.constData();
    EXPECT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
    ::close(fd);
    return full;
  }
  QString Root() const { return QFile::decodeName(root); }

  QByteArray root;
};

QSet<QString> Filenames(const CliResult& r, int* errors = nullptr) {
  QSet<QString> names;
  for (const QByteArray& line : r.lines()) {
    const QJsonObject o = Parse(line);
    names << o[QStringLiteral("Filename")].toString();
    if (errors && o.contains(QStringLiteral("Error"))) ++*errors;
  }
  return names;
}

TEST_F(CliWalkTest, FoldersAndFilesWithOddNamesAreWalkedAndANameThatIsNotUtf8IsSaidOnce) {
  const QList<QByteArray> files = {"Q1?2021/a.xlsx",         "line\nbreak/b.xlsx", "lat1-\xe9t\xe9/c.xlsx",
                                   "lat1-\xe9t\xe9/deeper/d.xlsx", "tab\there/e.xlsx",  "\x01" "ctl/f.xlsx",
                                   "normal/g.xlsx",          "caf\xe9.xlsx"};
  QSet<QString> expected;
  for (const QByteArray& f : files) expected << QString::fromUtf8(Put(f));
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    QStringList args{Root()};
    if (quiet) args.prepend(QStringLiteral("-q"));
    const CliResult r = RunCli(args);
    int errors = 0;
    EXPECT_EQ(Filenames(r, &errors), expected);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The folder's name once (not again for the files below it), and the file's.
    EXPECT_EQ(r.err.count("not valid UTF-8"), quiet ? 0 : 2) << r.err.toStdString();
  }
}

TEST_F(CliWalkTest, AFolderThatCannotBeListedIsSaidAndFailsTheRun) {
  const QString ok = QString::fromUtf8(Put("ok.xlsx"));
  Put("locked/hidden.xlsx");
  Put("locked/deeper/hidden.xlsx");
  ::chmod((root + "/locked").constData(), 0);
  struct Case {
    QStringList args;
    QSet<QString> rows;
  };
  const Case cases[] = {
      {{Root()}, {ok}},
      {{QStringLiteral("-q"), Root()}, {ok}},
      {{Root() + QStringLiteral("/locked")}, {}},  // the folder given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult r = RunCliUnprivileged(c.args);
    EXPECT_EQ(Filenames(r), c.rows);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("/locked: cannot list the folder: Permission denied")) << r.err.toStdString();
  }
}

TEST_F(CliWalkTest, ADeepChainIsWalkedToTheSystemsLimitAndWhatLiesPastItIsSaid) {
  // 2,100 levels of "a/": the walk once took minutes here, a time that grew with the square
  // of the depth, and left out in silence what lay past the path limit.
  const int levels = 2100;
  const int byteLimit = 4096;  // PATH_MAX
  // The level whose folder path is about 150 bytes below the limit gets a file whose path is
  // past it; the level of 40 a file that can be read; the last level one that cannot be reached.
  const int nearLimit = (byteLimit - 150 - root.size()) / 2;
  const QByteArray longName = QByteArray(200, 'x') + ".xlsx";
  int dir = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
  QByteArray rel;
  QString reachable;
  for (int level = 1; level <= levels; ++level) {
    ASSERT_EQ(::mkdirat(dir, "a", 0755), 0);
    const int next = ::openat(dir, "a", O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
    rel += "a/";
    const char* name = level == 40 ? "near.xlsx" : level == nearLimit ? longName.constData()
                                                   : level == levels  ? "bottom.xlsx"
                                                                      : nullptr;
    if (name == nullptr) continue;
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kBook, sizeof kBook - 1), static_cast<ssize_t>(sizeof kBook - 1));
    ::close(fd);
    if (level == 40) reachable = QFile::decodeName(root + "/" + rel + "near.xlsx");
  }
  ::close(dir);

  const CliResult r = RunCli({Root()});
  const QList<QByteArray> lines = r.lines();
  ASSERT_EQ(lines.size(), 2) << r.err.left(300).toStdString();
  EXPECT_EQ(Parse(lines[0])[QStringLiteral("Filename")].toString(), reachable);
  EXPECT_FALSE(Parse(lines[0]).contains(QStringLiteral("Error")));
  // The file past the limit has its row and its reason; the folder past it is named.
  EXPECT_TRUE(Parse(lines[1])[QStringLiteral("Filename")].toString().endsWith(QString::fromLatin1(longName)));
  EXPECT_TRUE(Parse(lines[1])[QStringLiteral("Error")].toString().contains("longer than the system allows"));
  EXPECT_EQ(r.err.count("longer than the system allows"), 2) << r.err.left(300).toStdString();
  EXPECT_TRUE(r.err.contains("it was not walked"));
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(CliWalkTest, ListsAreReadToTheirEndOrSaidToBeUnreadable) {
  const QByteArray a = Put("a.xlsx"), b = Put("b.xlsx");
  Put("lists/unused");  // a folder to name as a list
  struct Case {
    const char* name;
    QStringList options;
    QByteArray input;  // standard input, read as the list "-"
    int rows;
    int status;
    const char* said;  // on standard error; nullptr: nothing
  };
  const Case cases[] = {
      {"lines", {}, a + "\n" + b + "\n", 2, 0, nullptr},
      {"CR LF line ends", {}, a + "\r\n" + b + "\r\n", 2, 0, nullptr},
      {"NUL-terminated with -0", {"-0"}, a + '\0' + b + '\0', 2, 0, nullptr},
      {"NUL-terminated with --null, no last NUL", {"--null"}, a + '\0' + b, 2, 0, nullptr},
      {"NUL-terminated without -0", {}, a + '\0' + b + '\0', 0, 2, "give -0"},
      {"a line longer than a path can be", {}, QByteArray(5000, 'x') + "\n" + a + "\n", 0, 2, "longer than 4095 bytes"},
      {"a folder named as the list", {"--files-from", QFile::decodeName(root + "/lists")}, {}, 0, 2, "Is a directory"},
      {"a list without line ends", {"--files-from", "/dev/zero"}, {}, 0, 2, "NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args = c.options;
    if (!args.contains(QStringLiteral("--files-from"))) args << QStringLiteral("-");
    const CliResult r = RunCli(args, c.input);
    int errors = 0;
    EXPECT_EQ(Filenames(r, &errors).size(), c.rows);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(r.exitCode, c.status);
    if (c.said == nullptr)
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    else
      EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
  }
}

TEST_F(CliWalkTest, ManyFoldersInFlightUnderALowLimitOfOpenFilesAreAllRead) {
  // Each folder stays open while its files are read: the descriptors allowed must not run out.
  for (int i = 0; i < 150; ++i) Put("f" + QByteArray::number(i) + "/a.xlsx");
  const CliResult r = tess::testing::RunProgram(
      QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -Sn 48 && exec \"$0\" -j4 \"$1\""),
                             QStringLiteral(TESSARINE_CLI), Root()});
  int errors = 0;
  EXPECT_EQ(Filenames(r, &errors).size(), 150);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err.left(300).toStdString();
}

TEST_F(CliWalkTest, QuietKeepsTheLineOfAFileWhoseRowCannotSayWhy) {
  Put("bad.xlsx", "PK\x03\x04 damaged");
  struct Case {
    const char* format;
    bool line;  // the file's line on standard error with -q
  };
  for (const Case& c : {Case{"jsonl", false}, Case{"csv", false}, Case{"text", true}}) {
    SCOPED_TRACE(c.format);
    const CliResult r = RunCli({QStringLiteral("-q"), QStringLiteral("-f"), QString::fromLatin1(c.format), Root()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.contains("bad.xlsx: "), c.line) << r.err.toStdString();
  }
}

}  // namespace
