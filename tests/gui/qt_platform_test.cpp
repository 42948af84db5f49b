// The Qt side of the platform: pointer files, file-dialog filters and results, the progress
// bar's text, the window pointer, drop data and the file list's drag-reorder rules.
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QDesktopServices>
#include <QMimeData>
#include <QScopeGuard>
#include <optional>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "filelist/file_list.h"
#include "platform/qt/cursor_file.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_services.h"
#include "ui/list_reorder.h"
#include "ui/list_views.h"

using namespace tess;

namespace {

const QString kResources = QStringLiteral(TESSARINE_TEST_DATA "/../../resources");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A one-image cursor file whose image is stored as PNG.
QByteArray PngCursor(const QImage& image, int hotX, int hotY) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  QByteArray file(22, '\0');
  auto* d = reinterpret_cast<uchar*>(file.data());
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
  void open(const QUrl& url) { opened << url; }
};

class QtPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void shellReportsAFileNoApplicationHandles() {
    // With empty desktop databases no application is registered for workbooks: the shell must
    // say so instead of claiming success, so that the caller can name the file to the user.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) QSKIP("xdg-mime missing");
    QTemporaryDir home;
    const QByteArray dir = home.path().toUtf8();
    // The MIME database stays reachable; the application databases are empty.
    const QString mimeDb = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                  QStandardPaths::LocateDirectory);
    if (mimeDb.isEmpty()) QSKIP("no MIME database");
    QVERIFY(QFile::link(mimeDb, home.filePath(QStringLiteral("mime"))));
    const char* vars[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    QList<std::optional<QByteArray>> saved;
    for (const char* v : vars) {
      saved << (qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt);
      qputenv(v, dir);
    }
    const auto restore = qScopeGuard([&] {
      for (int i = 0; i < 4; ++i) saved[i] ? (void)qputenv(vars[i], *saved[i]) : (void)qunsetenv(vars[i]);
    });
    const QString workbook = home.filePath(QStringLiteral("results.xlsx"));
    QFile f(workbook);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK\x05\x06", 4);
    f.close();
    FileOpenRecorder opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    QtShell shell;
    const bool opened = shell.open(workbook);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(!opened);
    QVERIFY(opener.opened.isEmpty());
  }

  void handCursorHasItsHotspotAtTheFingertip() {
    const CursorImage c = ReadCursorFile(kResources + QStringLiteral("/HAND-M.CUR"));
    QCOMPARE(c.image.size(), QSize(32, 32));
    QCOMPARE(c.hotspot, QPoint(6, 0));
    // The hotspot lies on the drawn finger; the corner is see-through.
    QVERIFY(qAlpha(c.image.pixel(c.hotspot)) == 255);
    QCOMPARE(qAlpha(c.image.pixel(0, 0)), 0);
    const QCursor cursor = LoadCursorFile(kResources + QStringLiteral("/HAND-M.CUR"));
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(6, 0));
  }

  void iconsUseTheirCentreAsHotspot() {
    const CursorImage c = ReadCursorFile(kResources + QStringLiteral("/drag.ico"));
    QCOMPARE(c.image.size(), QSize(32, 32));
    QCOMPARE(c.hotspot, QPoint(16, 16));
  }

  void cursorsStoredAsPngKeepTheirHotspot() {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const CursorImage c = ReadCursorImage(PngCursor(image, 3, 20));
    QCOMPARE(c.image.size(), QSize(24, 24));
    QCOMPARE(c.hotspot, QPoint(3, 20));
  }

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

  void missingPointerFileNamesThePath() {
    try {
      LoadCursorFile(QStringLiteral("/nonexistent/HAND-M.CUR"));
      QFAIL("loaded a missing file");
    } catch (const Failure& f) {
      QVERIFY(f.description().contains(QStringLiteral("/nonexistent/HAND-M.CUR")));
    }
  }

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

  void openResultsTakeTheFolderAndNamesForm() {
    QCOMPARE(OpenFilesResult({}), QString());
    QCOMPARE(OpenFilesResult({QStringLiteral("/data/a b.xlsx")}), QStringLiteral("/data/a b.xlsx"));
    const QString several =
        OpenFilesResult({QStringLiteral("/data/x/a.xlsx"), QStringLiteral("/data/x/b.xls")});
    QCOMPARE(several, QStringLiteral("/data/x") + QChar(0) + QStringLiteral("a.xlsx") + QChar(0) +
                          QStringLiteral("b.xls"));
    QCOMPARE(OpenFilesResult({QStringLiteral("/a.xlsx"), QStringLiteral("/b.xlsx")}),
             QStringLiteral("/") + QChar(0) + QStringLiteral("a.xlsx") + QChar(0) + QStringLiteral("b.xlsx"));
  }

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
    QVERIFY(clipboard.setText(QStringLiteral("a\tb\r\nc")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\tb\r\nc"));
    QVERIFY(clipboard.clear());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
  }

  void dropDataYieldsLocalPathsInOrder() {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/b/2.xlsx")),
                   QUrl(QStringLiteral("https://x.org/a.xlsx")),
                   QUrl::fromLocalFile(QStringLiteral("/a/1 #.xls"))});
    QCOMPARE(DroppedPaths(&files), QStringList({QStringLiteral("/b/2.xlsx"), QStringLiteral("/a/1 #.xls")}));
    QMimeData text;
    text.setText(QStringLiteral("/b/2.xlsx"));
    QVERIFY(DroppedPaths(&text).isEmpty());
  }

  // ---- Drag-reorder of the file list ----

  void aJumpSwapsOnlyTheTwoRows() {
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
    r.move(0, 330);               // button up: nothing moves
    QCOMPARE(list->entries(), QStringList({"a", "c", "d", "e", "b", "f"}));
  }

  void equalTextsAndMissingEntriesMoveNothing() {
    std::unique_ptr<FileList> list(ListOf({"a", "x", "b", "x"}));
    ListReorder r(*list);
    r.press();
    r.click(1);
    QCOMPARE(r.move(3, 330).select, -1);   // an equal duplicate
    QCOMPARE(r.move(-1, 330).select, -1);  // no entry under the pointer
    QCOMPARE(list->entries(), QStringList({"a", "x", "b", "x"}));
    list->removeAt(0);  // the dragged entry follows its row
    QCOMPARE(r.draggedRow(), 0);
    list->removeAt(0);  // and is gone with it
    QCOMPARE(r.draggedRow(), -1);
    QCOMPARE(r.move(1, 330).select, -1);
    list->clear();
    r.press();
    QCOMPARE(r.move(0, 330).select, -1);
    QCOMPARE(r.move(-1, 100).scrollTo, -1);
  }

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
    r.click(hitRow == 0 ? 1 : hitRow - 1);
    QCOMPARE(r.move(hitRow, screenY).scrollTo, scrollTo);
  }
};

QTEST_MAIN(QtPlatformTest)
#include "qt_platform_test.moc"
