/*
 * Builds the main window: a file-list view, a results view, the numbered command buttons and a
 * text progress bar, all placed in twips converted to pixels. The constructor fills a Platform
 * from the given services and substitutes Qt-backed defaults for any that are left null. Every
 * button and list signal runs its handler through runOperation or runQuietly, and both count
 * running operations in running_. closeEvent reads that count to end the process at once when the
 * window closes during an operation. An event filter on the buttons and list areas sets the hover
 * pointer, but never while the busy pointer is shown.
 */
#include "ui/form1.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "extraction/engine_spreadsheet.h"
#include "filelist/file_list_operations.h"
#include "filelist/samples.h"
#include "platform/local_file_system.h"
#include "platform/qt/cursor_file.h"
#include "results/clipboard_export.h"
#include "results/table_handlers.h"
#include "results/text_report.h"
#include "results/workbook_export.h"
#include "ui/form2.h"
#include "ui/layout.h"

namespace tess {
namespace {

const QString kFileListTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window "
    "to reveal full names.");
const QString kResultsTip = QStringLiteral("Move | line to right and out of window to reveal full names.");

// Ends the process without unwinding or running static destructors. The stdio buffers are flushed
// first, because _exit does not flush them.
void EndAtOnce(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace

// For each service the caller leaves null or empty, a default is chosen. The owning members
// qtDialogs_ and userSettings_ are created only when no service is given, so platform_ points at
// the caller's objects, at this window's own, or at process-wide ones.
Form1::Form1(Form1Services services, QWidget* parent)
    : QWidget(parent),
      pointer_(this),
      factory_(std::move(services.factory)),
      startupSteps_(std::move(services.startup)),
      endProgram_(services.endProgram ? std::move(services.endProgram) : EndAtOnce) {
  setObjectName(QStringLiteral("Form1"));
  const Platform& given = services.platform;
  if (!given.dialogs) qtDialogs_ = std::make_unique<QtDialogs>(this);
  if (!given.settings) userSettings_ = CreateUserSettingsStore();
  platform_.dialogs = given.dialogs ? given.dialogs : qtDialogs_.get();
  platform_.settings = given.settings ? given.settings : userSettings_.get();
  platform_.files = given.files ? given.files : &LocalFileSystem::instance();
  platform_.clipboard = given.clipboard ? given.clipboard : &qtClipboard_;
  platform_.shell = given.shell ? given.shell : &qtShell_;
  platform_.events = given.events ? given.events : &qtEvents_;
  // The pointer is always the window's own, so the busy state that handlers set is the one that
  // hover() checks.
  platform_.pointer = &pointer_;
  platform_.programFolder =
      given.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : given.programFolder;
  // The default factory is made only after dialogs and shell are resolved, because it takes both.
  if (!factory_)
    factory_ =
        CreateEngineSpreadsheetFactory(*platform_.shell, *platform_.dialogs, ApplicationTitle(kProductName));

  buildControls();
  // progressBar1_ exists only after buildControls, so platform_.progress stays null until this
  // line.
  progress_ = std::make_unique<BarProgress>(progressBar1_);
  platform_.progress = progress_.get();
}

Form1::~Form1() = default;

void Form1::buildControls() {
  setWindowTitle(QStringLiteral("Form1"));  // replaced by start-up
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(TwipsToPixels(8040), TwipsToPixels(7530));
  setFont(WindowFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setMouseTracking(true);

  listView1_ = new FileListView(fileList_, this);
  listView1_->setObjectName(QStringLiteral("ListView1"));
  listView1_->setGeometry(TwipsRect(120, 120, 7800, 1815));
  listView1_->setFont(WindowFont());
  listView1_->setToolTip(kFileListTip);
  listView1_->setDragPointerFile(BesideProgram(platform_, QStringLiteral("drag.ico")));
  // Removal by double-click runs quietly: a failure is dropped with no message.
  connect(listView1_, &FileListView::entryDoubleClicked, this, [this] {
    runQuietly([this] { RemoveSelectedEntry(platform_, fileList_, listView1_->selectedRow()); });
  });
  connect(listView1_, &FileListView::pathsDropped, this,
          [this](const QStringList& paths, const QStringList& untaken) {
            runOperation([&] { DropPaths(platform_, fileList_, paths, untaken); });
          });

  QPushButton* b7 = addButton("PushButton7", "1. Add Excel File(s)", QRect(120, 2030, 3840, 405),
                              &Form1::PushButton7_Click);
  QPushButton* b4 = addButton("PushButton4", "1. Add All Excel File(s) In Folder",
                              QRect(4080, 2030, 3840, 405), &Form1::PushButton4_Click);
  QPushButton* b8 =
      addButton("PushButton8", "Clear List", QRect(120, 2540, 3840, 405), &Form1::PushButton8_Click);
  QPushButton* b9 = addButton("PushButton9", "Load Sample/Example Files", QRect(4080, 2540, 3840, 405),
                              &Form1::PushButton9_Click);
  QPushButton* b6 = addButton("PushButton6", "2. Choose Excel Properties To Extract",
                              QRect(120, 3050, 7800, 405), &Form1::PushButton6_Click);
  QPushButton* b3 =
      addButton("PushButton3", "3. Start Extracting", QRect(120, 3560, 7800, 405), &Form1::PushButton3_Click);

  listView2_ = new ResultsView(results_, this);
  listView2_->setObjectName(QStringLiteral("ListView2"));
  listView2_->setGeometry(TwipsRect(120, 4065, 7800, 1815));
  listView2_->setFont(WindowFont());
  listView2_->setToolTip(kResultsTip);
  // The pointer rule of the lists covers their column headers and scroll bars too.
  for (QTreeView* list : {static_cast<QTreeView*>(listView1_), static_cast<QTreeView*>(listView2_)}) {
    for (QWidget* area : {list->viewport(), static_cast<QWidget*>(list->header()), list->header()->viewport(),
                          static_cast<QWidget*>(list->verticalScrollBar()),
                          static_cast<QWidget*>(list->horizontalScrollBar())}) {
      // Recording each area lets eventFilter tell list areas from buttons.
      area->installEventFilter(this);
      listAreas_.push_back(area);
    }
  }
  connect(listView2_, &ResultsView::deletePressed, this,
          [this](int row) { runOperation([&] { ResultsKeyDown(platform_, results_, 46, row); }); });

  QPushButton* b1 = addButton("PushButton1", "4. Save Results As Text File", QRect(120, 5970, 3840, 405),
                              &Form1::PushButton1_Click);
  QPushButton* b13 = addButton("PushButton13", "4. Save Results As Excel File", QRect(4080, 5970, 3840, 405),
                               &Form1::PushButton13_Click);
  QPushButton* b2 = addButton("PushButton2", "Copy Results To Clipboard", QRect(120, 6480, 3840, 405),
                              &Form1::PushButton2_Click);
  QPushButton* b5 =
      addButton("PushButton5", "Clear Results", QRect(4080, 6480, 3840, 405), &Form1::PushButton5_Click);

  progressBar1_ = new TextProgressBar(this);
  progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
  progressBar1_->setGeometry(TwipsRect(120, 6990, 7800, 405));
  progressBar1_->setDisplayText(QStringLiteral("Progress Bar"));

  // Tab order: the list, the adders, selection, start, the results and their outputs, then
  // the list's own buttons (the progress bar takes no focus).
  const QList<QWidget*> order{listView1_, b7, b4, b6, b3, listView2_, b1, b13, progressBar1_, b5, b2, b8, b9};
  // Each widget is chained to the next one in the list, so the list alone defines the tab
  // sequence.
  for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

// The geometry arrives in twips packed in a QRect and is converted field by field. With
// auto-default off, Enter does not press a focused button. Adding the button to buttons_ is what
// makes eventFilter give it the custom pointer.
QPushButton* Form1::addButton(const char* name, const char* caption, QRect twips, void (Form1::*handler)()) {
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  button->setFont(ButtonFont());
  button->setAutoDefault(false);
  button->setMouseTracking(true);
  button->installEventFilter(this);
  connect(button, &QPushButton::clicked, this, handler);
  buttons_.push_back(button);
  return button;
}

bool Form1::load() {
  // Runs the start-up steps, which set platform_.applicationTitle. Only afterwards can the
  // window's own dialogs take that title as their default. A false result means the program should
  // not go on.
  const bool keepRunning = Form1_Load(platform_, *this, factory_.get(), startupSteps_);
  if (qtDialogs_) qtDialogs_->setDefaultTitle(platform_.applicationTitle);
  return keepRunning;
}

bool Form1::start() {
  // The window is shown only after the start-up steps allow it.
  if (!load()) return false;
  showCentred();
  return true;
}

void Form1::showCentred() {
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    // Moves the frame's centre to the centre of the screen's available area, so the window is
    // placed before it first appears.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
}

void Form1::addStartupPaths(const QStringList& paths) {
  runOperation([&] { AddStartupPaths(platform_, fileList_, paths); });
}

// ---- Start-up steps ----------------------------------------------------------------------

void Form1::useButtonFaceBackground() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(pal);
}

void Form1::setCaption(const QString& caption) { setWindowTitle(caption); }

void Form1::setProgramIcon() { setWindowIcon(ProgramIcon()); }

void Form1::loadHandCursor(const QString& path) { pointer_.setCustomCursor(LoadCursorFile(path)); }

void Form1::addFileListColumn(const QString& header) {
  fileList_.setColumnHeader(header);
  // The header is made visible once the list has a column to name.
  listView1_->header()->setVisible(true);
}

void Form1::setFileListColumnWidth(int twips) {
  listView1_->header()->resizeSection(0, TwipsToPixels(twips));
}

// ---- Pointer over the controls -----------------------------------------------------------

void Form1::hover(Pointer shape) {
  // While the busy pointer is set, hovering never replaces it. The operation that set busy is the
  // one that restores the default.
  if (!pointer_.busy()) pointer_.set(shape);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Both entering an area and moving within it reset the shape, so moving from a button to a list
  // changes the pointer right away.
  if (type == QEvent::Enter || type == QEvent::MouseMove) {
    if (std::find(listAreas_.begin(), listAreas_.end(), watched) != listAreas_.end()) {
      hover(Pointer::Default);
    } else if (std::find(buttons_.begin(), buttons_.end(), watched) != buttons_.end()) {
      hover(Pointer::Custom);
    }
  }
  // The base result is returned, so the event still reaches the watched widget; the filter only
  // changes the pointer.
  return QWidget::eventFilter(watched, event);
}

// Moves over the bare background; moves over the controls arrive here too (passed on by
// controls that do not take them) and are left to the controls' own rules.
void Form1::mouseMoveEvent(QMouseEvent* event) {
  // childAt returns null only over the bare background. Over a child, that child's own rule has
  // already chosen the shape.
  if (!childAt(event->position().toPoint())) hover(Pointer::Default);
  QWidget::mouseMoveEvent(event);
}

// ---- Shut-down ---------------------------------------------------------------------------

void Form1::closeEvent(QCloseEvent* event) {
  // An operation that yields to the event loop would otherwise go on without its window.
  if (running_ > 0) endProgram_(0);
  // With no operation running, the close is simply accepted.
  event->accept();
}

// ---- Buttons -----------------------------------------------------------------------------

void Form1::runOperation(const std::function<void()>& operation) {
  // The count is raised for the whole call, including any time the handler spends yielding to the
  // event loop. A click made during that time nests another call and raises it further.
  ++running_;
  try {
    operation();
  } catch (...) {
    platform_.dialogs->message(CurrentFailureDescription(), platform_.applicationTitle, MessageIcon::Warning,
                               MessageButtons::Ok);
  }
  --running_;
}

void Form1::runQuietly(const std::function<void()>& operation) {
  // Counts the operation like runOperation, but discards every failure without a message.
  ++running_;
  try {
    operation();
  } catch (...) {
  }
  --running_;
}

void Form1::PushButton7_Click() {
  runOperation([this] { tess::PushButton7_Click(platform_, fileList_); });
}
void Form1::PushButton4_Click() {
  runOperation([this] { tess::PushButton4_Click(platform_, fileList_); });
}
void Form1::PushButton8_Click() {
  runOperation([this] { tess::PushButton8_Click(platform_, fileList_); });
}
void Form1::PushButton9_Click() {
  runOperation([this] { tess::PushButton9_Click(platform_, fileList_); });
}

void Form1::PushButton6_Click() {
  runOperation([this] {
    ReportingOperation op(*platform_.dialogs, location::kChooseProperties);
    // exec runs a nested event loop while the dialog is open, so the counted operation covers the
    // whole time it stays open.
    op.step(100, [this] {
      Form2 dialog(platform_, this);
      dialog.load();
      dialog.exec();
    });
  });
}

void Form1::PushButton3_Click() {
  // extraction_ is a member, so the state of the extraction run lasts beyond each click.
  runOperation([this] { extraction_.PushButton3_Click(platform_, fileList_, results_, *factory_); });
}
void Form1::PushButton1_Click() {
  runOperation([this] { tess::PushButton1_Click(platform_, results_); });
}
void Form1::PushButton13_Click() {
  // The factory is shared with the extraction run and the availability check; it is dereferenced
  // here because the constructor always creates one when none is given.
  runOperation([this] { tess::PushButton13_Click(platform_, results_, *factory_); });
}
void Form1::PushButton2_Click() {
  runOperation([this] { tess::PushButton2_Click(platform_, results_); });
}
void Form1::PushButton5_Click() {
  runOperation([this] { tess::PushButton5_Click(platform_, results_); });
}

}  // namespace tess
