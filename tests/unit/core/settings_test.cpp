// The user's settings store on its INI file: values are exact texts, the file stays in the
// format other programs read with QSettings, and a write that fails leaves no trace.
#include "base/settings.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "unit/core/filelist_tree.h"

using namespace tess;
using ::testing::HasSubstr;

namespace {

/// The user's settings folder, moved to a temporary folder for one test.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    path_ = dir_.path() + QStringLiteral("/Quillmere/Tessarine.ini");
    store_ = CreateUserSettingsStore();
  }

  void setContent(const QByteArray& bytes) {
    QDir().mkpath(dir_.path() + QStringLiteral("/Quillmere"));
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray content() const {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  /// What another program reading the file with QSettings sees under the section. A copy
  /// under a fresh name, so that no cached reading of an earlier state can answer.
  QVariant seenByQSettings(const QString& key) {
    const QString copy = dir_.path() + QStringLiteral("/copy%1.ini").arg(++copies_);
    EXPECT_TRUE(QFile::copy(path_, copy));
    QSettings s(copy, QSettings::IniFormat);
    return s.value(QStringLiteral("Tessarine/") + key);
  }
  /// The file as QSettings writes the values, moved into place.
  void writtenByQSettings(const QList<std::pair<QString, QString>>& values) {
    const QString other = dir_.path() + QStringLiteral("/written%1.ini").arg(++copies_);
    {
      QSettings s(other, QSettings::IniFormat);
      s.beginGroup(QStringLiteral("Tessarine"));
      for (const auto& [key, value] : values) s.setValue(key, value);
      s.endGroup();
      s.sync();
      ASSERT_EQ(s.status(), QSettings::NoError);
    }
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    setContent(f.readAll());
  }

  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<SettingsStore> store_;
  int copies_ = 0;
};

/// Texts that the INI format has to quote or escape.
QStringList AwkwardTexts() {
  QString allCodes;  // what an encoded "Snapshot" holds: characters 1 to 255
  for (char16_t c = 1; c <= 255; ++c) allCodes += QChar(c);
  return {QStringLiteral("1,0"),
          QStringLiteral("1, 0"),
          QStringLiteral("a,b,c"),
          QStringLiteral(" lead"),
          QStringLiteral("trail "),
          QStringLiteral("x;y=z"),
          QStringLiteral("\"quoted\" \\ back"),
          QStringLiteral("@home"),
          QStringLiteral("@@twice"),
          QStringLiteral("@String(x)"),
          QString::fromUtf8("\x01"
                            "1f"),  // a control character followed by hex digits
          QString::fromUtf8("tab\tline\ncr\r"),
          QString::fromUtf8("Ärger 東京 🙂"),
          QString(),
          allCodes};
}

TEST_F(SettingsFile, TextsReadBackExactlyAndOtherProgramsReadTheSame) {
  const QStringList texts = AwkwardTexts();
  for (int i = 0; i < texts.size(); ++i) {
    const QString key = QStringLiteral("Column%1").arg(i + 1);
    store_->write(key, texts[i]);
    EXPECT_EQ(store_->read(key, QStringLiteral("default")), texts[i]) << i;
    const QVariant other = seenByQSettings(key);
    EXPECT_EQ(other.typeId(), QMetaType::QString) << i;
    EXPECT_EQ(other.toString(), texts[i]) << i;
  }
  // Every earlier key still holds its own text after the later writes.
  for (int i = 0; i < texts.size(); ++i)
    EXPECT_EQ(store_->read(QStringLiteral("Column%1").arg(i + 1), QString()), texts[i]) << i;
  EXPECT_EQ(store_->read(QStringLiteral("Extension"), QStringLiteral("xl*")), QStringLiteral("xl*"));
}

TEST_F(SettingsFile, FilesWrittenByQSettingsReadAsTheirTexts) {
  const QStringList texts = AwkwardTexts();
  QList<std::pair<QString, QString>> values;
  for (int i = 0; i < texts.size(); ++i) values.append({QStringLiteral("Column%1").arg(i + 1), texts[i]});
  writtenByQSettings(values);
  for (int i = 0; i < texts.size(); ++i)
    EXPECT_EQ(store_->read(QStringLiteral("Column%1").arg(i + 1), QStringLiteral("default")), texts[i]) << i;
}

TEST_F(SettingsFile, HandEditedValuesAreReadAsTheyStandAndKeptByLaterWrites) {
  const QByteArray edited =
      "; edited by hand\n"
      "[Tessarine]\n"
      "Column3=1,0\n"
      "Column4 = 1, 0  \n"
      "Column5=\"1,0\"\n"
      "Column6=\n"
      "Extension=xl* ; the old pattern\n"
      "\n"
      "[Other]\n"
      "Column3=9\n";
  setContent(edited);
  EXPECT_EQ(store_->read(QStringLiteral("Column3"), QString()), QStringLiteral("1,0"));
  EXPECT_EQ(store_->read(QStringLiteral("Column4"), QString()), QStringLiteral("1, 0"));
  EXPECT_EQ(store_->read(QStringLiteral("Column5"), QString()), QStringLiteral("1,0"));
  EXPECT_EQ(store_->read(QStringLiteral("Column6"), QStringLiteral("1")), QString());  // empty, not missing
  EXPECT_EQ(store_->read(QStringLiteral("Column7"), QStringLiteral("1")), QStringLiteral("1"));
  EXPECT_EQ(store_->read(QStringLiteral("Extension"), QString()), QStringLiteral("xl*"));

  // A write changes its own line or adds one to the section; every other byte stays.
  store_->write(QStringLiteral("Column7"), QStringLiteral("0"));
  store_->write(QStringLiteral("Column5"), QStringLiteral("1"));
  const QByteArray expected =
      "; edited by hand\n"
      "[Tessarine]\n"
      "Column3=1,0\n"
      "Column4 = 1, 0  \n"
      "Column5=1\n"
      "Column6=\n"
      "Extension=xl* ; the old pattern\n"
      "Column7=0\n"
      "\n"
      "[Other]\n"
      "Column3=9\n";
  EXPECT_EQ(content(), expected);
  EXPECT_EQ(store_->read(QStringLiteral("Column3"), QString()), QStringLiteral("1,0"));
  EXPECT_EQ(seenByQSettings(QStringLiteral("Column7")).toString(), QStringLiteral("0"));
  EXPECT_EQ(seenByQSettings(QStringLiteral("Extension")).toString(), QStringLiteral("xl*"));
}

TEST_F(SettingsFile, UnusualFilesReadAsQSettingsReadsThem) {
  // Without commas outside quotes the texts are the ones QSettings gives.
  const QByteArray files[] = {
      "\xef\xbb\xbf[Tessarine]\r\nColumn1=0\r\n",          // byte-order mark, CR LF
      "[Tessarine]\nColumn1=a\\",                          // a backslash at the very end
      "[Tessarine]\nColumn1=\"open",                       // a quote never closed
      "[Tessarine]\nColumn1=\"two\nlines\"\n",             // a quoted line break
      "[Tessarine]\nColumn1=con\\\ntinued\n",              // a line continued
      "[General]\nTessarine\\Column1=7\n",                 // not in its section: missing
      "[Tessarine\nColumn1=1\n",                           // a section without its bracket
      "[Tessarine]\nColumn1=1\n[Tessarine]\nColumn1=2\n",  // the later one counts
      "; only a comment\n[Tessarine]\n;Column1=1\n",       // commented out: missing
      "[Tessarine]\nColumn1 = \\x41\\101\\t\\q \" x \"  ; note\n",
  };
  for (const QByteArray& file : files) {
    setContent(file);
    const QVariant theirs = seenByQSettings(QStringLiteral("Column1"));
    EXPECT_EQ(store_->read(QStringLiteral("Column1"), QStringLiteral("missing")),
              theirs.isValid() ? theirs.toString() : QStringLiteral("missing"))
        << file.toStdString();
  }
  // A write keeps the file's line ends and its byte-order mark.
  setContent("\xef\xbb\xbf[Tessarine]\r\nColumn1=0\r\n");
  store_->write(QStringLiteral("Column2"), QStringLiteral("1"));
  EXPECT_EQ(content(), QByteArray("\xef\xbb\xbf[Tessarine]\r\nColumn1=0\r\nColumn2=1\r\n"));
}

TEST_F(SettingsFile, AFirstWriteMakesTheFileQSettingsWould) {
  store_->write(QStringLiteral("Column1"), QStringLiteral("0"));
  store_->write(QStringLiteral("LastFolder"), QStringLiteral("/data/a,b"));
  EXPECT_EQ(content(), QByteArray("[Tessarine]\nColumn1=0\nLastFolder=\"/data/a,b\"\n"));
  // A file without the section gets it after what is there.
  setContent("[General]\nx=1");
  store_->write(QStringLiteral("Snapshot"), QStringLiteral("s"));
  EXPECT_EQ(content(), QByteArray("[General]\nx=1\n\n[Tessarine]\nSnapshot=s\n"));
  EXPECT_EQ(seenByQSettings(QStringLiteral("Snapshot")).toString(), QStringLiteral("s"));
}

/// The scenario of a settings file the user may not write (left owned by root after a start
/// with sudo): the failed write is reported, later reads give what the file holds, and once
/// the file is writable again a write stores its own key only. Returns what went wrong.
QString ReadOnlyFileScenario(SettingsStore& store, const QString& path) {
  QStringList wrong;
  const auto expect = [&](bool ok, const QString& what) {
    if (!ok) wrong << what;
  };
  if (::chmod(QFile::encodeName(path).constData(), 0444) != 0) return QStringLiteral("chmod failed");
  expect(store.read(QStringLiteral("Column3"), QString()) == QLatin1String("1"),
         QStringLiteral("first read"));
  QString failure;
  try {
    store.write(QStringLiteral("Column3"), QStringLiteral("0"));
  } catch (const Failure& f) {
    failure = f.description();
  }
  expect(failure.contains(QLatin1String("Permission denied")), QStringLiteral("write failure: ") + failure);
  for (int n = 1; n <= 18; ++n) {
    const QString key = QStringLiteral("Column%1").arg(n);
    try {
      const QString v = store.read(key, QStringLiteral("1"));
      expect(v == (n == 3 ? QLatin1String("1") : QLatin1String("0")), key + QStringLiteral(" reads ") + v);
    } catch (const Failure& f) {
      wrong << key + QStringLiteral(" read failed: ") + f.description();
    }
  }
  ::chmod(QFile::encodeName(path).constData(), 0644);
  try {
    store.write(QStringLiteral("Column5"), QStringLiteral("1"));
  } catch (const Failure& f) {
    wrong << QStringLiteral("second write failed: ") + f.description();
  }
  QFile::copy(path, path + QStringLiteral(".copy"));
  QSettings copy(path + QStringLiteral(".copy"), QSettings::IniFormat);
  expect(copy.value(QStringLiteral("Tessarine/Column3")).toString() == QLatin1String("1"),
         QStringLiteral("the failed value was stored later"));
  expect(copy.value(QStringLiteral("Tessarine/Column5")).toString() == QLatin1String("1"),
         QStringLiteral("the second write is missing"));
  return wrong.join(QStringLiteral("; "));
}

TEST_F(SettingsFile, AFailedWriteToAReadOnlyFileLeavesNoTrace) {
  QByteArray ini = "[Tessarine]\n";
  for (int n = 1; n <= 18; ++n) ini += "Column" + QByteArray::number(n) + (n == 3 ? "=1\n" : "=0\n");
  setContent(ini);
  if (::geteuid() != 0) {
    const QString wrong = ReadOnlyFileScenario(*store_, path_);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
    return;
  }
  // Permissions do not hold for root: the scenario runs in a child process as "nobody".
  const uid_t nobody = 65534;
  for (const QString& p : {dir_.path(), dir_.path() + QStringLiteral("/Quillmere"), path_})
    ASSERT_EQ(::chown(QFile::encodeName(p).constData(), nobody, nobody), 0);
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
          std::fputs("cannot become nobody\n", stderr);
          std::_Exit(2);
        }
        const QString wrong = ReadOnlyFileScenario(*store_, path_);
        std::fputs(wrong.toLocal8Bit().constData(), stderr);
        std::_Exit(wrong.isEmpty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

/// Limits the size of files this process may write, for the scope; writes past it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST_F(SettingsFile, AWriteThatFailsHalfWayLeavesTheFileAsItWas) {
  // A file larger than the limit set below, so that rewriting it fails part way (as on a
  // full disk); this holds for every user, root included.
  const QByteArray ini = "[Tessarine]\nColumn3=1\nSnapshot=" + QByteArray(4000, 'x') + "\n";
  setContent(ini);
  QString failure;
  {
    FileSizeLimit limit(2000);
    try {
      store_->write(QStringLiteral("Column3"), QStringLiteral("0"));
    } catch (const Failure& f) {
      failure = f.description();
    }
  }
  EXPECT_THAT(failure.toStdString(), HasSubstr("Tessarine.ini"));
  EXPECT_EQ(content(), ini);
  EXPECT_EQ(QDir(dir_.path() + QStringLiteral("/Quillmere")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("Tessarine.ini")});
  EXPECT_NO_THROW(EXPECT_EQ(store_->read(QStringLiteral("Column3"), QString()), QStringLiteral("1")));
  EXPECT_NO_THROW(store_->write(QStringLiteral("Column5"), QStringLiteral("1")));
  EXPECT_EQ(seenByQSettings(QStringLiteral("Column3")).toString(), QStringLiteral("1"));
  EXPECT_EQ(seenByQSettings(QStringLiteral("Column5")).toString(), QStringLiteral("1"));
}

TEST_F(SettingsFile, UnreadableFilesAreFailuresAndMissingOnesGiveTheDefault) {
  EXPECT_EQ(store_->read(QStringLiteral("Column1"), QStringLiteral("1")), QStringLiteral("1"));
  // A folder where the file should be cannot be read or written, by any user.
  QDir().mkpath(path_);
  EXPECT_THROW(store_->read(QStringLiteral("Column1"), QStringLiteral("1")), Failure);
  EXPECT_THROW(store_->write(QStringLiteral("Column1"), QStringLiteral("0")), Failure);
  QDir().rmdir(path_);
  EXPECT_EQ(store_->read(QStringLiteral("Column1"), QStringLiteral("1")), QStringLiteral("1"));
}

}  // namespace
