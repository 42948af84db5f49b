// Start-up of the main window (Form_Load): the steps, in order, with their report lines.
#pragma once

#include <QString>
#include <functional>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"

namespace tess {

/// The main window as start-up changes it. Implemented by the window; faked in tests.
class StartupWindow {
 public:
  virtual ~StartupWindow() = default;
  /// The skin file is present: the background becomes the system button-face colour.
  virtual void useButtonFaceBackground() = 0;
  virtual void setCaption(const QString& caption) = 0;
  virtual void setProgramIcon() = 0;
  /// Loads the hand cursor image as the window's custom pointer. Throws Failure.
  virtual void loadHandCursor(const QString& path) = 0;
  virtual void addFileListColumn(const QString& header) = 0;
  virtual void setFileListColumnWidth(int twips) = 0;
};

/// Replacements for the operations start-up calls, for tests; empty members use the real ones.
struct StartupSteps {
  /// Records the example workbooks (default: SaveSampleSnapshot).
  std::function<void(const Platform&)> saveSampleSnapshot;
  /// The availability check (default: IsInstalledCheck with the factory).
  std::function<bool(const Platform&)> isInstalled;
};

/// Header and width (twips) of the file list's single column.
inline const QString kFileListHeader = QStringLiteral("Excel File(s)");
inline constexpr int kFileListColumnTwips = 7000;

/// Runs the start-up sequence under location::kForm1Load and sets p.applicationTitle.
/// Returns false when the spreadsheet service is unavailable and the program must end.
/// Without a factory (and no replacement check) the availability check is skipped.
bool Form1_Load(Platform& p, StartupWindow& window, SpreadsheetFactory* factory,
                const StartupSteps& steps = {});

}  // namespace tess
