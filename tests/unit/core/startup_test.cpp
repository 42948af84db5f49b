// The main window's start-up sequence against a fake window, a temporary program folder and
// the in-memory store.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/error_report.h"
#include "fakes/fake_platform.h"

using namespace tess;

namespace {

// Logs each window call as a word followed by its argument, so a test can compare the exact order
// of the start-up steps. Setting failAt makes the first entry that starts with it throw a Failure,
// so a test can fail one step at a time.
class FakeStartupWindow : public StartupWindow {
 public:
  QStringList log;
  QString failAt;  // the log entry (its first word) that throws

  void useButtonFaceBackground() override { record(QStringLiteral("background")); }
  void setCaption(const QString& caption) override { record(QStringLiteral("caption ") + caption); }
  void setProgramIcon() override { record(QStringLiteral("icon")); }
  void loadHandCursor(const QString& path) override { record(QStringLiteral("cursor ") + path); }
  void addFileListColumn(const QString& header) override { record(QStringLiteral("column ") + header); }
  void setFileListColumnWidth(int twips) override { record(QStringLiteral("width %1").arg(twips)); }

 private:
  // The entry is logged before the throw check, so a failing step still shows in the log. For
  // example, failAt "width" matches "width 7000", so setFileListColumnWidth throws.
  void record(const QString& entry) {
    log << entry;
    if (!failAt.isEmpty() && entry.startsWith(failAt)) throw Failure(QStringLiteral("Invalid picture"));
  }
};

// Makes any missing parent folders, then creates an empty file. Because this helper returns void,
// a failed ASSERT_TRUE leaves only Touch and the calling test keeps running.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Members are initialised in declaration order, so folder exists before p is built from its path.
// The constructor clears applicationTitle so the tests can see Form1_Load set it. Both replaced
// steps write into the window's log, which shows where they run among the window calls.
struct StartupTest : ::testing::Test {
  fakes::FakePlatform fake;
  QTemporaryDir folder;
  Platform p = fake.platform(folder.path());
  FakeStartupWindow window;
  // Counts the calls to the replaced saveSampleSnapshot.
  int snapshots = 0;
  StartupSteps steps;

  StartupTest() {
    p.applicationTitle.clear();
    steps.saveSampleSnapshot = [this](const Platform&) {
      ++snapshots;
      window.log << QStringLiteral("snapshot");
    };
    steps.isInstalled = [this](const Platform&) {
      window.log << QStringLiteral("check");
      return true;
    };
  }
};

// Snapshot is already stored and there is no skin or cursor file, so the background and cursor
// entries are absent, and no message or settings write happens.
TEST_F(StartupTest, BareProgramFolderStartsPlainWithoutMessages) {
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  EXPECT_TRUE(Form1_Load(p, window, nullptr, steps));
  EXPECT_EQ(window.log, QStringList({QStringLiteral("caption Tessarine"), QStringLiteral("icon"),
                                     QStringLiteral("column Excel File(s)"), QStringLiteral("width 7000"),
                                     QStringLiteral("check")}));
  EXPECT_EQ(p.applicationTitle, QStringLiteral("Tessarine"));
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_TRUE(fake.settings.writes.empty());
}

// With both files present, "background" comes before the caption, and the cursor is loaded from
// its full path inside the program folder.
TEST_F(StartupTest, SkinFileAndHandCursorBesideTheProgramAreUsedInOrder) {
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  Touch(folder.filePath(QStringLiteral("x/o.cjs")));
  Touch(folder.filePath(QStringLiteral("HAND-M.CUR")));
  EXPECT_TRUE(Form1_Load(p, window, nullptr, steps));
  EXPECT_EQ(
      window.log,
      QStringList({QStringLiteral("background"), QStringLiteral("caption Tessarine"), QStringLiteral("icon"),
                   QStringLiteral("cursor ") + folder.filePath(QStringLiteral("HAND-M.CUR")),
                   QStringLiteral("column Excel File(s)"), QStringLiteral("width 7000"),
                   QStringLiteral("check")}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(StartupTest, OnlyARegularFileIsTakenForTheHandCursor) {
  // A pipe would keep the loader waiting for a writer; a folder cannot be a picture.
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  const QString cursor = folder.filePath(QStringLiteral("HAND-M.CUR"));
  // A FIFO, and later a folder, at the cursor path: neither may produce a "cursor" entry or a
  // message. The return values of Form1_Load are not checked here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(cursor).constData(), 0644), 0);
  Form1_Load(p, window, nullptr, steps);
  QFile::remove(cursor);
  QDir().mkpath(cursor);
  Form1_Load(p, window, nullptr, steps);
  for (const QString& entry : window.log)
    EXPECT_FALSE(entry.startsWith(QStringLiteral("cursor"))) << entry.toStdString();
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(StartupTest, AFolderNamedLikeTheSkinFileIsNoSkin) {
  QDir().mkpath(folder.filePath(QStringLiteral("x/o.cjs")));
  Form1_Load(p, window, nullptr, steps);
  EXPECT_FALSE(window.log.contains(QStringLiteral("background")));
}

TEST_F(StartupTest, FailuresAreReportedAtTheirLinesAndStartUpGoesOn) {
  struct Case {
    const char* failAt;
    int line;
    const char* nextEntry;  // still runs after the report
  } cases[] = {
      {"background", 100, "caption"}, {"caption", 104, "icon"},
      {"icon", 104, "column"},  // a statement without a number of its own
      {"cursor", 108, "column"},      {"column", 130, "width"},
      {"width", 132, "check"},
  };
  Touch(folder.filePath(QStringLiteral("x/o.cjs")));
  Touch(folder.filePath(QStringLiteral("HAND-M.CUR")));
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  // The log, failAt and messages are reset on each pass, while the stored Snapshot value stays.
  for (const Case& c : cases) {
    window.log.clear();
    window.failAt = QString::fromUtf8(c.failAt);
    fake.dialogs.messages.clear();
    EXPECT_TRUE(Form1_Load(p, window, nullptr, steps)) << c.failAt;
    EXPECT_EQ(fake.dialogs.reports(),
              QStringList(ErrorReportText(QStringLiteral("Invalid picture"), location::kForm1Load, c.line)))
        << c.failAt;
    bool found = false;
    for (const QString& e : window.log) found = found || e.startsWith(QString::fromUtf8(c.nextEntry));
    EXPECT_TRUE(found) << c.failAt;
    EXPECT_EQ(window.log.last(), QStringLiteral("check")) << c.failAt;
  }
}

TEST_F(StartupTest, SnapshotIsRecordedWhenItReadsEmptyOrCannotBeRead) {
  struct Case {
    const char* label;
    std::optional<QString> stored;
    bool failRead;
    bool recorded;
  } cases[] = {
      {"missing", std::nullopt, false, true},
      {"stored empty", QString(""), false, true},
      {"holds a list", QStringLiteral("C:\x01x.xlsx"), false, false},
      {"holds False", QStringLiteral("False"), false, false},
      {"unreadable", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    fake.settings.values.clear();
    fake.dialogs.messages.clear();
    window.log.clear();
    snapshots = 0;
    if (c.stored) fake.settings.values[QStringLiteral("Snapshot")] = *c.stored;
    fake.settings.failReadKeys = c.failRead ? QStringList(QStringLiteral("Snapshot")) : QStringList();
    Form1_Load(p, window, nullptr, steps);
    EXPECT_EQ(snapshots, c.recorded ? 1 : 0) << c.label;
    // An index one below that of the column entry means the snapshot ran directly before the file
    // list's column was added.
    if (c.recorded) {  // recorded between the cursor step and the file list's column
      EXPECT_EQ(window.log.indexOf(QStringLiteral("snapshot")) + 1,
                window.log.indexOf(QStringLiteral("column Excel File(s)")))
          << c.label;
    }
    const QStringList expectedReports =
        c.failRead ? QStringList(ErrorReportText(QStringLiteral("Settings store unreadable"),
                                                 location::kForm1Load, 112))
                   : QStringList();
    EXPECT_EQ(fake.dialogs.reports(), expectedReports) << c.label;
  }
}

TEST_F(StartupTest, ASnapshotFailureIsReportedAtLine112) {
  steps.saveSampleSnapshot = [](const Platform&) { throw Failure(QStringLiteral("Path not found")); };
  Form1_Load(p, window, nullptr, steps);
  EXPECT_EQ(fake.dialogs.reports(),
            QStringList(ErrorReportText(QStringLiteral("Path not found"), location::kForm1Load, 112)));
  EXPECT_TRUE(window.log.contains(QStringLiteral("column Excel File(s)")));
}

// When the check returns false, Form1_Load returns false, yet every window step up to the width
// has already run and the title is already set.
TEST_F(StartupTest, UnavailableSpreadsheetServiceEndsStartUpAfterTheLastStep) {
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  steps.isInstalled = [this](const Platform& platform) {
    window.log << QStringLiteral("check");
    EXPECT_EQ(platform.applicationTitle, QStringLiteral("Tessarine"));  // set before the check's message
    return false;
  };
  EXPECT_FALSE(Form1_Load(p, window, nullptr, steps));
  EXPECT_EQ(window.log.last(), QStringLiteral("check"));
  EXPECT_TRUE(window.log.contains(QStringLiteral("width 7000")));
}

// The real check runs with the factory it is given.
class CountingFactory : public SpreadsheetFactory {
 public:
  // Counts calls to create, which always throws, so the check can be tested without a spreadsheet
  // program.
  int created = 0;
  std::unique_ptr<SpreadsheetApplication> create() override {
    ++created;
    throw Failure(QStringLiteral("Cannot create object"));
  }
};

// With isInstalled null, Form1_Load runs the real check with the given factory. That check asks
// the factory exactly once, even though create throws.
TEST_F(StartupTest, WithoutAReplacementTheFactoryIsAskedOnce) {
  fake.settings.values[QStringLiteral("Snapshot")] = QStringLiteral("recorded");
  steps.isInstalled = nullptr;
  CountingFactory factory;
  Form1_Load(p, window, &factory, steps);
  EXPECT_EQ(factory.created, 1);
}

}  // namespace
