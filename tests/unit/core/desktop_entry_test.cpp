// The desktop entry offers "Open with" for every format the workbook engine reads: the MIME
// type the desktop gives a file of each format (shared-mime-info, with the types Tessarine
// adds) is named in its MimeType key, itself or by an alias.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QString kDesktop = QStringLiteral(TESSARINE_TEST_DATA "/../../resources/desktop");

QSet<QString> DesktopEntryMimeTypes() {
  QFile f(kDesktop + QStringLiteral("/tessarine.desktop"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("MimeType=")) {
      const QStringList types = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
      return QSet<QString>(types.begin(), types.end());
    }
  return {};
}

bool Named(const QSet<QString>& listed, const QMimeType& type) {
  if (listed.contains(type.name())) return true;
  for (const QString& alias : type.aliases())
    if (listed.contains(alias)) return true;
  return false;
}

TEST(DesktopEntry, NamesTheMimeTypeOfEveryFormatTheEngineReads) {
  // The system's types and the ones Tessarine adds, compiled into one database as the package's
  // installation does (Qt 6.4 does not weigh content rules across separate databases).
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("mime/packages"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                          data.filePath(QStringLiteral("mime/packages/freedesktop.org.xml"))));
  ASSERT_TRUE(QFile::copy(kDesktop + QStringLiteral("/tessarine-mime.xml"),
                          data.filePath(QStringLiteral("mime/packages/tessarine.xml"))));
  ASSERT_EQ(
      QProcess::execute(QStringLiteral("update-mime-database"), {data.filePath(QStringLiteral("mime"))}), 0);
  qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("home")).toUtf8());
  qputenv("XDG_DATA_DIRS", data.path().toUtf8());

  const QSet<QString> listed = DesktopEntryMimeTypes();
  // Folders stay with the file manager: they are added by drag and drop or on the command line.
  EXPECT_FALSE(listed.contains(QStringLiteral("inode/directory")));

  struct Case {
    const char* name;
    QByteArray content;    // empty: the name alone decides
    const char* expected;  // the type the desktop gives it (guards against a lookup that finds nothing)
  };
  const Case cases[] = {
      {"a.xlsx", {}, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.xlsm", {}, "application/vnd.ms-excel.sheet.macroEnabled.12"},
      {"a.xltx", {}, "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
      {"a.xltm", {}, "application/vnd.ms-excel.template.macroEnabled.12"},
      {"a.xlam", {}, "application/vnd.ms-excel.addin.macroEnabled.12"},
      {"a.xlsb", {}, "application/vnd.ms-excel.sheet.binary.macroEnabled.12"},
      {"a.xls", {}, "application/vnd.ms-excel"},
      {"a.xlt", {}, "application/vnd.ms-excel"},
      {"a.xla", {}, "application/vnd.ms-excel"},
      {"a.xlw", {}, "application/vnd.ms-excel"},  // Excel 4 workbook (BIFF4)
      {"a.ods", {}, "application/vnd.oasis.opendocument.spreadsheet"},
      {"a.ots", {}, "application/vnd.oasis.opendocument.spreadsheet-template"},
      {"a.fods", {}, "application/vnd.oasis.opendocument.spreadsheet-flat-xml"},
      {"a.htm", {}, "text/html"},
      {"a.html", {}, "text/html"},
      {"a.mht", {}, "application/x-mimearchive"},
      {"a.mhtml", {}, "application/x-mimearchive"},
      {"a.csv", {}, "text/csv"},
      {"a.tsv", {}, "text/tab-separated-values"},
      {"a.txt", {}, "text/plain"},
      {"a.slk", {}, "text/spreadsheet"},
      {"a.dif", {}, "application/x-dif"},
      {"table.dif", "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\n", "application/x-dif"},
      {"report.xml",
       "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
       "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
       " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"S\"/></Workbook>\n",
       "application/x-xml-spreadsheet-2003"},
      {"report.xml",
       "<?xml version=\"1.0\"?>\n<ss:Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"/>\n",
       "application/x-xml-spreadsheet-2003"},
  };
  QMimeDatabase db;
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    // Content alone for the formats that names do not tell (.xml, or no name at all): a
    // desktop that finds a plain .xml name takes the more specific type the content gives.
    const QMimeType type = c.content.isEmpty() ? db.mimeTypeForFile(name, QMimeDatabase::MatchExtension)
                                               : db.mimeTypeForData(c.content);
    EXPECT_EQ(type.name().toStdString(), c.expected) << c.name;
    EXPECT_TRUE(Named(listed, type)) << c.name << " is " << type.name().toStdString();
  }
  // Other XML is not claimed.
  EXPECT_FALSE(Named(listed, db.mimeTypeForData(QByteArray("<?xml version=\"1.0\"?><r/>"))));
}

}  // namespace
