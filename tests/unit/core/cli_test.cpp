// tessarine-cli as a script sees it: JSON lines on stdout, messages on stderr, exit status.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>

#include "cli_process.h"
#include "tessarine/workbook.h"

namespace {

// The 19 keys that every JSON line carries, in the order they must appear in the bytes; Filename
// is at index 0, Sheets at index 18, and mid(1, 17) picks Title through Total Editing Time.
const QStringList kKeys = {
    "Filename", "Title",    "Subject",  "Author",         "Manager",         "Company",
    "Category", "Keywords", "Comments", "Hyperlink Base", "Template",        "Created",
    "Modified", "Accessed", "Printed",  "Last Saved By",  "Revision Number", "Total Editing Time",
    "Sheets"};

using tess::testing::CliResult;
using tess::testing::RunCli;
using tess::testing::WriteFile;

// A line that is not valid JSON records a non-fatal failure that quotes the line, and the test
// goes on with whatever object fromJson gave back.
QJsonObject Parse(const QByteArray& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
  return doc.object();
}

/// The keys of a JSON object line in the order written.
QStringList KeysInOrder(const QByteArray& line) {
  // QJsonObject::keys() returns the keys sorted by name, not in written order, so each key's
  // position is looked up again in the raw bytes.
  const QJsonObject o = Parse(line);
  std::vector<std::pair<qsizetype, QString>> at;
  for (const QString& k : o.keys()) {
    // Finds the first `"key":` in the line; for example, in {"Filename":"x","Title":""} the
    // positions are 1 and 16, which sorts to Filename, Title.
    const QByteArray quoted = "\"" + k.toUtf8() + "\":";
    at.emplace_back(line.indexOf(quoted), k);
  }
  // The pairs sort by byte position first, so the list comes out in written order.
  std::sort(at.begin(), at.end());
  QStringList keys;
  for (const auto& [pos, k] : at) keys << k;
  return keys;
}

// Each test gets a new temporary folder holding table.csv, which is plain CSV, and page.xlsx,
// whose XML content is not a workbook despite its extension.
class CliTest : public ::testing::Test {
 protected:
  // If the temporary folder could not be made, the test stops here rather than writing files to a
  // bad path.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    WriteFile(path("table.csv"), "a,b\n1,2\n");
    WriteFile(path("page.xlsx"), "<catalog><item>not a workbook</item></catalog>");
  }
  // Names that are not valid UTF-8 cannot be removed through QString: unlink by bytes.
  void TearDown() override {
    const QByteArray root = QFile::encodeName(dir.path());
    if (DIR* d = ::opendir(root.constData())) {
      // readdir also returns "." and ".."; unlink and then rmdir both fail on those, and nothing
      // comes of it.
      while (const dirent* e = ::readdir(d)) {
        const QByteArray name = root + "/" + e->d_name;
        // unlink fails on a folder, so rmdir is tried next; only empty folders are removed this
        // way.
        if (::unlink(name.constData()) != 0) ::rmdir(name.constData());
      }
      ::closedir(d);
    }
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(CliTest, OneLinePerFileInArgumentOrderWithEveryKey) {
  // The same file is given twice, with an unreadable one between the two copies.
  const CliResult r = RunCli({"--format", "jsonl", path("table.csv"), path("page.xlsx"), path("table.csv")});
  // Exit status 1 means at least one file failed while the others still got their rows.
  EXPECT_EQ(r.exitCode, 1);
  // The file that cannot be read is named once on standard error, with its reason.
  EXPECT_EQ(r.err, "tessarine-cli: " + path("page.xlsx").toUtf8() + ": not a workbook\n");
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3);

  // A readable file's line has exactly the 19 keys, in order, and no Error keys.
  EXPECT_EQ(KeysInOrder(lines[0]), kKeys);
  const QJsonObject text = Parse(lines[0]);
  EXPECT_EQ(text["Filename"].toString(), path("table.csv"));
  EXPECT_EQ(text["Sheets"].toString(), QStringLiteral("1"));
  // For CSV input, every property between Filename and Sheets is an empty string.
  for (const QString& k : kKeys.mid(1, 17)) EXPECT_EQ(text[k].toString(), QString()) << k.toStdString();

  // A failed file's line keeps the same 19 keys and adds Error and ErrorKind at the end.
  QStringList withError = kKeys;
  withError << "Error"
            << "ErrorKind";
  EXPECT_EQ(KeysInOrder(lines[1]), withError);
  const QJsonObject bad = Parse(lines[1]);
  EXPECT_EQ(bad["Filename"].toString(), path("page.xlsx"));
  EXPECT_EQ(bad["Error"].toString(), QStringLiteral("not a workbook"));
  EXPECT_EQ(bad["ErrorKind"].toString(), QStringLiteral("not-workbook"));
  // Comparing with QJsonValue(QString()) requires each key to hold an empty string; a null or
  // missing key would not match.
  for (const QString& k : kKeys.mid(1)) EXPECT_EQ(bad[k], QJsonValue(QString())) << k.toStdString();

  // Duplicate paths are not merged: the same file yields two byte-identical lines.
  EXPECT_EQ(lines[2], lines[0]);
}

TEST_F(CliTest, ExitStatus) {
  // status is the expected exit code and lines the expected number of stdout lines.
  struct Case {
    const char* name;
    QStringList args;
    int status;
    bool usageOnStderr;
    int lines;
  };
  // Exit codes are 0 when all files are read, 1 when some file fails, and 2 for a usage error that
  // writes no rows. A usage error anywhere in the arguments stops every row, even a row for a
  // valid file given earlier. Shards count from 1, so 2/2 of one file is empty but is not an
  // error. The two csv cases expect two stdout lines for their one file.
  const Case cases[] = {
      {"all read", {path("table.csv")}, 0, false, 1},
      {"format given with =", {"--format=jsonl", path("table.csv")}, 0, false, 1},
      {"one missing", {path("table.csv"), path("missing.xlsx")}, 1, false, 2},
      {"no files", {}, 2, true, 0},
      {"only the format", {"--format", "jsonl"}, 2, true, 0},
      {"format without value", {path("table.csv"), "--format"}, 2, true, 0},
      {"unknown format", {"--format", "xml", path("table.csv")}, 2, true, 0},
      {"unknown option", {"--frmat", "jsonl", path("table.csv")}, 2, true, 0},
      {"list that cannot be opened", {"--files-from", path("no-list.txt")}, 2, true, 0},
      {"list that cannot be opened, after a file",
       {path("table.csv"), "--files-from", path("no")},
       2,
       true,
       0},
      {"jobs zero", {"--jobs", "0", path("table.csv")}, 2, true, 0},
      {"jobs not a number", {"-j", "two", path("table.csv")}, 2, true, 0},
      {"shard beyond its count", {"--shard", "4/3", path("table.csv")}, 2, true, 0},
      {"shard without a count", {"--shard=1", path("table.csv")}, 2, true, 0},
      {"shard from zero", {"--shard", "0/2", path("table.csv")}, 2, true, 0},
      {"xlsx to standard output", {"-f", "xlsx", path("table.csv")}, 2, true, 0},
      {"byte-order mark without csv", {"--bom", path("table.csv")}, 2, true, 0},
      {"raw csv without csv", {"--csv-raw", "-f", "jsonl", path("table.csv")}, 2, true, 0},
      {"empty extension", {"--extension=", path("table.csv")}, 2, true, 0},
      {"output into a missing folder", {"-o", path("none/out.jsonl"), path("table.csv")}, 2, true, 0},
      {"output that is a folder", {"-o", dir.path(), path("table.csv")}, 2, true, 0},
      {"shard 2 of 2 of one file", {"--shard", "2/2", path("table.csv")}, 0, false, 0},
      {"short options with their values attached",
       {"-fcsv", "-ptitle", "-j3", "-exlsx", "-q", path("table.csv")},
       0,
       false,
       2},
      {"every option with =",
       {"--format=csv", "--properties=title", "--jobs=3", "--shard=1/1", "--extension=x", "--bom",
        "--csv-raw", "--quiet", path("table.csv")},
       0,
       false,
       2},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message from this loop pass.
    SCOPED_TRACE(c.name);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.lines().size(), c.lines);
    if (c.usageOnStderr) {
      // One line that gives the reason and where to read more; nothing on standard output.
      EXPECT_TRUE(r.err.startsWith("tessarine-cli: ")) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains("--help")) << r.err.toStdString();
      EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
      EXPECT_TRUE(r.out.isEmpty());
    }
  }
}

// Help and version write only to stdout and exit with 0.
TEST_F(CliTest, HelpAndVersionGoToStdout) {
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: tessarine-cli"));
  // The help text must mention every option and both error keys, with the keys in quotes.
  for (const char* option :
       {"--format", "--properties", "--extension", "--output", "--jobs", "--shard", "--bom", "--csv-raw",
        "--files-from", "--quiet", "--version", "\"Error\"", "\"ErrorKind\""})
    EXPECT_TRUE(help.out.contains(option)) << option;
  EXPECT_TRUE(help.err.isEmpty());

  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The version must be the program name, a space, two or more dot-separated numbers and one final
  // newline.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^tessarine-cli \\d+\\.\\d+(\\.\\d+)*\n$"))
                  .match(QString::fromUtf8(version.out))
                  .hasMatch())
      << version.out.toStdString();
}

TEST_F(CliTest, FifosAndDevicesAreErrorsNotHangsAndFoldersAreWalked) {
  // A FIFO named on the command line would block a plain read; the test expects an error row for
  // it instead.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xlsx"));
  // CSV text under an .xlsx name is read as a workbook, so the file's content decides and not its
  // extension.
  WriteFile(path("folder.xlsx/inner.xlsx"), "a,b\n");
  // A FIFO inside a walked folder is not a file of the walk: it neither hangs nor shows.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("folder.xlsx/pipe.xlsx")).constData(), 0600), 0);
  // The folder comes first, so its one file takes row 0; then the FIFO and /dev/zero, then
  // table.csv.
  const CliResult r = RunCli({path("folder.xlsx"), path("pipe"), "/dev/zero", path("table.csv")});
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 4);
  // The walk gives a row only to inner.xlsx; the FIFO inside the folder gets no row.
  EXPECT_EQ(Parse(lines[0])["Filename"].toString(), path("folder.xlsx/inner.xlsx"));
  EXPECT_FALSE(Parse(lines[0]).contains("Error"));
  // Rows 1 and 2 are the FIFO and /dev/zero, in argument order; each has an error and an empty
  // Sheets value.
  for (int i = 1; i < 3; ++i) {
    const QJsonObject o = Parse(lines[i]);
    EXPECT_FALSE(o["Error"].toString().isEmpty()) << lines[i].toStdString();
    EXPECT_EQ(o["Sheets"].toString(), QString());
  }
  EXPECT_FALSE(Parse(lines[3]).contains("Error"));
}

TEST_F(CliTest, PathsFromAListAndFromStdin) {
  // The blank line in the list is skipped and gets no row.
  WriteFile(path("list.txt"), (path("table.csv") + "\n\n" + path("page.xlsx") + "\n").toUtf8());
  // "-" reads stdin where it stands; the list's paths come where --files-from stands.
  const CliResult r = RunCli({path("page.xlsx"), "--files-from", path("list.txt"), "-", path("table.csv")},
                             (path("table.csv") + "\n" + path("missing")).toUtf8());
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 6);
  QStringList names;
  for (const auto& l : lines) names << Parse(l)["Filename"].toString();
  // Traced: page.xlsx (argument), then table.csv and page.xlsx (list), then table.csv and missing
  // (stdin), then table.csv (argument) gives 6 rows.
  EXPECT_EQ(names, QStringList({path("page.xlsx"), path("table.csv"), path("page.xlsx"), path("table.csv"),
                                path("missing"), path("table.csv")}));
  // The missing file alone sets the exit status to 1.
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(CliTest, NamesAreEscapedAndKeptAsValidUtf8) {
  struct Case {
    QByteArray name;  // bytes of the file name
    QString decoded;  // what a JSON reader must get back
    bool viaList;     // arguments must be valid text; a list passes any bytes but no line feed
  };
  const Case cases[] = {
      {"quote\"back\\slash.csv", QStringLiteral("quote\"back\\slash.csv"), false},
      {"tab\tnl\ncr\rdel\x7f bell\x07.csv", QStringLiteral("tab\tnl\ncr\rdel\x7f bell\x07.csv"), false},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x8a.csv", QStringLiteral(u"café € 📊.csv"), false},
      // Lone byte, overlong form, surrogate, truncated sequence: each maximal run -> U+FFFD.
      {"a\xff"
       "b\xc0\xaf"
       "c\xed\xa0\x80"
       "d\xe2\x82.csv",
       QStringLiteral(u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFD.csv"), true},
      {"e\xf4\x90\x80\x80"
       "f\xf0\x9f\x93.csv",
       QStringLiteral(u"e\uFFFD\uFFFD\uFFFD\uFFFDf\uFFFD.csv"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // The path is built from bytes and opened with fopen, so invalid UTF-8 reaches the file system
    // unchanged.
    const QByteArray full = QFile::encodeName(dir.path()) + "/" + c.name;
    FILE* f = std::fopen(full.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x,y\n", f);
    std::fclose(f);
    // Given by a relative name, so that only the name's own bytes are in the output.
    const CliResult r = c.viaList ? RunCli({"-"}, c.name + "\n", dir.path())
                                  : RunCli({QString::fromUtf8(c.name)}, {}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(Parse(lines[0])["Filename"].toString(), c.decoded);
    // No byte below 0x20 may appear raw, so tabs, newlines and other control bytes must be
    // escaped; bytes from 0x80 up pass this check.
    for (char ch : lines[0]) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << "raw control byte";
    // fromUtf8 replaces bad sequences, so the round trip gives back the same bytes only when the
    // line is valid UTF-8.
    EXPECT_TRUE(QString::fromUtf8(lines[0]).toUtf8() == lines[0]) << "not valid UTF-8";
  }
}

/// Every fixture workbook: the line holds what the engine reads, dates as ISO 8601 UTC.
TEST_F(CliTest, FixturesAgreeWithTheEngine) {
  QStringList files;
  // Every fixture folder, each committed with files in it: a folder that vanishes fails here.
  for (const char* sub : {"ooxml", "cfb", "ods", "xmlss", "web", "oldbiff", "text", "custom"}) {
    QDir d(QStringLiteral(TESSARINE_TEST_DATA) + QLatin1Char('/') + QLatin1String(sub));
    // Only regular entries are taken, sorted by name, so subfolders are not passed on.
    const QStringList names = d.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "no fixtures in " << d.path().toStdString();
    for (const QString& name : names) files << d.filePath(name);
  }
  // All fixtures go in one run; rows come in argument order, so lines[i] belongs to files[i].
  const CliResult r = RunCli(files);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), files.size());
  bool anyFailed = false;
  for (int i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].toStdString());
    const QJsonObject o = Parse(lines[i]);
    // The engine is given the same path bytes that the program received.
    const tess::workbook::ReadResult e =
        tess::workbook::ReadWorkbook(QFile::encodeName(files[i]).toStdString());
    EXPECT_EQ(o["Filename"].toString(), files[i]);
    if (!e.ok()) {
      anyFailed = true;
      // A failed read must show the engine's exact error text.
      EXPECT_EQ(o["Error"].toString(), QString::fromStdString(e.error));
      continue;
    }
    EXPECT_FALSE(o.contains("Error"));
    EXPECT_EQ(o["Sheets"].toString(), QString::number(e.info->worksheetCount));
    using tess::workbook::Property;
    const std::pair<const char*, Property> columns[] = {
        {"Title", Property::Title},
        {"Last Saved By", Property::LastAuthor},
        {"Created", Property::CreationDate},
        {"Modified", Property::LastSaveTime},
        {"Accessed", Property::LastSaveTime},
        {"Printed", Property::LastPrintDate},
        {"Total Editing Time", Property::TotalEditingTime},
        {"Hyperlink Base", Property::HyperlinkBase},
    };
    for (const auto& [key, property] : columns) {
      // Whichever alternative the value holds sets expected; any other alternative leaves it
      // empty. For example, unixSeconds 0 becomes "1970-01-01T00:00:00Z".
      const auto& v = e.info->get(property);
      QString expected;
      if (const auto* s = std::get_if<std::string>(&v)) expected = QString::fromStdString(*s);
      if (const auto* n = std::get_if<std::int64_t>(&v)) expected = QString::number(*n);
      if (const auto* d = std::get_if<tess::workbook::UtcDateTime>(&v))
        expected = QDateTime::fromSecsSinceEpoch(d->unixSeconds, QTimeZone::utc())
                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
      EXPECT_EQ(o[key].toString(), expected) << key;
    }
  }
  // The exit status is 1 exactly when some fixture failed to read in the engine.
  EXPECT_EQ(r.exitCode, anyFailed ? 1 : 0);
}

}  // namespace
