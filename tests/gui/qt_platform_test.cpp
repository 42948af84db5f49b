// The Qt side of the platform: pointer files, file-dialog filters and results, the progress
// bar's text, the window pointer, drop data and the file list's drag-reorder rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

#include "extraction/engine_spreadsheet.h"
#include "fakes/fake_platform.h"
#include "filelist/file_list.h"
#include "filelist/file_list_operations.h"
#include "platform/qt/cursor_file.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_services.h"
#include "ui/list_reorder.h"
#include "ui/list_views.h"

using namespace tess;

namespace {

// Same resources folder as the dialog test; cursor files and desktop entries are read from it.
const QString kResources = QStringLiteral(TESSARINE_TEST_DATA "/../../resources");

// An empty array stands for a file that could not be opened, which also makes a missing marker
// file compare unequal.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A one-image cursor file whose image is stored as PNG.
QByteArray PngCursor(const QImage& image, int hotX, int hotY) {
  // The PNG bytes go after a 6-byte header and a single 16-byte directory entry, so the image
  // offset is 22.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // Zero-filled, so the reserved, colour-count and unused fields stay zero. Only the fields set
  // below carry values.
  QByteArray file(22, '\0');
  auto* d = reinterpret_cast<uchar*>(file.data());
  // Type 2 marks a cursor file and count 1 means one image. Bytes 10 and 12 hold the hotspot, 14
  // the image size and 18 its offset, all little-endian.
  qToLittleEndian<quint16>(2, d + 2);
  qToLittleEndian<quint16>(1, d + 4);
  d[6] = uchar(image.width());
  d[7] = uchar(image.height());
  qToLittleEndian<quint16>(hotX, d + 10);
  qToLittleEndian<quint16>(hotY, d + 12);
  qToLittleEndian<quint32>(png.size(), d + 14);
  qToLittleEndian<quint32>(22, d + 18);
  return file + png;
}

// Parent folders are created first. A file that cannot be written aborts the whole run, since
// every later step would rest on it. Extra permissions, such as execute bits for scripts, are
// added after closing.
void WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions extra = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
  f.close();
  if (extra) f.setPermissions(f.permissions() | extra);
}

/// A desktop of its own for one test: the application and configuration databases live in a
/// temporary folder (the MIME database stays reachable), restored at the end.
class PrivateDesktop {
 public:
  // The MIME database is located before the XDG variables are replaced, because the lookup reads
  // them. Linking it into the private home keeps it reachable afterwards. Without the database,
  // xdg-mime or the link, usable() is false and the tests skip.
  PrivateDesktop() {
    const QString mimeDb = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                  QStandardPaths::LocateDirectory);
    usable_ = !mimeDb.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() &&
              QFile::link(mimeDb, home_.filePath(QStringLiteral("mime")));
    // Each variable's old value, or nullopt when it was unset, is recorded in kVars order. The
    // variable is then pointed at the private home, which serves as both data and configuration
    // folder.
    for (const char* v : kVars) {
      saved_ << (qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt);
      qputenv(v, QFile::encodeName(home_.path()));
    }
  }
  ~PrivateDesktop() {
    // Restores by index in the same order as kVars: a variable that was unset before is unset
    // again, not set to an empty value.
    for (int i = 0; i < 4; ++i) saved_[i] ? (void)qputenv(kVars[i], *saved_[i]) : (void)qunsetenv(kVars[i]);
  }
  bool usable() const { return usable_; }
  QString path(const QString& rel) const { return home_.filePath(rel); }
  /// Makes \p desktopId the default application for workbooks, running \p exec.
  void setWorkbookHandler(const QString& desktopId, const QString& exec) {
    // The desktop entry goes under applications/ and the default goes into mimeapps.list, both in
    // the private home that XDG_DATA_HOME and XDG_CONFIG_HOME now name.
    WriteFile(path(QStringLiteral("applications/") + desktopId),
              "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + exec.toUtf8() +
                  "\nMimeType=" + kXlsx + ";\n");
    WriteFile(path(QStringLiteral("mimeapps.list")),
              QByteArray("[Default Applications]\n") + kXlsx + "=" + desktopId.toUtf8() + "\n");
  }

 private:
  static constexpr const char* kVars[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                          "XDG_CONFIG_DIRS"};
  static constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  QTemporaryDir home_;
  QList<std::optional<QByteArray>> saved_;
  bool usable_ = false;
};

/// Drag data as it comes from another program: the list of files exactly as that program
/// wrote it (QMimeData::setData would parse it, losing bytes that are not UTF-8).
class PlatformDropData : public QMimeData {
 public:
  // Handed out exactly as stored, so bytes that are not valid UTF-8 reach DroppedPaths unchanged.
  QByteArray uriList;
  bool hasFormat(const QString& format) const override { return format == QLatin1String("text/uri-list"); }
  QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

 protected:
  // Only the URI list format yields data; every other format gives an empty QVariant.
  QVariant retrieveData(const QString& format, QMetaType) const override {
    return hasFormat(format) ? QVariant(uriList) : QVariant();
  }
};

// Returned on the heap, and the caller owns it; the tests hold it in a unique_ptr.
FileList* ListOf(const QStringList& texts) {
  auto* list = new FileList;
  list->appendMany(texts);
  return list;
}

}  // namespace

// Stands in for the desktop's opener of local files and records what it was asked to open.
class FileOpenRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls this by name ("open"), which is why it must be a slot.
  void open(const QUrl& url) { opened << url; }
};

class QtPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void shellReportsAFileNoApplicationHandles() {
    // With empty desktop databases no application is registered for workbooks: the shell must
    // say so instead of claiming success, so that the caller can name the file to the user.
    PrivateDesktop desktop;
    if (!desktop.usable()) QSKIP("no xdg-mime or no MIME database");
    const QString workbook = desktop.path(QStringLiteral("results.xlsx"));
    WriteFile(workbook, QByteArray("PK\x05\x06", 4));
    FileOpenRecorder opener;
    // With the recorder installed, any fallback to QDesktopServices::openUrl is recorded instead
    // of starting a real program. It is removed before the checks so a failing check cannot leave
    // it behind.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    QtShell shell;
    const bool opened = shell.open(workbook);
    const bool openedUntitled = shell.openAsUntitled(workbook);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(!opened);
    QVERIFY(!openedUntitled);
    QVERIFY(opener.opened.isEmpty());
  }

  void libreOfficeGetsTheResultsAsAnUntitledDocument() {
    PrivateDesktop desktop;
    if (!desktop.usable()) QSKIP("no xdg-mime or no MIME database");
    // A stand-in for LibreOffice that writes down how it was started.
    const QString args = desktop.path(QStringLiteral("args"));
    // The script writes to a ".part" file and renames it, so the args file appears only when
    // complete and the wait below never reads half a list.
    const QString soffice = desktop.path(QStringLiteral("bin/soffice"));
    WriteFile(soffice,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) + ".part'\nmv '" +
                  QFile::encodeName(args) + ".part' '" + QFile::encodeName(args) + "'\n",
              QFile::ExeOwner | QFile::ExeUser);
    desktop.setWorkbookHandler(QStringLiteral("libreoffice-calc.desktop"),
                               soffice + QStringLiteral(" --calc %U"));
    // The space in the name checks that the path reaches the program as one argument.
    const QString workbook = desktop.path(QStringLiteral("Tessarine-results-1 a.xlsx"));
    WriteFile(workbook, QByteArray("PK\x05\x06", 4));
    FileOpenRecorder opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    QtShell shell;
    QVERIFY(shell.openAsUntitled(workbook));
    // The program is started in the background, so the test polls for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 10000);
    // Exactly "-n" and the plain path, one per line. The entry's "--calc" and its %U are not used,
    // and the path is not turned into a URL.
    QCOMPARE(ReadAll(args), QByteArray("-n\n") + QFile::encodeName(workbook) + "\n");
    QVERIFY(opener.opened.isEmpty());

    // Another application: the file goes to the desktop's opener as before.
    QFile::remove(args);
    // For a handler that is not LibreOffice, openAsUntitled still succeeds, but the file goes to
    // the desktop's opener as a file URL. The calc script is not run, so no args file appears.
    const QString viewer = desktop.path(QStringLiteral("bin/viewer"));
    WriteFile(viewer, "#!/bin/sh\n", QFile::ExeOwner | QFile::ExeUser);
    desktop.setWorkbookHandler(QStringLiteral("viewer.desktop"), viewer + QStringLiteral(" %f"));
    QVERIFY(shell.openAsUntitled(workbook));
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(workbook)});
    QVERIFY(!QFile::exists(args));
  }

  void ownEntryIsSkippedForTheNextApplication_data() {
    // Desktop entries: "id|Exec|MimeType"; "tessarine.desktop" alone is the installed entry.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("preferred");  // the mimeapps.list default, if any
    QTest::addColumn<bool>("folder");        // the samples folder, else the exported results
    QTest::addColumn<QString>("started");    // the stand-in program that gets it; empty: none
    const QString xlsx = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const QString folder = QStringLiteral("inode/directory");
    // With only Tessarine's own entry there is no other application: nothing is started and the
    // user is told about the results file.
    QTest::newRow("Tessarine the only workbook application")
        << QStringList{QStringLiteral("tessarine.desktop")} << QString() << false << QString();
    // Even as the default, Tessarine's entry is passed over and the next application listed for
    // the type gets the file.
    QTest::newRow("Tessarine preferred, a viewer listed next")
        << QStringList{QStringLiteral("tessarine.desktop"), "viewer.desktop|viewer %U|" + xlsx}
        << QStringLiteral("tessarine.desktop") << false << QStringLiteral("viewer");
    // An entry under another id whose Exec runs tessarine counts as Tessarine's own and is skipped
    // as well.
    QTest::newRow("a copy of Tessarine's entry the only folder application")
        << QStringList{"mine.desktop|tessarine %F|" + folder} << QString() << true << QString();
    QTest::newRow("a copy of Tessarine's entry preferred for folders, a file manager next")
        << QStringList{"mine.desktop|tessarine %F|" + folder, "files.desktop|viewer %U|" + folder}
        << QStringLiteral("mine.desktop") << true << QStringLiteral("viewer");
  }
  // Each row builds a private desktop with the given entries and an optional default. It then
  // hands over either a samples folder through shell.open or an exported workbook through the
  // spreadsheet engine, and checks which program was started.
  void ownEntryIsSkippedForTheNextApplication() {
    // Through the real xdg-mime and desktop files: Tessarine never gets its own results or
    // samples folder (it would list them in a second window).
    QFETCH(QStringList, entries);
    QFETCH(QString, preferred);
    QFETCH(bool, folder);
    QFETCH(QString, started);
    PrivateDesktop desktop;
    if (!desktop.usable()) QSKIP("no xdg-mime or no MIME database");
    // Stand-ins for Tessarine and another application, first on the search path, that write
    // down how they were started.
    for (const char* program : {"tessarine", "viewer"}) {
      const QByteArray marker = QFile::encodeName(desktop.path(QStringLiteral("started-") + program));
      WriteFile(desktop.path(QStringLiteral("bin/") + program),
                "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker + ".part'\nmv '" + marker + ".part' '" +
                    marker + "'\n",
                QFile::ExeOwner | QFile::ExeUser);
    }
    const QByteArray path = qgetenv("PATH");
    // The private bin folder goes first on PATH, so "tessarine" and "viewer" in Exec lines run the
    // scripts. The guard restores PATH when the test ends.
    qputenv("PATH", QFile::encodeName(desktop.path(QStringLiteral("bin"))) + ":" + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    QVERIFY(QDir().mkpath(desktop.path(QStringLiteral("applications"))));
    // A single field names an installed entry, copied from resources. Three fields give an id, an
    // Exec line and a MIME type for a written entry.
    for (const QString& entry : entries) {
      const QStringList f = entry.split(QLatin1Char('|'));
      const QString target = desktop.path(QStringLiteral("applications/") + f[0]);
      if (f.size() == 1) {
        QVERIFY(QFile::copy(kResources + QStringLiteral("/desktop/") + f[0], target));
      } else {
        WriteFile(target, "[Desktop Entry]\nType=Application\nName=" + f[0].toUtf8() +
                              "\nExec=" + f[1].toUtf8() + "\nMimeType=" + f[2].toUtf8() + ";\n");
      }
    }
    // The cache a package's installation leaves, where the tool is there.
    QProcess::execute(QStringLiteral("update-desktop-database"),
                      {desktop.path(QStringLiteral("applications"))});
    if (!preferred.isEmpty()) {
      const QString type =
          folder ? QStringLiteral("inode/directory")
                 : QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
      WriteFile(desktop.path(QStringLiteral("mimeapps.list")),
                "[Default Applications]\n" + type.toUtf8() + "=" + preferred.toUtf8() + "\n");
    }
    FileOpenRecorder opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    QtShell shell;
    fakes::FakeDialogs dialogs;
    QString handed;
    // The trailing slash marks a folder. open() must report success only when some other
    // application took it.
    if (folder) {
      handed = desktop.path(QStringLiteral("Samples")) + QLatin1Char('/');
      QVERIFY(QDir().mkpath(handed));
      QCOMPARE(shell.open(handed), !started.isEmpty());
    } else {
      // The results path comes from the callback the factory is given. Setting the workbook
      // visible is what writes the file and hands it on, as the existence check after it shows.
      handed = desktop.path(QStringLiteral("Tessarine-results-1.xlsx"));
      const auto factory =
          CreateEngineSpreadsheetFactory(shell, dialogs, QStringLiteral("Tessarine"), [&] { return handed; });
      const auto application = factory->create();
      application->workbooksAdd().setCell(1, 1, QStringLiteral("Title"));
      application->setVisible(true);
      QVERIFY(QFile::exists(handed));
      const QStringList said = dialogs.plainMessages();
      // With no other application, exactly one message names the file and says no application
      // could open it. Otherwise nothing is said.
      if (started.isEmpty()) {
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(handed) && said[0].contains(QStringLiteral("no application could open it")),
                 qPrintable(said[0]));
      } else {
        QCOMPARE(said, QStringList());
      }
    }
    // Nothing went to the desktop's opener, which would hand it to its default: Tessarine.
    QCOMPARE(opener.opened, QList<QUrl>());
    if (!started.isEmpty()) {
      const QString marker = desktop.path(QStringLiteral("started-") + started);
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
      // The viewer's Exec uses %U, so it receives the encoded file URL on a single line.
      QCOMPARE(ReadAll(marker), QUrl::fromLocalFile(handed).toEncoded() + "\n");
    }
    // In every row the tessarine script never ran.
    QVERIFY(!QFile::exists(desktop.path(QStringLiteral("started-tessarine"))));
  }

  void handCursorHasItsHotspotAtTheFingertip() {
    const CursorImage c = ReadCursorFile(kResources + QStringLiteral("/HAND-M.CUR"));
    QCOMPARE(c.image.size(), QSize(32, 32));
    QCOMPARE(c.hotspot, QPoint(6, 0));
    // The hotspot lies on the drawn finger; the corner is see-through.
    QVERIFY(qAlpha(c.image.pixel(c.hotspot)) == 255);
    QCOMPARE(qAlpha(c.image.pixel(0, 0)), 0);
    // Loading the file builds a bitmap cursor with the hotspot read from the file.
    const QCursor cursor = LoadCursorFile(kResources + QStringLiteral("/HAND-M.CUR"));
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(6, 0));
  }

  void iconsUseTheirCentreAsHotspot() {
    const CursorImage c = ReadCursorFile(kResources + QStringLiteral("/drag.ico"));
    QCOMPARE(c.image.size(), QSize(32, 32));
    // An .ico file stores no hotspot, so the centre is used: 32 / 2 = 16 on both axes.
    QCOMPARE(c.hotspot, QPoint(16, 16));
  }

  void cursorsStoredAsPngKeepTheirHotspot() {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The hotspot written at bytes 10 and 12 comes back unchanged, and the PNG image is decoded at
    // its own size.
    const CursorImage c = ReadCursorImage(PngCursor(image, 3, 20));
    QCOMPARE(c.image.size(), QSize(24, 24));
    QCOMPARE(c.hotspot, QPoint(3, 20));
  }

  // Each row damages the hand cursor in one field. Byte 2 is the type, byte 4 the image count,
  // bytes 14 and 18 the size and offset. Bytes from 22 on are the image. A cut at 15 falls inside
  // the 16-byte entry that ends at 22.
  void damagedPointerFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = ReadAll(kResources + QStringLiteral("/HAND-M.CUR"));
    QByteArray badType = good;
    badType[2] = 3;
    QByteArray noImages = good;
    noImages[4] = 0;
    QByteArray offsetOutside = good;
    qToLittleEndian<quint32>(0xFFFFFFF0u, reinterpret_cast<uchar*>(offsetOutside.data()) + 18);
    QByteArray sizeOutside = good;
    qToLittleEndian<quint32>(0x7FFFFFFFu, reinterpret_cast<uchar*>(sizeOutside.data()) + 14);
    QByteArray garbageImage = good;
    for (qsizetype i = 22; i < garbageImage.size(); ++i) garbageImage[i] = char(0xEE);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << good.left(6);
    QTest::newRow("directory cut off") << good.left(15);
    QTest::newRow("not a cursor") << badType;
    QTest::newRow("no image") << noImages;
    QTest::newRow("offset past the end") << offsetOutside;
    QTest::newRow("size past the end") << sizeOutside;
    QTest::newRow("undecodable image") << garbageImage;
    QTest::newRow("image cut off") << good.left(60);
    QTest::newRow("a PNG file") << QByteArray("\x89PNG\r\n\x1a\n", 8);
  }
  // Only a Failure whose text starts with "Invalid picture" counts. Any other exception escapes
  // and fails the test.
  void damagedPointerFilesAreRefused() {
    QFETCH(QByteArray, bytes);
    bool refused = false;
    try {
      ReadCursorImage(bytes);
    } catch (const Failure& f) {
      refused = f.description().startsWith(QStringLiteral("Invalid picture"));
    }
    QVERIFY(refused);
  }

  // Opening a named pipe for reading waits for a writer. The thread sleeps 100 × 50 ms, then keeps
  // trying a non-blocking write-open. That open succeeds only while a reader holds the pipe, so
  // "fired" shows the loader was stuck on it.
  void aPipeIsRefusedWithoutWaitingForAWriter() {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("drag.ico"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // Should the loader wait on the pipe, a writer comes after five seconds and closes it.
    std::atomic<bool> done{false}, fired{false};
    std::thread writer([&] {
      for (int i = 0; i < 100 && !done; ++i) QThread::msleep(50);
      while (!done) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          fired = true;
          ::close(fd);
        }
        QThread::msleep(50);
      }
    });
    QString description;
    try {
      LoadCursorFile(pipe);
    } catch (const Failure& f) {
      description = f.description();
    }
    // The thread is stopped and joined before the checks, so "fired" is final when read.
    done = true;
    writer.join();
    QVERIFY(!fired);
    // The refusal must name the pipe's path.
    QVERIFY2(description.contains(pipe), qPrintable(description));
  }

  void missingPointerFileNamesThePath() {
    try {
      LoadCursorFile(QStringLiteral("/nonexistent/HAND-M.CUR"));
      QFAIL("loaded a missing file");
    } catch (const Failure& f) {
      QVERIFY(f.description().contains(QStringLiteral("/nonexistent/HAND-M.CUR")));
    }
  }

  // Description and pattern alternate, separated by "|". Semicolons between patterns become spaces
  // and spaces around them go. A description that already shows its patterns is not given them
  // twice. A description with no pattern after it is dropped, and empty input stays empty.
  void filtersBecomeQtFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one pattern") << "Text Files|*.txt"
                                 << "Text Files (*.txt)";
    QTest::newRow("several patterns") << "Excel Files|*.xls;*.xlsx; *.xlsm"
                                      << "Excel Files (*.xls *.xlsx *.xlsm)";
    QTest::newRow("several filters") << "Excel|*.xl*|All Files|*.*"
                                     << "Excel (*.xl*);;All Files (*.*)";
    QTest::newRow("patterns already shown") << "Excel Files (*.xls;*.xlsx)|*.xls;*.xlsx"
                                            << "Excel Files (*.xls *.xlsx)";
    QTest::newRow("dangling description") << "Text|*.txt|Other"
                                          << "Text (*.txt)";
    QTest::newRow("empty") << ""
                           << "";
  }
  void filtersBecomeQtFilters() {
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(QtFileFilter(filter), expected);
  }

  void openResultsTakeTheFolderAndNamesFormPerFolder() {
    const auto nul = [](const QStringList& parts) { return parts.join(QChar(0)); };
    // No selection gives an empty list, and a single file stays a full path. Several files in one
    // folder become the folder, then each name, joined by NUL characters; the root folder is "/".
    QCOMPARE(OpenFilesResults({}), QStringList());
    QCOMPARE(OpenFilesResults({QStringLiteral("/data/a b.xlsx")}),
             QStringList{QStringLiteral("/data/a b.xlsx")});
    QCOMPARE(OpenFilesResults({QStringLiteral("/data/x/a.xlsx"), QStringLiteral("/data/x/b.xls")}),
             QStringList{nul({"/data/x", "a.xlsx", "b.xls"})});
    QCOMPARE(OpenFilesResults({QStringLiteral("/a.xlsx"), QStringLiteral("/b.xlsx")}),
             QStringList{nul({"/", "a.xlsx", "b.xlsx"})});
    // Files of several folders (Recent, Search, typed paths): each run of one folder on its own.
    QCOMPARE(OpenFilesResults({"/d/b.xlsx", "/d/a.xlsx", "/elsewhere/other.xlsx", "/d/c.xlsx", "/d/e.xlsx"}),
             QStringList({nul({"/d", "b.xlsx", "a.xlsx"}), "/elsewhere/other.xlsx",
                          nul({"/d", "c.xlsx", "e.xlsx"})}));
  }

  void filesPickedFromSeveralFoldersKeepTheirOwnPaths() {
    // Names typed as the dialog takes them: two in the folder it shows, one elsewhere.
    QTemporaryDir root;
    const QString first = root.filePath(QStringLiteral("first"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    for (const QString& f : {first + QStringLiteral("/a.xlsx"), first + QStringLiteral("/b.xlsx"),
                             elsewhere + QStringLiteral("/other.xlsx")})
      WriteFile(f, "x");
    const QString cwd = QDir::currentPath();
    // The working folder is switched to "first" for the test and put back by the guard.
    QDir::setCurrent(first);
    const auto back = qScopeGuard([&] { QDir::setCurrent(cwd); });

    fakes::FakePlatform fake;
    Platform p = fake.platform();
    QtDialogs dialogs;
    p.dialogs = &dialogs;
    FileList list;
    QString typed;
    // PushButton7_Click blocks in the modal dialog, so this timer polls every 20 ms for it and
    // stops once it is found. A dialog without Qt's name field is rejected, leaving "typed" empty
    // so the check after the call fails with a message.
    QTimer typist;
    typist.setInterval(20);
    connect(&typist, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      typist.stop();
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) return dialog->reject();
      dialog->setDirectory(first);
      typed = QStringLiteral("\"b.xlsx\" \"a.xlsx\" \"") + elsewhere + QStringLiteral("/other.xlsx\"");
      edit->setText(typed);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    typist.start();
    PushButton7_Click(p, list);
    QVERIFY2(!typed.isEmpty(), "the dialog was not a Qt file dialog");
    QStringList entries = list.entries();
    // Sorted, because only which entries were added is checked, not their order.
    entries.sort();
    QCOMPARE(entries, QStringList({elsewhere + QStringLiteral("/other.xlsx"),
                                   first + QStringLiteral("/a.xlsx"), first + QStringLiteral("/b.xlsx")}));
  }

  // The dialog is read while open: its filters in order, with the Excel filter preselected. A
  // typed .ods file is then accepted and must reach the list.
  void addFilesOffersEveryReadableFamilyWithExcelSelected() {
    QTemporaryDir root;
    const QString sheet = root.filePath(QStringLiteral("budget.ods"));
    WriteFile(sheet, "x");
    fakes::FakePlatform fake;
    Platform p = fake.platform();
    QtDialogs dialogs;
    p.dialogs = &dialogs;
    FileList list;
    QStringList shown;
    QString selected;
    QTimer typist;
    typist.setInterval(20);
    connect(&typist, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      typist.stop();
      shown = dialog->nameFilters();
      selected = dialog->selectedNameFilter();
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) return dialog->reject();
      edit->setText(sheet);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    typist.start();
    PushButton7_Click(p, list);
    QCOMPARE(shown,
             QStringList({"Excel Files (*.xl*)", "OpenDocument Spreadsheets (*.ods *.fods)",
                          "XML Spreadsheets (*.xml)", "Web Pages (*.htm *.html *.mht *.mhtml)",
                          "Text (*.csv *.txt *.slk *.dif)",
                          "All Readable Files (*.xl* *.ods *.fods *.xml *.htm *.html *.mht *.mhtml *.csv "
                          "*.txt *.slk *.dif)",
                          "All Files (*)"}));
    QCOMPARE(selected, QStringLiteral("Excel Files (*.xl*)"));
    QCOMPARE(list.entries(), QStringList{sheet});
  }

  void fileDialogsLeaveNoQtProjectSettings() {
    // A session with each file dialog, each closed as the user would. main() gave the test a
    // configuration folder of its own; the program's settings stay where they were.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The program's settings path is taken before any dialog opens, to show afterwards that the
    // dialogs did not move it.
    const QString ownSettings = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                          QStringLiteral("Quillmere"), QStringLiteral("Tessarine"))
                                    .fileName();
    QtDialogs dialogs;
    int closed = 0;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
      // Every file dialog is pointed at the test's configuration folder and then cancelled, so
      // "closed" counts one per call, four in all.
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->setDirectory(config);
        ++closed;
        dialog->reject();
      }
    });
    closer.start();
    dialogs.openFiles(
        OpenFilesRequest{QStringLiteral("Add"), QStringLiteral("Excel Files|*.xl*"), true, 30000});
    dialogs.openFiles(
        OpenFilesRequest{QStringLiteral("Add"), QStringLiteral("Excel Files|*.xl*"), false, 30000});
    dialogs.saveFile(QStringLiteral("Save"), QStringLiteral("Text Files|*.txt"), true);
    dialogs.browseForFolder(QStringLiteral("Folder"), config);
    QCOMPARE(closed, 4);
    // Should the file exist, its contents become the failure message.
    QVERIFY2(!QFile::exists(config + QStringLiteral("/QtProject.conf")),
             qPrintable(QString::fromUtf8(ReadAll(config + QStringLiteral("/QtProject.conf")))));
    QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                       QStringLiteral("Tessarine"))
                 .fileName(),
             ownSettings);
    // The program's settings live inside the folder main() set up, so the absence check above
    // looks in the right place.
    QVERIFY(ownSettings.startsWith(config + QLatin1Char('/')));
  }

  // QProgressBar's format placeholders "%p" and "%v" must not be replaced, before or after values
  // change. Values are rounded and clamped to 0 to 100: 49.6 gives 50, 250 gives 100, -3 gives 0.
  void progressBarShowsItsTextLiterallyAndRoundsValues() {
    TextProgressBar bar;
    BarProgress progress(&bar);
    progress.setText(QStringLiteral("Processing: 100%p %v.xlsx"));
    QCOMPARE(bar.text(), QStringLiteral("Processing: 100%p %v.xlsx"));
    const struct {
      double in;
      int shown;
    } cases[] = {{49.6, 50}, {33.333, 33}, {100, 100}, {0, 0}, {250, 100}, {-3, 0}};
    for (const auto& c : cases) {
      progress.setValue(c.in);
      QCOMPARE(bar.value(), c.shown);
    }
    QCOMPARE(bar.text(), QStringLiteral("Processing: 100%p %v.xlsx"));
  }

  // Custom with no image set shows the arrow, yet current() still reports Custom. After a cursor
  // file is set, Custom shows it as a bitmap. Busy shows the wait cursor and Default the arrow.
  void windowPointerShowsTheShapes() {
    QWidget window;
    WindowPointer pointer(&window);
    pointer.set(Pointer::Custom);  // no custom image: the arrow
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(pointer.current(), Pointer::Custom);
    pointer.setCustomCursor(LoadCursorFile(kResources + QStringLiteral("/HAND-M.CUR")));
    pointer.set(Pointer::Custom);
    QCOMPARE(window.cursor().shape(), Qt::BitmapCursor);
    pointer.set(Pointer::Busy);
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
    QVERIFY(pointer.busy());
    pointer.set(Pointer::Default);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
  }

  void clipboardHoldsWhatWasSet() {
    QtClipboard clipboard;
    // Tabs and CR LF pairs must survive the round trip through the system clipboard. clear()
    // leaves no text.
    QVERIFY(clipboard.setText(QStringLiteral("a\tb\r\nc")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\tb\r\nc"));
    QVERIFY(clipboard.clear());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
  }

  // Only local file URLs are kept, in drop order; the https URL is skipped and "#" stays part of
  // the name. Plain text holding a path yields nothing.
  void dropDataYieldsLocalPathsInOrder() {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/b/2.xlsx")),
                   QUrl(QStringLiteral("https://x.org/a.xlsx")),
                   QUrl::fromLocalFile(QStringLiteral("/a/1 #.xls"))});
    QCOMPARE(DroppedPaths(&files), QStringList({QStringLiteral("/b/2.xlsx"), QStringLiteral("/a/1 #.xls")}));
    QMimeData text;
    text.setText(QStringLiteral("/b/2.xlsx"));
    QVERIFY(DroppedPaths(&text).isEmpty());
    // Names are taken as their bytes: valid UTF-8 is kept, anything else is named, not listed.
    // The list as another program sends it (escaped, or raw as some leave it).
    PlatformDropData raw;
    // The comment line and the http URL are skipped. %C3%A9 decodes to valid UTF-8 and is kept,
    // and %25 becomes "%". A final line ended by LF alone is also read.
    raw.uriList =
        "# a comment\r\nfile:///a/caf%C3%A9.xlsx\r\nfile:///a/caf%E9.xlsx\r\nfile:///a/raw\xe9.xls\r\n"
        "http://x.org/y.xlsx\r\nfile:///a/100%25.xlsx\n";
    QStringList untaken;
    QCOMPARE(DroppedPaths(&raw, &untaken),
             QStringList({QString::fromUtf8("/a/caf\xc3\xa9.xlsx"), QStringLiteral("/a/100%.xlsx")}));
    // The percent-escaped and the raw byte that are not UTF-8 are reported in "untaken", each with
    // the replacement character where that byte was, and are not listed.
    QCOMPARE(untaken, QStringList({QString::fromUtf8("/a/caf\xef\xbf\xbd.xlsx"),
                                   QString::fromUtf8("/a/raw\xef\xbf\xbd.xls")}));
  }

  // ---- Drag-reorder of the file list ----

  void aJumpSwapsOnlyTheTwoRows() {
    // Pressing and clicking row 1 starts a drag of "b". Moving straight onto row 4 swaps just rows
    // 1 and 4. The entry's new row is selected and followed, and y 330 lies between the scroll
    // thresholds, so no scroll.
    std::unique_ptr<FileList> list(ListOf({"a", "b", "c", "d", "e", "f"}));
    ListReorder r(*list);
    r.press();
    r.click(1);
    const ListReorder::Move m = r.move(4, 330);
    QCOMPARE(list->entries(), QStringList({"a", "e", "c", "d", "b", "f"}));
    QCOMPARE(m.select, 4);
    QCOMPARE(m.scrollTo, -1);
    QCOMPARE(r.draggedRow(), 4);
  }

  // Moving one row at a time carries "b" down step by step to row 4, and the rows it passes shift
  // up.
  void slowMovesCarryTheEntryDown() {
    std::unique_ptr<FileList> list(ListOf({"a", "b", "c", "d", "e", "f"}));
    ListReorder r(*list);
    r.press();
    r.click(1);
    for (int row : {1, 2, 3, 4}) r.move(row, 330);
    QCOMPARE(list->entries(), QStringList({"a", "c", "d", "e", "b", "f"}));
    r.release();
    QVERIFY(!r.dragging());
    QCOMPARE(r.draggedRow(), 4);  // survives the release
    // After release, moves change nothing even though draggedRow() is still 4.
    r.move(0, 330);               // button up: nothing moves
    QCOMPARE(list->entries(), QStringList({"a", "c", "d", "e", "b", "f"}));
  }

  void equalTextsAndMissingEntriesMoveNothing() {
    std::unique_ptr<FileList> list(ListOf({"a", "x", "b", "x"}));
    ListReorder r(*list);
    r.press();
    r.click(1);
    // Moving onto an entry with equal text, or onto no entry (-1), changes nothing and selects
    // nothing.
    QCOMPARE(r.move(3, 330).select, -1);   // an equal duplicate
    QCOMPARE(r.move(-1, 330).select, -1);  // no entry under the pointer
    QCOMPARE(list->entries(), QStringList({"a", "x", "b", "x"}));
    // Removing a row above the dragged entry shifts its row from 1 to 0. Removing the entry itself
    // leaves no dragged row, and moves then do nothing.
    list->removeAt(0);  // the dragged entry follows its row
    QCOMPARE(r.draggedRow(), 0);
    list->removeAt(0);  // and is gone with it
    QCOMPARE(r.draggedRow(), -1);
    QCOMPARE(r.move(1, 330).select, -1);
    // On an empty list, a press and moves yield neither a selection nor a scroll.
    list->clear();
    r.press();
    QCOMPARE(r.move(0, 330).select, -1);
    QCOMPARE(r.move(-1, 100).scrollTo, -1);
  }

  // A screen y below 305 scrolls to the row above the hit row, and 365 or more to the row below.
  // Values from 305 to 364 do not scroll. The first row cannot scroll up and the last (row 4 of
  // five) cannot scroll down.
  void scrollingFollowsTheScreenThresholds_data() {
    QTest::addColumn<int>("hitRow");
    QTest::addColumn<int>("screenY");
    QTest::addColumn<int>("scrollTo");
    QTest::newRow("above 305 scrolls up") << 2 << 304 << 1;
    QTest::newRow("305 stays") << 2 << 305 << -1;
    QTest::newRow("364 stays") << 2 << 364 << -1;
    QTest::newRow("365 scrolls down") << 2 << 365 << 3;
    QTest::newRow("first row cannot scroll up") << 0 << 10 << -1;
    QTest::newRow("last row cannot scroll down") << 4 << 900 << -1;
  }
  void scrollingFollowsTheScreenThresholds() {
    QFETCH(int, hitRow);
    QFETCH(int, screenY);
    QFETCH(int, scrollTo);
    std::unique_ptr<FileList> list(ListOf({"a", "b", "c", "d", "e"}));
    ListReorder r(*list);
    r.press();
    // The click picks a neighbour of the hit row, so the move onto hitRow is a real move; for
    // hitRow 0 the neighbour is row 1.
    r.click(hitRow == 0 ? 1 : hitRow - 1);
    QCOMPARE(r.move(hitRow, screenY).scrollTo, scrollTo);
  }
};

int main(int argc, char** argv) {
  // A home and configuration folder of the test's own, set before Qt settles where settings
  // go: what the dialogs write can be seen there, and nothing lands in the user's.
  QTemporaryDir home;
  // Set before QApplication exists, so Qt works out its settings and dialog paths from the test's
  // own folders.
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  QApplication app(argc, argv);
  QtPlatformTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "qt_platform_test.moc"
