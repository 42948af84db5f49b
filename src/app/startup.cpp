/*
 * Runs the main window's start-up as one reporting operation: each numbered step records its
 * report line, and a step that throws shows an error report while the later steps still run. The
 * order is background, caption, icon, title, hand cursor, sample snapshot, list column, then the
 * availability check.
 */
#include "app/startup.h"

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "extraction/availability.h"
#include "filelist/file_list_operations.h"
#include "filelist/samples.h"

namespace tess {

bool Form1_Load(Platform& p, StartupWindow& window, SpreadsheetFactory* factory, const StartupSteps& steps) {
  ReportingOperation op(*p.dialogs, location::kForm1Load);

  // Skin: there is no skinning component here; the file only switches the background.
  op.step(100, [&] {
    if (p.files->isExistingFile(BesideProgram(p, QStringLiteral("x/o.cjs"))))
      window.useButtonFaceBackground();
  });

  op.step(104, [&] { window.setCaption(kProductName); });
  op.run([&] { window.setProgramIcon(); });
  op.run([&] { p.applicationTitle = ApplicationTitle(kProductName); });

  const QString handCursor = BesideProgram(p, QStringLiteral("HAND-M.CUR"));
  // A throwing existence test counts as held, so loading is still tried and reported at 108.
  if (op.test(106, [&] { return RegularFileExists(*p.files, handCursor); }))
    op.step(108, [&] { window.loadHandCursor(handCursor); });

  // A failed read counts as an empty value: the sample list is recorded again.
  if (op.test(112, [&] { return ReadSetting(*p.settings, QStringLiteral("Snapshot"), QString()).isEmpty(); }))
    op.run([&] {
      if (steps.saveSampleSnapshot)
        steps.saveSampleSnapshot(p);
      else
        SaveSampleSnapshot(p);
    });

  op.step(130, [&] { window.addFileListColumn(kFileListHeader); });
  op.step(132, [&] { window.setFileListColumnWidth(kFileListColumnTwips); });

  // Starts true: a throwing check at 134, or no factory and no replacement, lets start-up go on.
  bool installed = true;
  op.step(134, [&] {
    if (steps.isInstalled)
      installed = steps.isInstalled(p);
    else if (factory)
      installed = IsInstalledCheck(p, *factory);
  });
  return installed;
}

}  // namespace tess
