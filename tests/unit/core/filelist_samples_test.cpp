// The example workbooks: the encoded list under "Snapshot", the loader and its question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "base/error_report.h"
#include "base/settings.h"
#include "fakes/fake_platform.h"
#include "filelist/file_list_operations.h"
#include "filelist/samples.h"
#include "unit/core/filelist_tree.h"

using namespace tess;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using fixtures::TempTree;

// The key used in all the encode and decode tests; its letters are added to the text's bytes in
// turn, and the cases below show how.
const QString kKey = QStringLiteral("tidewick");

// An encoded text must have no character with code 0 and none above 255, so each character stands
// for one byte.
bool AllCodesFrom1To255(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() < 1 || c.unicode() > 255) return false;
  return true;
}

TEST(EncodeText, EveryByteBecomesACharacterFrom1To255AndDecodesBack) {
  QString text;
  // Adds every code point below 0x800, which covers every 1- and 2-byte UTF-8 form.
  for (char32_t c = 1; c < 0x800; ++c) text += QString::fromUcs4(&c, 1);  // 1-, 2-byte forms
  text += QString::fromUtf8("東京 Ärger – 🙂 \xef\xbf\xbf");       // 3- and 4-byte forms
  fakes::FakeEventLoop events;
  const QString encoded = EncodeText(text, kKey, events);
  // One encoded character per UTF-8 byte of the input.
  EXPECT_EQ(encoded.size(), text.toUtf8().size());
  EXPECT_TRUE(AllCodesFrom1To255(encoded));
  // The encoder yields to the event loop once per character, and the decoder does the same, so the
  // count is reset between the two.
  EXPECT_EQ(events.count, encoded.size());  // one yield per character
  events.count = 0;
  EXPECT_EQ(DecodeText(encoded, kKey, events), text);
  EXPECT_EQ(events.count, encoded.size());
}

TEST(EncodeText, SumOf256WrapsTo1) {
  fakes::FakeEventLoop events;
  // "×" is C3 97 in UTF-8. The second byte meets the key's "i" (0x69): 0x97 + 0x69 = 256 -> 1.
  // The first meets "t" (0x74): 0xC3 + 0x74 = 311 -> 56.
  const QString encoded = EncodeText(QString::fromUtf8("×"), kKey, events);
  ASSERT_EQ(encoded.size(), 2);
  EXPECT_EQ(encoded[0].unicode(), 56);
  EXPECT_EQ(encoded[1].unicode(), 1);
  // The key starts again after its eighth letter: "AAAAAAAAA" shifts the ninth like the first.
  const QString nine = EncodeText(QStringLiteral("AAAAAAAAA"), kKey, events);
  EXPECT_EQ(nine[8], nine[0]);
  EXPECT_NE(nine[1], nine[0]);
}

TEST(EncodeText, PathsSurviveTheRoundTrip) {
  fakes::FakeEventLoop events;
  for (const char* path :
       {"", "/opt/tessarine/Samples/Budget 2021.xlsx", "/home/zoë/Résumé – Q3.xlsx", "/srv/東京/報告書.xlsb",
        "/tmp/🙂|/x.xls", "~$lock.xlsx", "/a/\xc3\x97\xc3\x97\xc3\x97\xc3\x97.xlsx"}) {
    const QString text = QString::fromUtf8(path);
    const QString encoded = EncodeText(text, kKey, events);
    EXPECT_TRUE(AllCodesFrom1To255(encoded)) << path;
    EXPECT_EQ(DecodeText(encoded, kKey, events), text) << path;
  }
}

// The fixture's temporary tree acts as the program folder, so "Samples/" paths and the stored
// snapshot both refer to files under it.
class SampleFiles : public ::testing::Test {
 protected:
  TempTree program;
  fakes::FakePlatform fake;
  Platform p = fake.platform(program.root());
  FileList list;

  QString sample(const char* name) {
    return program.path(QStringLiteral("Samples/") + QString::fromUtf8(name));
  }
  QStringList samples(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << sample(n);
    return out;
  }
  void makeSamples(std::initializer_list<const char*> names) {
    for (const char* n : names) program.file(QStringLiteral("Samples/") + QString::fromUtf8(n));
  }
  // Counts the dialogs that ask the sample question and checks each one for the application title,
  // no icon and Yes/No buttons.
  int questions() const {
    int n = 0;
    for (const auto& m : fake.dialogs.messages) {
      if (m.text != kOpenSamplesQuestion) continue;
      EXPECT_EQ(m.title, p.applicationTitle);
      EXPECT_EQ(m.icon, MessageIcon::None);
      EXPECT_EQ(m.buttons, MessageButtons::YesNo);
      ++n;
    }
    return n;
  }
};

TEST_F(SampleFiles, LoadingTwiceAddsEachSampleOnceAndAsksBothTimes) {
  makeSamples({"Budget 2021.xlsx", "Überblick – 東京.xlsx", "legacy.xls"});
  // Records the current contents of the Samples folder, encoded, under the "Snapshot" setting.
  SaveSampleSnapshot(p);
  const QString stored = fake.settings.values.value(QStringLiteral("Snapshot"));
  EXPECT_TRUE(AllCodesFrom1To255(stored));
  EXPECT_FALSE(stored.contains(QStringLiteral("Samples")));  // encoded, not plain

  // Answers are used in order: No for the first load, Yes for the second, so the folder is opened
  // only once.
  fake.dialogs.answers = {MessageResult::No, MessageResult::Yes};
  PushButton9_Click(p, list);
  PushButton9_Click(p, list);
  // Each sample is added once across two loads, in this order rather than the order they were
  // created.
  EXPECT_THAT(list.entries(),
              ElementsAreArray(samples({"Budget 2021.xlsx", "legacy.xls", "Überblick – 東京.xlsx"})));
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(fake.shell.opened, QStringList{program.root() + QStringLiteral("/Samples/")});
  EXPECT_TRUE(fake.dialogs.reports().isEmpty());
}

TEST_F(SampleFiles, AlreadyListedSamplesAreSkippedExactly) {
  makeSamples({"a.xlsx", "b.xlsx"});
  SaveSampleSnapshot(p);
  list.append(sample("b.xlsx"));
  // Matching is on the exact text, so an upper-case copy of a path does not count as already
  // listed and a.xlsx is added again.
  list.append(sample("a.xlsx").toUpper());  // another text: not the same entry
  fake.dialogs.answers = {MessageResult::No};
  PushButton9_Click(p, list);
  EXPECT_THAT(list.entries(),
              ElementsAreArray({sample("b.xlsx"), sample("a.xlsx").toUpper(), sample("a.xlsx")}));
}

// The list recorded when the snapshot was saved decides what is loaded: a deleted file is left out
// silently and a file added later is not offered.
TEST_F(SampleFiles, TheRecordedListIsWhatCounts) {
  makeSamples({"a.xlsx", "b.xlsx", "c.xlsx"});
  SaveSampleSnapshot(p);
  ASSERT_TRUE(QFile::remove(sample("b.xlsx")));
  makeSamples({"new.xlsx"});  // added after the list was recorded: not offered
  PushButton9_Click(p, list);
  EXPECT_THAT(list.entries(), ElementsAreArray(samples({"a.xlsx", "c.xlsx"})));
  EXPECT_EQ(fake.dialogs.messages.size(), 1u);  // the question only, no message for the missing file
}

TEST_F(SampleFiles, NoSamplesNothingAddedQuestionStillAsked) {
  struct Case {
    const char* what;
    bool folderExists;
  } cases[] = {{"empty folder", true}, {"no folder", false}};
  for (const auto& c : cases) {
    TempTree other;
    if (c.folderExists) other.folder(QStringLiteral("Samples"));
    fakes::FakePlatform f;
    const Platform q = f.platform(other.root());
    SaveSampleSnapshot(q);
    // With no samples the stored value is empty text rather than absent, since the default "unset"
    // is not returned.
    EXPECT_EQ(f.settings.values.value(QStringLiteral("Snapshot"), QStringLiteral("unset")), QString())
        << c.what;
    f.dialogs.answers = {MessageResult::Yes};
    FileList l;
    PushButton9_Click(q, l);
    EXPECT_EQ(l.count(), 0) << c.what;
    EXPECT_EQ(f.dialogs.messages.size(), 1u) << c.what;
    // A Yes still opens the Samples folder, whether or not it exists.
    EXPECT_EQ(f.shell.opened, QStringList{other.root() + QStringLiteral("/Samples/")}) << c.what;
  }
}

// Without a recorded snapshot nothing is added, but the question is still asked.
TEST_F(SampleFiles, MissingSnapshotReadsAsFalseAndAddsNothing) {
  makeSamples({"a.xlsx"});
  fake.dialogs.answers = {MessageResult::No};
  PushButton9_Click(p, list);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(questions(), 1);
  EXPECT_TRUE(fake.shell.opened.isEmpty());
}

TEST_F(SampleFiles, FailedOpenOfTheFolderShowsNothing) {
  makeSamples({"a.xlsx"});
  SaveSampleSnapshot(p);
  // Makes the shell fail to open the folder, which must add no message beyond the question.
  fake.shell.fail = true;
  PushButton9_Click(p, list);
  EXPECT_EQ(fake.shell.opened.size(), 1);
  EXPECT_EQ(fake.dialogs.messages.size(), 1u);
}

TEST_F(SampleFiles, UnreadableSettingIsReportedAtLine100) {
  // A failed read of the snapshot is reported with its location, and the load stops before asking
  // the question.
  fake.settings.failReadKeys = {QStringLiteral("Snapshot")};
  PushButton9_Click(p, list);
  ASSERT_EQ(fake.dialogs.reports().size(), 1);
  EXPECT_TRUE(fake.dialogs.reports()[0].startsWith(QStringLiteral(
      "Settings store unreadable\r\nin Corvalis2021/08/31.Form1.PushButton9_Click at line 100\r\r")));
  EXPECT_EQ(questions(), 0);
}

TEST(SampleFilesInTheSettingsFile, NonAsciiPathsSurviveTheIniFile) {
  TempTree config;
  // Sends the real INI settings file into a temporary folder, so the stored text goes through
  // actual file writing and reading.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.root());
  TempTree program;
  // A program folder whose name needs every UTF-8 length, and sample names that put control
  // characters and hex digits next to each other in the stored text.
  const QString folder = program.folder(QString::fromUtf8("Prögrämme – 東京 🙂"));
  for (const char* n : {"Überblick.xlsx", "0123456789abcdef.xlsx", "報告書 2021.xlsb", "a b;c=d,e.xls"})
    program.file(QString::fromUtf8("Prögrämme – 東京 🙂/Samples/") + QString::fromUtf8(n));

  fakes::FakePlatform fake;
  const std::unique_ptr<SettingsStore> store = CreateUserSettingsStore();
  Platform p = fake.platform(folder);
  p.settings = store.get();
  SaveSampleSnapshot(p);
  FileList list;
  fake.dialogs.answers = {MessageResult::No};
  PushButton9_Click(p, list);
  EXPECT_THAT(fake.dialogs.reports(), IsEmpty());
  QStringList expected;
  // Listed in code-point order of the names, not the order they were created, with every path
  // found again after the store round trip.
  for (const char* n : {"0123456789abcdef.xlsx", "a b;c=d,e.xls", "Überblick.xlsx", "報告書 2021.xlsb"})
    expected << folder + QStringLiteral("/Samples/") + QString::fromUtf8(n);
  EXPECT_THAT(list.entries(), ElementsAreArray(expected));
}

}  // namespace
