// "3. Start Extracting": one row of document properties per listed workbook.
#include "extraction/extraction.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <memory>

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "extraction/value_text.h"
#include "properties/catalogue.h"

namespace tess {
namespace {

/// A stored selection text read as a number, as an implicit text-to-number conversion does
/// it: blanks around it allowed, "1.0" and "1e0" are 1; anything else is a type mismatch.
double SelectionNumber(const QString& key, const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  double v = t.toDouble(&ok);  // C locale: "1.0"
  if (!ok) v = QLocale::system().toDouble(t, &ok);  // the user's own decimal separator: "1,0"
  if (!ok || !std::isfinite(v))
    throw Failure(QStringLiteral("Type mismatch: the setting \"%1\" holds \"%2\", which is not a number")
                      .arg(key, text));
  return v;
}

/// Files of the list handed to the spreadsheet instance to read ahead.
constexpr qsizetype kReadAheadWindow = 128;

/// Ends the busy state on every way out of the run.
struct BusyGuard {
  bool& flag;
  ~BusyGuard() { flag = false; }
};

/// The numbered steps of one run, in three groups: the columns of the selected properties,
/// one row per listed file, and the end of the run.
class RunSteps {
 public:
  RunSteps(ReportingOperation& op, const Platform& p, FileList& files, ResultsSink& table)
      : op_(op), p_(p), files_(files), table_(table) {}

  /// Steps 110 to 194: "Filename" and one column per selected property, in catalogue order.
  void addSelectedColumns() {
    op_.step(110, [&] { table_.clearColumns(); });
    op_.step(112, [&] { table_.addColumn(QStringLiteral("Filename")); });
    for (const PropertyEntry& entry : kPropertyCatalogue) {
      const int n = entry.index;
      op_.step(118, [&] { p_.events->yield(); });
      const bool selected = op_.test(120, [&] {
        const QString key = entry.settingsKey();
        return SelectionNumber(key, ReadSetting(*p_.settings, key, QStringLiteral("1"))) == 1;
      });
      if (!selected) continue;
      op_.step(120 + 4 * n, [&] { table_.addColumn(QString::fromUtf8(entry.header)); });
      if (entry.isSheetCount())
        sheetsSelected_ = true;
      else
        propertyNames_.append(QString::fromUtf8(entry.source));
    }
  }

  /// Step 200: the spreadsheet application instance of the run.
  void createApplication(SpreadsheetFactory& factory) {
    op_.step(200, [&] { app_ = factory.create(); });
  }

  /// Steps 204 to 234 for the file at position \p i (from 1), read when its turn comes: opens
  /// it, adds its row and reads the selected properties and the sheet count into the row.
  void readFile(int i) {
    op_.step(204, [&] { p_.events->yield(); });
    op_.step(206, [&] {
      const int current = files_.count();  // rows may be added while the run yields
      if (current == 0) throw Failure(QStringLiteral("Division by zero"));
      p_.progress->setValue(static_cast<double>(i) / current * 100.0);
    });
    QString path;
    op_.step(208, [&] { path = files_.at(i - 1); });
    op_.step(210, [&] { p_.progress->setText(QStringLiteral("Processing: ") + FileNameOfPath(path)); });
    op_.step(212, [&] { p_.events->yield(); });
    // This file and those after it are read in the background meanwhile: nothing of it shows,
    // and a failure there only means this file is read when it is opened.
    Silently(false, [&] {
      application().readAhead(files_.entries().mid(i - 1, kReadAheadWindow));
      return true;
    });
    op_.step(214, [&] { application().workbooksOpen(path); });
    op_.step(216, [&] { p_.events->yield(); });
    op_.step(218, [&] { application().setDisplayAlerts(false); });
    op_.step(220, [&] { application().setAskToUpdateLinks(false); });
    int row = -1;
    op_.step(222, [&] { row = table_.addRow(path); });
    for (int k = 1; k <= propertyNames_.size(); ++k) {
      op_.step(226, [&] {
        // Reading one property is silent: any failure on the way gives the empty text.
        const QString& name = propertyNames_[k - 1];
        const QVariant value = Silently(
            QVariant(), [&] { return application().activeWorkbook().builtinDocumentPropertyIfAny(name); });
        const QString text = Silently(QString(), [&] { return toText_(value); });
        table_.setSubItem(row, k, text, CellValueOfProperty(name, value));
      });
    }
    op_.step(230, [&] {
      const int count = application().activeWorkbook().worksheetsCount();
      if (sheetsSelected_)
        table_.setSubItem(row, static_cast<int>(propertyNames_.size()) + 1, QString::number(count),
                          QVariant(qint64(count)));
    });
    op_.step(232, [&] { application().activeWorkbook().close(); });
  }

  /// Steps 236 to 254: ends the instance, marks every row and says "Done.".
  void finish() {
    op_.step(236, [&] { application().quit(); });
    app_.reset();
    for (int r = 0; r < table_.rows(); ++r) op_.step(244, [&] { table_.setChecked(r, true); });
    op_.step(248, [&] { p_.pointer->set(Pointer::Default); });
    op_.step(250, [&] { p_.progress->setValue(0); });
    op_.step(252, [&] { p_.progress->setText(QStringLiteral("Progress Bar")); });
    op_.step(254, [&] { ShowMessage(p_, QStringLiteral("Done.")); });
  }

 private:
  /// Calls on an instance that was never obtained fail, as calls through an unset object do.
  SpreadsheetApplication& application() {
    if (!app_) throw Failure(QStringLiteral("Object variable or With block variable not set"));
    return *app_;
  }

  ReportingOperation& op_;
  const Platform& p_;
  FileList& files_;
  ResultsSink& table_;
  const PropertyValueText toText_;
  QStringList propertyNames_;  // source names of the selected entries 1 to 17
  bool sheetsSelected_ = false;
  std::unique_ptr<SpreadsheetApplication> app_;
};

}  // namespace

void ExtractionRun::PushButton3_Click(const Platform& p, FileList& files, ResultsSink& table,
                                      SpreadsheetFactory& factory) {
  ReportingOperation op(*p.dialogs, location::kStartExtracting);
  if (busy_) return;  // a press during a run does nothing
  busy_ = true;
  BusyGuard clearBusy{busy_};
  op.step(104, [&] { p.events->yield(); });

  if (op.test(106, [&] { return files.count() == 0; })) {
    op.step(256, [&] { ShowMessage(p, QStringLiteral("No files added.")); });
    return;
  }

  RunSteps run(op, p, files, table);
  op.step(108, [&] { p.pointer->set(Pointer::Busy); });
  run.addSelectedColumns();
  op.step(196, [&] { table.clearRows(); });
  op.step(198, [&] { p.events->yield(); });
  run.createApplication(factory);
  const int n = files.count();  // the files listed now; more may be added during the run
  for (int i = 1; i <= n; ++i) run.readFile(i);
  run.finish();
}

}  // namespace tess
