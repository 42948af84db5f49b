// The main window's wiring: controls and layout, start-up on the window, buttons reaching
// their operations, the pointer rules, the lists' mouse, key and drop handling, and closing.
#include "ui/form1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/fake_platform.h"
#include "ui/form2.h"

using namespace tess;

namespace {

// TESSARINE_TEST_DATA is pasted in as a string literal, so the resources folder is two levels
// above the test data. The hand cursor, the drag icon and the program picture are all copied or
// read from there.
const QString kResources = QStringLiteral(TESSARINE_TEST_DATA "/../../resources");

// Stands in for the spreadsheet service. It counts each creation attempt and then always throws
// Failure, so any operation that needs a spreadsheet application stops at that point. The test
// sees through created_ that the operation got that far.
class CountingFactory : public SpreadsheetFactory {
 public:
  // Points at the test's own counter and does not own it; the counter must outlive the factory.
  int* created;
  explicit CountingFactory(int* counter) : created(counter) {}
  std::unique_ptr<SpreadsheetApplication> create() override {
    ++*created;
    // Throws on every call, so no SpreadsheetApplication is ever returned. Callers only ever see
    // the Failure path.
    throw Failure(QStringLiteral("Cannot create object"));
  }
};

/// True when \p icon shows the program's picture. An icon made from a resource that is not
/// linked into the program is not null, but it has no pixels.
bool ShowsTheProgramPicture(const QIcon& icon) {
  // Compared as pixmaps hold them (premultiplied), the form a round trip keeps exactly.
  const auto format = QImage::Format_ARGB32_Premultiplied;
  // If the picture cannot be read, the check returns false. Otherwise two null images could
  // compare equal and pass.
  const QImage expected = QImage(kResources + QStringLiteral("/tessarine.png")).convertToFormat(format);
  if (expected.isNull()) return false;
  // Renders the icon at the picture's own size and converts it to the same premultiplied format,
  // so the comparison is pixel for pixel.
  return icon.pixmap(expected.size()).toImage().convertToFormat(format) == expected;
}

/// Opens the writing end of a named pipe after a while, so that a reader blocked on it comes
/// back (with nothing to read) instead of hanging the test; fired() tells whether it had to.
class PipeWatchdog {
 public:
  // The path is encoded before the thread starts. The thread is started only in the constructor
  // body, after every member (thread_ is declared last) is already built.
  explicit PipeWatchdog(const QString& path) : path_(QFile::encodeName(path)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      // For the first 5 seconds the thread only waits for the destructor. If it finishes in time,
      // the pipe is never opened and fired() stays false.
      if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
      while (!done_) {
        // A nonblocking write-only open of a FIFO succeeds only while some reader has it open. So
        // a valid descriptor means a reader was blocked, and closing it at once gives that reader
        // end of file.
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          fired_ = true;
          ::close(fd);
        }
        // Retries every 50 ms. The wait releases the lock, so the destructor can set done_ between
        // tries.
        cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
      }
    });
  }
  // done_ is set under the mutex so the waiting predicate sees it. The thread is then woken and
  // joined before any member it uses is destroyed.
  ~PipeWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  QByteArray path_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Atomic because fired() reads it from the test thread without taking the mutex.
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Creates any missing parent folders, then an empty file. The open result is not checked, and the
// file closes when f goes out of scope.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
}

}  // namespace

// Each test builds one window over fake dialogs, settings, clipboard, shell and event loop. It
// then drives it with QtTest mouse, key and drop events and checks what reached the fakes and the
// window's models.
class Form1Test : public QObject {
  Q_OBJECT

  fakes::FakeDialogs dialogs_;
  fakes::FakeSettings settings_;
  fakes::FakeClipboard clipboard_;
  fakes::FakeShell shell_;
  fakes::FakeEventLoop events_;
  // A fresh temporary folder per test serves as the program folder. Replacing it in init removes
  // the previous one.
  std::unique_ptr<QTemporaryDir> folder_;
  // Held here so the helpers and slots can reach the current window; cleanup destroys it after
  // every test.
  std::unique_ptr<Form1> form_;
  // Counts calls to the start-up snapshot hook. It stays 0 when a "Snapshot" value is already
  // stored in the fake settings.
  int snapshots_ = 0;
  int created_ = 0;
  // Answer given by the isInstalled hook; start() shows the window only when it is true.
  bool installed_ = true;
  // Exit codes passed to endProgram, in call order; empty means the program never asked to end
  // itself.
  std::vector<int> ended_;

  // A window on the fakes, its program folder holding what the flags ask for (and drag.ico).
  // \p programFolder replaces the temporary folder as the program folder.
  Form1& makeForm(bool handCursor, bool skin, bool load = true, const QString& programFolder = {}) {
    // The flags decide which optional files sit beside the program. handCursor copies HAND-M.CUR
    // and skin creates an empty x/o.cjs, while drag.ico is copied every time.
    if (handCursor)
      QFile::copy(kResources + QStringLiteral("/HAND-M.CUR"),
                  folder_->filePath(QStringLiteral("HAND-M.CUR")));
    if (skin) Touch(folder_->filePath(QStringLiteral("x/o.cjs")));
    QFile::copy(kResources + QStringLiteral("/drag.ico"), folder_->filePath(QStringLiteral("drag.ico")));
    Form1Services s;
    s.platform.dialogs = &dialogs_;
    s.platform.settings = &settings_;
    s.platform.clipboard = &clipboard_;
    s.platform.shell = &shell_;
    s.platform.events = &events_;
    // An empty programFolder falls back to the temporary folder.
    s.platform.programFolder = programFolder.isEmpty() ? folder_->path() : programFolder;
    s.factory = std::make_unique<CountingFactory>(&created_);
    s.startup.saveSampleSnapshot = [this](const Platform&) { ++snapshots_; };
    s.startup.isInstalled = [this](const Platform&) { return installed_; };
    s.endProgram = [this](int code) { ended_.push_back(code); };
    form_ = std::make_unique<Form1>(std::move(s));
    // With load false, start-up is left to the test, as start() does it itself.
    if (load) form_->load();
    return *form_;
  }

  // Looks a control up by object name. A missing name aborts the whole run through qFatal instead
  // of handing back null.
  template <class T = QWidget>
  T* control(const char* name) {
    T* w = form_->findChild<T*>(QString::fromUtf8(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }

  // Centre of column 0 of the row, in viewport coordinates, which is where mouse events for the
  // row must be sent.
  QPoint rowCentre(QTreeView* view, int row) {
    return view->visualRect(view->model()->index(row, 0)).center();
  }

 private slots:
  // Runs before every test function and every data row. Assigning empty values resets each fake's
  // recorded calls and queued answers.
  void init() {
    dialogs_ = {};
    settings_ = {};
    clipboard_ = {};
    shell_ = {};
    events_ = {};
    folder_ = std::make_unique<QTemporaryDir>();
    snapshots_ = created_ = 0;
    installed_ = true;
    ended_.clear();
  }
  // Destroys the window after each test so windows and their children never carry over.
  void cleanup() { form_.reset(); }

  // One row per control, each checked on a freshly made window. Buttons use 11.25 points, while
  // both lists and the progress bar use 9.
  void controlsMatchTheLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // pixels, from the twips of the layout
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qreal>("points");
    QTest::newRow("ListView1") << "ListView1" << QRect(8, 8, 520, 121) << "" << 9.0;
    QTest::newRow("PushButton7") << "PushButton7" << QRect(8, 135, 256, 27) << "1. Add Excel File(s)"
                                 << 11.25;
    QTest::newRow("PushButton4") << "PushButton4" << QRect(272, 135, 256, 27)
                                 << "1. Add All Excel File(s) In Folder" << 11.25;
    QTest::newRow("PushButton8") << "PushButton8" << QRect(8, 169, 256, 27) << "Clear List" << 11.25;
    QTest::newRow("PushButton9") << "PushButton9" << QRect(272, 169, 256, 27) << "Load Sample/Example Files"
                                 << 11.25;
    QTest::newRow("PushButton6") << "PushButton6" << QRect(8, 203, 520, 27)
                                 << "2. Choose Excel Properties To Extract" << 11.25;
    QTest::newRow("PushButton3") << "PushButton3" << QRect(8, 237, 520, 27) << "3. Start Extracting" << 11.25;
    QTest::newRow("ListView2") << "ListView2" << QRect(8, 271, 520, 121) << "" << 9.0;
    QTest::newRow("PushButton1") << "PushButton1" << QRect(8, 398, 256, 27) << "4. Save Results As Text File"
                                 << 11.25;
    QTest::newRow("PushButton13") << "PushButton13" << QRect(272, 398, 256, 27)
                                  << "4. Save Results As Excel File" << 11.25;
    QTest::newRow("PushButton2") << "PushButton2" << QRect(8, 432, 256, 27) << "Copy Results To Clipboard"
                                 << 11.25;
    QTest::newRow("PushButton5") << "PushButton5" << QRect(272, 432, 256, 27) << "Clear Results" << 11.25;
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(8, 466, 520, 27) << "Progress Bar" << 9.0;
  }
  // All controls are expected in bold Arial.
  void controlsMatchTheLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(qreal, points);
    makeForm(false, false);
    QWidget* w = control(name.toUtf8().constData());
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->font().family(), QStringLiteral("Arial"));
    QCOMPARE(w->font().pointSizeF(), points);
    QVERIFY(w->font().bold());
    // Arial resolves to itself or to its metric-compatible stand-in.
    QVERIFY(QStringList({"Arial", "Liberation Sans"}).contains(QFontInfo(w->font()).family()));
    // The caption is compared only for buttons and the progress bar; the lists' empty captions are
    // never read.
    if (auto* b = qobject_cast<QPushButton*>(w)) QCOMPARE(b->text(), caption);
    if (auto* bar = qobject_cast<QProgressBar*>(w)) QCOMPARE(bar->text(), caption);
  }

  void windowIsFixedCentredAndNamed() {
    Form1& form = makeForm(false, false);
    // Equal minimum and maximum sizes make the window fixed at 536 by 502.
    QCOMPARE(form.size(), QSize(536, 502));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.windowTitle(), QStringLiteral("Tessarine"));
    QVERIFY(ShowsTheProgramPicture(form.windowIcon()));
    QCOMPARE(form.platform().applicationTitle, QStringLiteral("Tessarine"));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(
        control("ListView1")->toolTip(),
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to right and "
                       "out of window to reveal full names."));
    QCOMPARE(control("ListView2")->toolTip(),
             QStringLiteral("Move | line to right and out of window to reveal full names."));
    auto* list = control<QTreeView>("ListView1");
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Excel File(s)"));
    // The first list shows its header with one column of width 467.
    QCOMPARE(list->header()->sectionSize(0), 467);
    QVERIFY(!list->header()->isHidden());
    // The results list starts with no columns at all until a caller adds one.
    QCOMPARE(control<QTreeView>("ListView2")->model()->columnCount(), 0);
    form.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Centred up to the frame, whose size only the window manager knows.
    const QPoint off = form.frameGeometry().center() - form.screen()->availableGeometry().center();
    // Allows up to 8 pixels off centre on each axis and prints the offset when it fails.
    QVERIFY2(qAbs(off.x()) <= 8 && qAbs(off.y()) <= 8,
             qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
  }

  // Walks the focus chain from ListView1 around until it comes back. It keeps only the first visit
  // of each named control, so unnamed children such as viewports and scroll bars are passed over.
  void tabOrderFollowsTheLayout() {
    Form1& form = makeForm(false, false);
    const QStringList named{"ListView1",   "PushButton7", "PushButton4", "PushButton6",
                            "PushButton3", "ListView2",   "PushButton1", "PushButton13",
                            "PushButton5", "PushButton2", "PushButton8", "PushButton9"};
    QStringList order;
    QWidget* w = control("ListView1");
    do {
      if (named.contains(w->objectName()) && !order.contains(w->objectName())) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != control("ListView1"));
    QCOMPARE(order, named);
    // The progress bar is left out of the chain because it takes no focus.
    QCOMPARE(control("ProgressBar1")->focusPolicy(), Qt::NoFocus);
    // The window is kept alive by form_; the reference is only held to make the window.
    Q_UNUSED(form);
  }

  void startUpUsesTheFilesBesideTheProgram() {
    Form1& form = makeForm(true, true);
    // With x/o.cjs present, the window takes the button colour from the application palette.
    // Without it, the window stays white.
    QCOMPARE(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QVERIFY(form.pointer().hasCustomCursor());
    form.pointer().set(Pointer::Custom);
    QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
    // The custom pointer comes from HAND-M.CUR with its hot spot at (6, 0).
    QCOMPARE(form.cursor().hotSpot(), QPoint(6, 0));
    QCOMPARE(snapshots_, 1);  // nothing stored under "Snapshot" yet
    QVERIFY(dialogs_.messages.empty());
  }

  // The program folder is bin/, yet the hand cursor and drag icon are found in the sibling
  // share/tessarine folder.
  void anInstalledProgramFindsItsFilesInShare() {
    // bin/ holds only the program; the pointers lie in share/tessarine/.
    const QString share = folder_->filePath(QStringLiteral("share/tessarine"));
    QVERIFY(QDir().mkpath(share));
    QVERIFY(QDir().mkpath(folder_->filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(kResources + QStringLiteral("/HAND-M.CUR"), share + QStringLiteral("/HAND-M.CUR")));
    QVERIFY(QFile::copy(kResources + QStringLiteral("/drag.ico"), share + QStringLiteral("/drag.ico")));
    Form1& form = makeForm(false, false, true, folder_->filePath(QStringLiteral("bin")));
    QVERIFY(form.pointer().hasCustomCursor());
    QCOMPARE(form.listView1().dragPointerFile(), share + QStringLiteral("/drag.ico"));
    QVERIFY(dialogs_.messages.empty());
  }

  void startUpPathsAreAddedToTheList() {
    Form1& form = makeForm(false, false);
    const QString root = folder_->filePath(QStringLiteral("work"));
    for (const char* f : {"notes.txt", "d/a.xlsx", "d/~$a.xlsx", "d/b.csv", "d/S/c.xls"})
      Touch(root + QLatin1Char('/') + QString::fromUtf8(f));
    const QString missing = root + QStringLiteral("/gone.xlsx");
    // Paths are given as a file, a missing path, a folder and the same missing path again.
    form.addStartupPaths(
        {root + QStringLiteral("/notes.txt"), missing, root + QStringLiteral("/d"), missing});
    // The plain file given by name is kept even though it is not a workbook. From the folder only
    // a.xlsx and S/c.xls come in, searched below d/, while ~$a.xlsx and b.csv are left out.
    QCOMPARE(form.fileList().entries(),
             QStringList({root + QStringLiteral("/notes.txt"), root + QStringLiteral("/d/a.xlsx"),
                          root + QStringLiteral("/d/S/c.xls")}));
    QCOMPARE(control<QTreeView>("ListView1")->model()->rowCount(), 3);
    // The missing path is named once although it was passed twice, after a header ending in two
    // carriage returns.
    QCOMPARE(dialogs_.plainMessages(),
             QStringList{QStringLiteral("These could not be added to the file list:\r\r") + missing});
    QVERIFY(!form.operationRunning());
    // Adding start-up paths leaves no operation running and the default pointer in place.
    QCOMPARE(form.pointer().current(), Pointer::Default);
  }

  // An unreadable HAND-M.CUR produces one report that names where start-up stopped. The custom
  // pointer then falls back to the arrow.
  void aDamagedHandCursorIsReportedAndTheArrowStays() {
    QFile f(folder_->filePath(QStringLiteral("HAND-M.CUR")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a cursor");
    f.close();
    // A stored "Snapshot" value stops start-up from saving the sample snapshot, so snapshots_ must
    // stay 0.
    settings_.values[QStringLiteral("Snapshot")] = QStringLiteral("x");
    Form1& form = makeForm(false, false);
    QCOMPARE(dialogs_.reports().size(), 1);
    QVERIFY(dialogs_.reports()[0].contains(QStringLiteral("Form1.Form_Load at line 108")));
    form.pointer().set(Pointer::Custom);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(snapshots_, 0);
  }

  // The watchdog exists before start-up runs. If start-up opened the FIFO for reading it would
  // block until the watchdog's write open 5 seconds later, leaving fired() true.
  void aPipeNamedLikeTheHandCursorIsPassedOver() {
    // Reading a named pipe waits for a writer that never comes: start-up takes regular files only.
    const QString pipe = folder_->filePath(QStringLiteral("HAND-M.CUR"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    settings_.values[QStringLiteral("Snapshot")] = QStringLiteral("x");
    PipeWatchdog watchdog(pipe);
    Form1& form = makeForm(false, false);
    QVERIFY2(!watchdog.fired(), "start-up waited on the pipe");
    QVERIFY(dialogs_.messages.empty());
    // The FIFO is neither reported nor used as the custom pointer.
    QVERIFY(!form.pointer().hasCustomCursor());
  }

  void startShowsTheWindowOnlyWhenTheSpreadsheetServiceIsThere() {
    // Runs once without the service and once with it. The window is built unloaded each time and
    // destroyed before the next pass.
    for (const bool available : {false, true}) {
      installed_ = available;
      Form1& form = makeForm(false, false, false);
      QCOMPARE(form.start(), available);
      QCOMPARE(form.isVisible(), available);
      if (available) QVERIFY(QTest::qWaitForWindowExposed(&form));
      form_.reset();
    }
  }

  void buttonsRunTheirOperations_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("add files") << "PushButton7";
    QTest::newRow("add folder") << "PushButton4";
    QTest::newRow("clear list") << "PushButton8";
    QTest::newRow("samples") << "PushButton9";
    QTest::newRow("start") << "PushButton3";
    QTest::newRow("text report") << "PushButton1";
    QTest::newRow("workbook") << "PushButton13";
    QTest::newRow("clipboard") << "PushButton2";
    QTest::newRow("clear results") << "PushButton5";
  }
  // Each row clicks one button on the same setup. The list holds one file, and the results have a
  // Filename column with one ticked row. One file-open answer (b.xlsx) and one No answer are
  // queued for whichever operation asks.
  void buttonsRunTheirOperations() {
    QFETCH(QString, button);
    Form1& form = makeForm(false, false);
    form.fileList().append(QStringLiteral("/data/a.xlsx"));
    form.results().addColumn(QStringLiteral("Filename"));
    form.results().setChecked(form.results().addRow(QStringLiteral("/data/a.xlsx")), true);
    dialogs_.openResults.push_back(QStringList{QStringLiteral("/data/b.xlsx")});
    dialogs_.answers.push_back(MessageResult::No);
    form.show();
    QTest::mouseClick(control(button.toUtf8().constData()), Qt::LeftButton);

    // Each operation leaves its own trace in the fakes or the models.
    const QMap<QString, std::function<bool()>> effect{
        {"PushButton7", [&] { return form.fileList().entries().contains(QStringLiteral("/data/b.xlsx")); }},
        {"PushButton4", [&] { return dialogs_.inputPrompts.size() == 1; }},
        {"PushButton8", [&] { return form.fileList().count() == 0; }},
        {"PushButton9",
         [&] {
           // The samples button must end on a Yes/No question; the queued No answers it.
           return !dialogs_.messages.empty() && dialogs_.messages.back().buttons == MessageButtons::YesNo;
         }},
        {"PushButton3", [&] { return created_ == 1 && form.results().rows() == 1; }},
        {"PushButton1", [&] { return dialogs_.saveTitles.size() == 1; }},
        {"PushButton13", [&] { return created_ == 1; }},
        {"PushButton2", [&] { return clipboard_.text.contains(QStringLiteral("/data/a.xlsx")); }},
        {"PushButton5", [&] { return form.results().rows() == 0; }},
    };
    // The failure message names the button whose trace was missing.
    QVERIFY2(effect[button](), qPrintable(button));
    // No button reaches another button's operation.
    if (button != "PushButton7") QVERIFY(dialogs_.openRequests.empty());
    // Only Clear List may empty the file list; every other button must leave a.xlsx in it.
    if (button != "PushButton8") QCOMPARE(form.fileList().count() > 0, true);
  }

  // Clicking the button blocks in the modal dialog. The zero-delay timer fires inside that
  // dialog's loop, records the title and the state of box 1, and then closes the dialog.
  void chooseButtonOpensTheSelectionDialogModallyAndFreshEachTime() {
    Form1& form = makeForm(false, false);
    form.show();
    QStringList seen;
    for (int opening = 0; opening < 2; ++opening) {
      QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<Form2*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Each entry is the title plus 1 or 0 for box 1 being ticked.
        seen << dialog->windowTitle() + (dialog->box(1)->isChecked() ? " 1" : " 0");
        if (opening == 0) QTest::mouseClick(dialog->box(1), Qt::LeftButton);  // untick "Title"
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
      });
      QTest::mouseClick(control("PushButton6"), Qt::LeftButton);
      QVERIFY(form.findChildren<Form2*>().isEmpty());  // destroyed on close
    }
    // The second opening starts unticked, so the first opening's untick was kept. It was stored as
    // "0" under Column1.
    QCOMPARE(seen, QStringList({"Tessarine 1", "Tessarine 0"}));
    QCOMPARE(settings_.values[QStringLiteral("Column1")], QStringLiteral("0"));
    QVERIFY(dialogs_.reports().isEmpty());
  }

  // Needs the hand cursor file so that hovering a button can show the bitmap pointer.
  void pointerFollowsTheHoverRules() {
    Form1& form = makeForm(true, false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto shape = [&] { return form.cursor().shape(); };
    const QPoint background(4, 4);

    for (const char* name : {"PushButton7", "PushButton4", "PushButton8", "PushButton9", "PushButton6",
                             "PushButton3", "PushButton1", "PushButton13", "PushButton2", "PushButton5"}) {
      // Each button is entered from the window background, which shows the arrow, so every button
      // proves its own switch to the custom pointer.
      QTest::mouseMove(&form, background);
      QCOMPARE(shape(), Qt::ArrowCursor);
      QTest::mouseMove(control(name), QPoint(20, 10));
      QCOMPARE(form.pointer().current(), Pointer::Custom);
      QCOMPARE(shape(), Qt::BitmapCursor);
    }
    // Both lists' viewports switch the pointer back to the default, even straight after a button
    // set it to custom.
    QTest::mouseMove(control<QTreeView>("ListView1")->viewport(), QPoint(30, 30));
    QCOMPARE(form.pointer().current(), Pointer::Default);
    QTest::mouseMove(control("PushButton3"), QPoint(20, 10));
    QTest::mouseMove(control<QTreeView>("ListView2")->viewport(), QPoint(30, 30));
    QCOMPARE(form.pointer().current(), Pointer::Default);
    // The lists' column headers and scroll bars belong to the lists.
    form.results().addColumn(QStringLiteral("Filename"));
    // Thirty entries are enough to make the first list's vertical scroll bar visible, which is
    // checked before hovering it.
    for (int i = 0; i < 30; ++i) form.fileList().append(QStringLiteral("/data/%1.xlsx").arg(i));
    QScrollBar* bar = control<QTreeView>("ListView1")->verticalScrollBar();
    for (QWidget* part :
         {control<QTreeView>("ListView1")->header()->viewport(),
          control<QTreeView>("ListView2")->header()->viewport(), static_cast<QWidget*>(bar)}) {
      QTest::mouseMove(control("PushButton3"), QPoint(20, 10));
      QCOMPARE(form.pointer().current(), Pointer::Custom);
      QVERIFY(part->isVisible());
      QTest::mouseMove(part, QPoint(part->width() / 2, part->height() / 2));
      QCOMPARE(form.pointer().current(), Pointer::Default);
      QCOMPARE(shape(), Qt::ArrowCursor);
    }
    QTest::mouseMove(control("PushButton3"), QPoint(20, 10));
    // Moving from a button onto the progress bar keeps the custom pointer that the button set.
    QTest::mouseMove(control("ProgressBar1"), QPoint(20, 10));  // the bar has no rule of its own
    QCOMPARE(form.pointer().current(), Pointer::Custom);

    // Busy outranks every hover rule; buttons, lists and the background all show the wait cursor.
    form.pointer().set(Pointer::Busy);  // a long operation
    for (QWidget* w : {control("PushButton7"), control<QTreeView>("ListView1")->viewport(),
                       control<QTreeView>("ListView2")->viewport()}) {
      QTest::mouseMove(w, QPoint(22, 12));
      QCOMPARE(shape(), Qt::WaitCursor);
    }
    QTest::mouseMove(&form, background);
    QCOMPARE(shape(), Qt::WaitCursor);
  }

  void deleteKeyRemovesTheSelectedResultOnly() {
    Form1& form = makeForm(false, false);
    form.results().addColumn(QStringLiteral("Filename"));
    for (const char* path : {"/a.xlsx", "/b.xlsx", "/c.xlsx"}) form.results().addRow(QString::fromUtf8(path));
    form.results().setChecked(2, true);
    form.show();
    auto* view = control<QTreeView>("ListView2");
    // Delete with no current row does nothing, even while a row is ticked.
    QTest::keyClick(view, Qt::Key_Delete);  // nothing selected: nothing removed
    QCOMPARE(form.results().rows(), 3);
    view->setCurrentIndex(form.results().index(1, 0));
    // Ctrl+C copies nothing to the fake clipboard or to the real one.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);  // no copy command
    QVERIFY(clipboard_.text.isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    // Delete with Shift still removes the current row (b). The tick on c moves with it from row 2
    // to row 1.
    QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(form.results().rows(), 2);
    QCOMPARE(form.results().cell(0, 0), QStringLiteral("/a.xlsx"));
    QCOMPARE(form.results().cell(1, 0), QStringLiteral("/c.xlsx"));
    QVERIFY(form.results().checked(1));
  }

  void draggingAnEntrySwapsItWithTheRowUnderThePointer() {
    Form1& form = makeForm(false, false);
    form.fileList().appendMany({"/1.xlsx", "/2.xlsx", "/3.xlsx", "/4.xlsx"});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* view = control<QTreeView>("ListView1");
    QWidget* viewport = view->viewport();
    // Pressing on a row sets the drag pointer on the viewport itself.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(view, 0));
    QCOMPARE(viewport->cursor().shape(), Qt::BitmapCursor);  // the drag pointer from drag.ico
    // Each row the pointer enters swaps with the dragged entry. Over row 1, 1,2,3,4 becomes
    // 2,1,3,4, and over row 2 it becomes 2,3,1,4.
    QTest::mouseMove(viewport, rowCentre(view, 1));
    QTest::mouseMove(viewport, rowCentre(view, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(view, 2));
    QCOMPARE(form.fileList().entries(), QStringList({"/2.xlsx", "/3.xlsx", "/1.xlsx", "/4.xlsx"}));
    // The selection follows the dragged entry to where it ended.
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 2);
    // Release clears the viewport's own cursor so the window's pointer shows again.
    QVERIFY(!viewport->testAttribute(Qt::WA_SetCursor));  // back to the window's pointer
    QTest::mouseMove(viewport, rowCentre(view, 3));       // button up: nothing moves
    QCOMPARE(form.fileList().entries(), QStringList({"/2.xlsx", "/3.xlsx", "/1.xlsx", "/4.xlsx"}));
  }

  void doubleClickRemovesTheClickedEntry() {
    Form1& form = makeForm(false, false);
    form.fileList().appendMany({"/same.xlsx", "/same.xlsx", "/other.xlsx"});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* view = control<QTreeView>("ListView1");
    // Of the two equal paths, only the clicked row is removed, not every entry with that path.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    QCOMPARE(form.fileList().entries(), QStringList({"/same.xlsx", "/other.xlsx"}));
    // While busy, a double click removes nothing.
    form.pointer().set(Pointer::Busy);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    QCOMPARE(form.fileList().count(), 2);
  }

  void dropsTakeFilePathsAndRefuseOtherData() {
    Form1& form = makeForm(false, false);
    QWidget* viewport = control<QTreeView>("ListView1")->viewport();
    QVERIFY(viewport->acceptDrops());
    QMimeData text;
    text.setText(QStringLiteral("/data/a.xlsx"));
    // A drag that carries only text is refused as soon as it enters.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());

    const QString textFile = folder_->filePath(QStringLiteral("notes.txt"));
    Touch(textFile);
    QMimeData files;
    // The list holds one real file, one missing file and the first file again.
    files.setUrls({QUrl::fromLocalFile(textFile), QUrl::fromLocalFile(QStringLiteral("/data/missing.xlsx")),
                   QUrl::fromLocalFile(textFile)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &drop);
    // The drop adds every path in order without checking that it exists and without dropping the
    // repeat.
    QCOMPARE(form.fileList().entries(),
             QStringList({textFile, QStringLiteral("/data/missing.xlsx"), textFile}));
  }

  void droppedNamesThatAreNotTextAreLeftOutAndNamedOnce() {
    Form1& form = makeForm(false, false);
    // A folder and a file whose names are not UTF-8, beside an ordinary file.
    const QByteArray root = QFile::encodeName(folder_->path());
    // 0xff makes the folder name invalid UTF-8. The file name uses a Latin-1 e-acute, invalid for
    // the same reason.
    const QByteArray badFolder = root + "/folder \xff";
    const QByteArray badFile = root + "/caf\xe9.xlsx";  // Latin-1, as an old archive left it
    QCOMPARE(::mkdir(badFolder.constData(), 0755), 0);
    // close returns 0 only when open returned a real descriptor, so this both creates the file and
    // checks that it worked.
    QCOMPARE(::close(::open((badFolder + "/inner.xlsx").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    QCOMPARE(::close(::open(badFile.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // QTemporaryDir cannot remove names it cannot represent either.
    const auto removeBadNames = qScopeGuard([&] {
      ::unlink((badFolder + "/inner.xlsx").constData());
      ::rmdir(badFolder.constData());
      ::unlink(badFile.constData());
    });
    const QString good = folder_->filePath(QStringLiteral("good.xlsx"));
    Touch(good);
    const auto uri = [](const QByteArray& path) { return "file://" + path.toPercentEncoding("/") + "\r\n"; };
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 uri(badFolder) + uri(QFile::encodeName(good)) + uri(badFile));
    QWidget* viewport = control<QTreeView>("ListView1")->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &drop);
    // Neither the undecodable folder nor its inner file, nor the Latin-1 file, is added; the good
    // file between them still is.
    QCOMPARE(form.fileList().entries(), QStringList{good});
    const QStringList messages = dialogs_.plainMessages();
    // Both left-out names are reported together in a single message.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QStringLiteral("folder ")) && messages[0].contains(QStringLiteral("caf")),
             qPrintable(messages[0]));
  }

  // The close fires from the timer once exec has started. Closing the last window ends the loop
  // with 0 before the 5-second fallback could end it with 7.
  void closingAtRestEndsTheProgram() {
    Form1& form = makeForm(false, false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The event loop the program runs ends when the window closes.
    QTimer::singleShot(0, &form, &QWidget::close);
    QTimer::singleShot(5000, &form, [] { QCoreApplication::exit(7); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form.isVisible());
    // Closing at rest neither calls endProgram nor writes any settings.
    QVERIFY(ended_.empty());
    QVERIFY(settings_.writes.empty());
  }

  void closingDuringAnOperationEndsTheProgramAtOnce() {
    Form1& form = makeForm(false, false);
    form.show();
    // Runs inside the dialog's modal loop while the choose operation is running. It closes the
    // main window first and then the dialog, so the click returns.
    QTimer::singleShot(0, this, [&] {
      QVERIFY(form.operationRunning());
      form.close();
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    QTest::mouseClick(control("PushButton6"), Qt::LeftButton);
    // Closing mid-operation calls endProgram exactly once, with 0, and the operation no longer
    // counts as running afterwards.
    QCOMPARE(ended_, std::vector<int>{0});
    QVERIFY(!form.operationRunning());
  }
};

// Creates the application and runs every private slot in order, with init before and cleanup after
// each.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
