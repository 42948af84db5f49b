// "4. Save Results As Excel File": the results table copied into a new workbook of a
// spreadsheet application instance, which is then shown to the user unsaved.
//
// Sheet row 1 holds the headers; table row k goes to sheet row k + 1, so unmarked rows
// leave empty sheet rows. Values the results table holds as numbers or dates (the dates, counts
// and editing time) go in as numbers and dates; every other value is text, even one that looks
// like a number or a formula, and is kept whole: the cells take text as text, never as a
// formula. A text longer than a cell holds is cut to end in "…", and one message at the end
// says how many were.
#include "results/workbook_export.h"

#include <memory>
#include <utility>

#include "base/error_report.h"
#include "base/shell_helpers.h"
#include "extraction/availability.h"

namespace tess {

namespace {

const QString kNotInstalledMessage = QStringLiteral(
    "Excel is not installed on this computer. You need to have it installed to use this feature.");

/// What the cell holds of \p text: all of it when it fits; otherwise as much as fits with
/// "…" after it, not ending between the two halves of a character beyond U+FFFF.
QString CellText(const QString& text, int& cutCells) {
  if (text.size() <= kMaxCellTextLength) return text;
  ++cutCells;
  qsizetype keep = kMaxCellTextLength - 1;
  if (text.at(keep - 1).isHighSurrogate()) --keep;
  return text.left(keep) + QChar(0x2026);
}

QString CutCellsMessage(int cells) {
  return cells == 1
             ? QStringLiteral(
                   "The text of 1 cell was longer than a cell holds (32,767 characters); it was cut and "
                   "ends in \"\u2026\".")
             : QStringLiteral(
                   "The texts of %1 cells were longer than a cell holds (32,767 characters); they were "
                   "cut and end in \"\u2026\".")
                   .arg(cells);
}

/// Thrown past the steps of the export once the spreadsheet application has failed.
struct ApplicationFailed {};

/// The steps 112 to 166 of the export. The first failure of the spreadsheet application is
/// reported and ends them: without a working instance every later step would fail as well,
/// one report per cell. Failures of reading the table are reported and the export goes on.
class WorkbookFiller {
 public:
  WorkbookFiller(const Platform& p, ReportingOperation& op, ResultsTable& table)
      : p_(p), op_(op), table_(table) {}

  void run(SpreadsheetFactory& factory) {
    try {
      fill(factory);
    } catch (const ApplicationFailed&) {
    }
  }

 private:
  /// Calls the spreadsheet application; a failure marks the export as ended.
  template <class F>
  void application(F&& call) {
    try {
      call();
    } catch (...) {
      applicationFailed_ = true;
      throw;
    }
  }
  /// Runs \p action as step \p line; after a failure of the application nothing more runs.
  template <class F>
  void step(int line, F&& action) {
    op_.step(line, std::forward<F>(action));
    if (applicationFailed_) throw ApplicationFailed{};
  }

  void fill(SpreadsheetFactory& factory) {
    std::unique_ptr<SpreadsheetApplication> app;
    SpreadsheetWorkbook* book = nullptr;
    step(112, [&] {
      application([&] {
        app = factory.create();
        if (!app) throw Failure(QStringLiteral("The spreadsheet application could not be started."));
      });
    });
    step(114, [&] { application([&] { book = &app->workbooksAdd(); }); });

    int columnCount = 0;
    op_.step(118, [&] { columnCount = table_.columns(); });
    for (int n = 0; n < columnCount; ++n) {
      op_.step(120, [&] { p_.events->yield(); });
      step(122, [&] {
        const QString text = CellText(table_.header(n), cutCells_);
        application([&] { book->setCell(1, n + 1, text); });
      });
    }

    int rowCount = 0;
    op_.step(136, [&] { rowCount = table_.rows(); });
    for (int r = 0; r < rowCount; ++r) {
      const int sheetRow = r + 2;
      op_.step(138, [&] { p_.events->yield(); });
      if (op_.test(140, [&] { return table_.checked(r); })) {
        int columns = 0;
        op_.step(144, [&] { columns = table_.columns(); });
        for (int n = 0; n < columns; ++n) {
          op_.step(146, [&] { p_.events->yield(); });
          if (n == 0) {
            step(150, [&] {
              const QString text = CellText(table_.cell(r, 0), cutCells_);  // the path
              application([&] { book->setCell(sheetRow, 1, text); });
            });
          } else {
            step(154, [&] {
              // Numbers and dates go in as such, as the spreadsheet application would take
              // their texts; every other value stays text.
              const QVariant value = table_.value(r, n);
              const QVariant cell =
                  value.isValid() ? value : QVariant(CellText(table_.cell(r, n), cutCells_));
              application([&] { book->setCell(sheetRow, n + 1, cell); });
            });
          }
        }
      }
    }

    step(164, [&] { application([&] { book->autoFitColumns(); }); });
    step(166, [&] { application([&] { app->setVisible(true); }); });
    if (cutCells_ > 0) {
      op_.step(167, [&] {
        p_.dialogs->message(CutCellsMessage(cutCells_), p_.applicationTitle, MessageIcon::Information,
                            MessageButtons::Ok);
      });
    }
    // The instance now belongs to the user; the references are dropped here.
  }

  const Platform& p_;
  ReportingOperation& op_;
  ResultsTable& table_;
  bool applicationFailed_ = false;
  int cutCells_ = 0;  // texts cut to what a cell holds
};

}  // namespace

void PushButton13_Click(const Platform& p, ResultsTable& table, SpreadsheetFactory& factory) {
  ReportingOperation op(*p.dialogs, location::kSaveWorkbook);
  bool available = true;
  op.step(100, [&] { available = SaveResultsAsExcelFileIsExcelInstalled(p, factory); });
  if (!available) {
    op.step(170, [&] { ShowMessage(p, kNotInstalledMessage); });
    return;
  }
  if (op.test(108, [&] { return table.rows() == 0; })) return;
  op.step(110, [&] { p.pointer->set(Pointer::Busy); });
  WorkbookFiller(p, op, table).run(factory);
  op.step(168, [&] { p.pointer->set(Pointer::Default); });
}

}  // namespace tess
