/*
 * Loads the selection dialog's ticks from the settings and stores each box change. Form2_Load runs
 * numbered steps under a ReportingOperation; every catalogue entry whose "Column" + index key
 * reads exactly "1" is shown ticked and written back through CheckChanged. CheckClicked wraps
 * CheckChanged so that a failed write becomes a warning and a false result.
 */
#include "properties/selection.h"

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "properties/catalogue.h"

namespace tess {

void Form2_Load(const Platform& p, SelectionDialog& dialog) {
  ReportingOperation op(*p.dialogs, location::kForm2Load);
  op.step(100, [&] { dialog.useButtonFaceColours(); });

  const QString handCursor = BesideProgram(p, QStringLiteral("HAND-M.CUR"));
  // Step 108 runs only when the cursor file is a regular file beside the program.
  if (op.test(106, [&] { return RegularFileExists(*p.files, handCursor); }))
    op.step(108, [&] { dialog.loadHandCursor(handCursor); });

  for (const PropertyEntry& entry : kPropertyCatalogue) {
    op.step(SelectionLoadLine(entry.index), [&] {
      // Exact text comparison: "1.0", " 1" or "true" leave the box clear.
      if (ReadSetting(*p.settings, entry.settingsKey(), QStringLiteral("1")) == QLatin1String("1")) {
        dialog.showTicked(entry.index, true);
        // A missing key defaults to "1", so this writing stores "1" under it.
        CheckChanged(p, entry.index, true);
      }
    });
  }

  op.step(146, [&] { dialog.setCaptionAndIcon(kProductName); });
}

void CheckChanged(const Platform& p, int index, bool ticked) {
  // The index is 1-based; at() throws for anything outside 1 to 18.
  const PropertyEntry& entry = kPropertyCatalogue.at(index - 1);
  WriteSetting(*p.settings, entry.settingsKey(), ticked ? QStringLiteral("1") : QStringLiteral("0"));
}

bool CheckClicked(const Platform& p, int index, bool ticked) {
  try {
    CheckChanged(p, index, ticked);
    return true;
  } catch (...) {
    const PropertyEntry& entry = kPropertyCatalogue.at(index - 1);
    p.dialogs->message(CurrentFailureDescription() + QStringLiteral("\r\n\r\nThe choice for \"") +
                           QLatin1String(entry.caption) + QStringLiteral("\" could not be saved."),
                       p.applicationTitle, MessageIcon::Warning, MessageButtons::Ok);
    return false;
  }
}

void Pushbutton11_Click(const Platform& p, const std::function<void()>& closeDialog) {
  ReportingOperation op(*p.dialogs, location::kForm2Close);
  op.step(100, [&] { closeDialog(); });
}

}  // namespace tess
