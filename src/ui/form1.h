// The main window: the file list, the results table, ten buttons and the progress bar.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/startup.h"
#include "extraction/extraction.h"
#include "filelist/file_list.h"
#include "platform/platform.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_services.h"
#include "results/results_table.h"
#include "ui/list_views.h"

namespace tess {

/// What the main window is built with. Services left null in \p platform are the real ones (Qt
/// dialogs over this window, the user's settings, the local file system, ...); tests hand in
/// fakes. The pointer and the progress display are always the window's own.
struct Form1Services {
  /// An empty program folder means the executable's folder (HAND-M.CUR, drag.ico, x/o.cjs and
  /// Samples/ are looked for there, then in ../share/tessarine).
  Platform platform;
  /// The spreadsheet service; null: the one backed by the workbook engine.
  std::unique_ptr<SpreadsheetFactory> factory;
  /// Replacements for the operations start-up calls (tests).
  StartupSteps startup;
  /// Ends the process when the window is closed while an operation is running. Default:
  /// ends it at once, without unwinding the operation.
  std::function<void(int)> endProgram;
};

class Form1 : public QWidget, private StartupWindow {
  Q_OBJECT
 public:
  explicit Form1(Form1Services services = {}, QWidget* parent = nullptr);
  ~Form1() override;

  /// Form_Load: the start-up sequence. False when the program must end without showing the
  /// window (the spreadsheet service is unavailable).
  bool load();
  /// Shows the window centred on its screen.
  void showCentred();
  /// Start-up as the program runs it: load(), then the window is shown centred unless the
  /// program must end. Returns false when it must end (nothing was shown).
  bool start();
  /// Adds the files and folders the program was started with to the file list.
  void addStartupPaths(const QStringList& paths);

  const Platform& platform() const { return platform_; }
  FileList& fileList() { return fileList_; }
  ResultsTable& results() { return results_; }
  WindowPointer& pointer() { return pointer_; }
  TextProgressBar& progressBar() { return *progressBar1_; }
  FileListView& listView1() { return *listView1_; }
  ResultsView& listView2() { return *listView2_; }
  /// True while a button's, the drop's or the list's operation is running.
  bool operationRunning() const { return running_ > 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Start-up steps on this window.
  void useButtonFaceBackground() override;
  void setCaption(const QString& caption) override;
  void setProgramIcon() override;
  void loadHandCursor(const QString& path) override;
  void addFileListColumn(const QString& header) override;
  void setFileListColumnWidth(int twips) override;

  void buildControls();
  QPushButton* addButton(const char* name, const char* caption, QRect twips, void (Form1::*handler)());
  /// Runs an operation; a failure it does not handle itself is shown, and the program goes on.
  void runOperation(const std::function<void()>& operation);
  /// Runs a list handler; a failure there (a row that is gone) is dropped.
  void runQuietly(const std::function<void()>& operation);
  void hover(Pointer shape);

  void PushButton7_Click();
  void PushButton4_Click();
  void PushButton8_Click();
  void PushButton9_Click();
  void PushButton6_Click();
  void PushButton3_Click();
  void PushButton1_Click();
  void PushButton13_Click();
  void PushButton2_Click();
  void PushButton5_Click();

  // Services: the injected ones, or the real ones owned here.
  std::unique_ptr<QtDialogs> qtDialogs_;
  std::unique_ptr<SettingsStore> userSettings_;
  QtClipboard qtClipboard_;
  QtShell qtShell_;
  QtEventLoop qtEvents_;
  WindowPointer pointer_;
  std::unique_ptr<BarProgress> progress_;
  std::unique_ptr<SpreadsheetFactory> factory_;
  StartupSteps startupSteps_;
  std::function<void(int)> endProgram_;
  Platform platform_;

  FileList fileList_;
  ResultsTable results_;
  ExtractionRun extraction_;
  int running_ = 0;

  FileListView* listView1_ = nullptr;
  ResultsView* listView2_ = nullptr;
  TextProgressBar* progressBar1_ = nullptr;
  std::vector<QPushButton*> buttons_;
  std::vector<QWidget*> listAreas_;  // the lists' rows and headers: the default pointer
};

}  // namespace tess
