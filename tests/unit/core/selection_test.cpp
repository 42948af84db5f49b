// The property selection dialog's load, box changes and "Close", against the in-memory store.
#include "properties/selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "base/error_report.h"
#include "fakes/fake_platform.h"

using namespace tess;

namespace {

// Settings key of box n, e.g. 3 gives "Column3".
QString Key(int n) { return QStringLiteral("Column%1").arg(n); }

class FakeSelectionDialog : public SelectionDialog {
 public:
  // Index 0 is unused, and at() throws for an index above 18.
  std::array<bool, 19> ticked{};  // [1..18]
  QStringList log;
  // When set, loadHandCursor throws after logging, as a picture that cannot be loaded would.
  bool failCursor = false;

  void useButtonFaceColours() override { log << QStringLiteral("colours"); }
  void loadHandCursor(const QString& path) override {
    log << QStringLiteral("cursor ") + path;
    if (failCursor) throw Failure(QStringLiteral("Invalid picture"));
  }
  void showTicked(int index, bool on) override {
    ticked.at(index) = on;
    log << QStringLiteral("tick %1").arg(index);
  }
  void setCaptionAndIcon(const QString& caption) override { log << QStringLiteral("caption ") + caption; }
};

struct SelectionTest : ::testing::Test {
  fakes::FakePlatform fake;
  QTemporaryDir folder;
  // The temporary folder stands as the program's folder, where Form2_Load looks for HAND-M.CUR.
  Platform p = fake.platform(folder.path());
  FakeSelectionDialog dialog;
};

TEST_F(SelectionTest, FreshStoreTicksAllAndWritesOneForEach) {
  Form2_Load(p, dialog);
  std::vector<std::pair<QString, QString>> expected;
  QStringList expectedLog{QStringLiteral("colours")};
  for (int n = 1; n <= 18; ++n) {
    EXPECT_TRUE(dialog.ticked[n]) << n;
    expected.emplace_back(Key(n), QStringLiteral("1"));
    expectedLog << QStringLiteral("tick %1").arg(n);
  }
  expectedLog << QStringLiteral("caption Tessarine");
  EXPECT_EQ(fake.settings.writes, expected);
  EXPECT_EQ(dialog.log, expectedLog);  // no hand cursor beside the program: nothing loaded
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(SelectionTest, OnlyTheExactTextOneTicks) {
  struct Case {
    const char* stored;
    bool ticked;
  } cases[] = {{"1", true},   {"0", false},    {"1.0", false}, {"abc", false},
               {" 1", false}, {"true", false}, {"", false},    {"01", false}};
  for (const Case& c : cases) {
    fake.settings.values.clear();
    fake.settings.writes.clear();
    dialog.ticked = {};
    fake.settings.values[Key(3)] = QString::fromUtf8(c.stored);
    Form2_Load(p, dialog);
    EXPECT_EQ(dialog.ticked[3], c.ticked) << c.stored;
    // A clear box writes nothing: its key keeps whatever it held.
    EXPECT_EQ(fake.settings.values[Key(3)], c.ticked ? QStringLiteral("1") : QString::fromUtf8(c.stored))
        << c.stored;
    // Every ticked box writes "1" while a clear one writes nothing, so a store holding "1" only
    // for Column3 still gets 18 writes, and any other text gets 17.
    EXPECT_EQ(fake.settings.writes.size(), c.ticked ? 18u : 17u) << c.stored;
  }
}

TEST_F(SelectionTest, UnreadableKeyIsReportedAtItsLineAndTheOthersAreStillSet) {
  fake.settings.failReadKeys = {Key(3), Key(18)};
  Form2_Load(p, dialog);
  EXPECT_EQ(
      fake.dialogs.reports(),
      QStringList({ErrorReportText(QStringLiteral("Settings store unreadable"), location::kForm2Load, 114),
                   ErrorReportText(QStringLiteral("Settings store unreadable"), location::kForm2Load, 144)}));
  for (int n = 1; n <= 18; ++n) EXPECT_EQ(dialog.ticked[n], n != 3 && n != 18) << n;
  EXPECT_EQ(fake.settings.writes.size(), 16u);
  EXPECT_TRUE(dialog.log.endsWith(QStringLiteral("caption Tessarine")));
}

TEST_F(SelectionTest, UnwritableStoreReportsEveryTickAtItsLine) {
  fake.settings.failWrite = true;
  Form2_Load(p, dialog);
  const QStringList reports = fake.dialogs.reports();
  ASSERT_EQ(reports.size(), 18);
  for (int n = 1; n <= 18; ++n) {
    // Box n is reported at 108 + 2 * n: box 1 at 110, box 18 at 144.
    EXPECT_EQ(reports[n - 1], ErrorReportText(QStringLiteral("Settings store unwritable"),
                                              location::kForm2Load, 108 + 2 * n));
    EXPECT_TRUE(dialog.ticked[n]) << n;  // the tick itself happened before the write failed
  }
  EXPECT_TRUE(dialog.log.endsWith(QStringLiteral("caption Tessarine")));
}

TEST_F(SelectionTest, TicksSurviveAReopen) {
  Form2_Load(p, dialog);
  // CheckClicked(p, box, on) stores "1" or "0" and returns true once stored; box 13 is cleared and
  // ticked again, ending at "1".
  ASSERT_TRUE(CheckClicked(p, 1, false));
  ASSERT_TRUE(CheckClicked(p, 13, false));
  ASSERT_TRUE(CheckClicked(p, 13, true));
  EXPECT_EQ(fake.settings.values[Key(1)], QStringLiteral("0"));
  EXPECT_EQ(fake.settings.values[Key(13)], QStringLiteral("1"));

  FakeSelectionDialog reopened;
  fake.settings.writes.clear();
  Form2_Load(p, reopened);
  for (int n = 1; n <= 18; ++n) EXPECT_EQ(reopened.ticked[n], n != 1) << n;
  EXPECT_EQ(fake.settings.values[Key(1)], QStringLiteral("0"));
  // On reopening, Column1 reads "0" and is not rewritten, so only the other 17 boxes write.
  EXPECT_EQ(fake.settings.writes.size(), 17u);
}

TEST_F(SelectionTest, AClickThatCannotBeStoredIsToldAndLeavesTheOtherKeys) {
  fake.settings.values[Key(2)] = QStringLiteral("1");
  fake.settings.failWrite = true;
  // A click that cannot be stored returns false and shows one plain Warning message, not an error
  // report.
  EXPECT_FALSE(CheckClicked(p, 5, false));
  fake.settings.failWrite = false;
  EXPECT_TRUE(CheckClicked(p, 6, false));
  ASSERT_EQ(fake.dialogs.plainMessages().size(), 1);
  // The message for box 5 names it as "Company" in quotes.
  EXPECT_TRUE(fake.dialogs.plainMessages()[0].contains(QStringLiteral("\"Company\"")));
  EXPECT_EQ(fake.dialogs.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(fake.dialogs.reports().isEmpty());
  // The failed write left no key at all, while key 6 was written once the store worked again and
  // key 2 kept what it held.
  EXPECT_FALSE(fake.settings.values.contains(Key(5)));
  EXPECT_EQ(fake.settings.values[Key(6)], QStringLiteral("0"));
  EXPECT_EQ(fake.settings.values[Key(2)], QStringLiteral("1"));
}

TEST_F(SelectionTest, HandCursorBesideTheProgramIsLoadedAndItsFailureReportedAt108) {
  const QString cursor = folder.filePath(QStringLiteral("HAND-M.CUR"));
  // An empty file is enough: it only has to exist beside the program for its path to be handed to
  // loadHandCursor.
  QFile f(cursor);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  dialog.failCursor = true;
  Form2_Load(p, dialog);
  // The cursor is loaded after the colours and before the first tick, and its failure does not
  // stop the ticks, as box 18 shows.
  EXPECT_EQ(dialog.log.mid(0, 3), QStringList({QStringLiteral("colours"), QStringLiteral("cursor ") + cursor,
                                               QStringLiteral("tick 1")}));
  EXPECT_EQ(fake.dialogs.reports(),
            QStringList(ErrorReportText(QStringLiteral("Invalid picture"), location::kForm2Load, 108)));
  EXPECT_TRUE(dialog.ticked[18]);
}

TEST_F(SelectionTest, APipeNamedLikeTheHandCursorIsPassedOver) {
  const QString cursor = folder.filePath(QStringLiteral("HAND-M.CUR"));
  // A named pipe exists under the cursor's name but is not loaded, and nothing is reported about
  // it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(cursor).constData(), 0644), 0);
  Form2_Load(p, dialog);
  for (const QString& entry : dialog.log)
    EXPECT_FALSE(entry.startsWith(QStringLiteral("cursor"))) << entry.toStdString();
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(SelectionTest, CloseRunsUnderItsOwnLocation) {
  int closed = 0;
  Pushbutton11_Click(p, [&] { ++closed; });
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(fake.dialogs.messages.empty());
  Pushbutton11_Click(p, [] { throw Failure(QStringLiteral("gone")); });
  EXPECT_EQ(fake.dialogs.reports(),
            QStringList(ErrorReportText(QStringLiteral("gone"), location::kForm2Close, 100)));
  EXPECT_TRUE(fake.settings.writes.empty());
}

}  // namespace
