#include "cli/writers.h"

#include <QFile>
#include <ctime>

#include "cli/html_report.h"
#include "cli/messages.h"
#include "cli/records.h"
#include "extraction/engine_spreadsheet.h"
#include "extraction/value_text.h"
#include "results/results_table.h"
#include "results/text_report.h"
#include "results/workbook_export.h"

namespace tess::cli {
namespace {

/// JSON Lines or CSV: each row's record is made on the worker and written as it comes.
class RecordWriter final : public RowWriter {
 public:
  RecordWriter(const Options& options, Output& output)
      : csv_(options.format == Format::Csv),
        guard_(options.csvRaw ? FormulaGuard::Off : FormulaGuard::On),
        columns_(RecordColumns(options.properties)),
        output_(output) {
    if (!csv_) return;
    std::string header = options.bom ? "\xEF\xBB\xBF" : "";
    AppendCsvHeader(header, columns_);
    output_.Write(header);
  }

  void Fill(FileRow& row, const workbook::WorkbookInfo* info) const override {
    row.record.reserve(2048);
    const RecordFile file{row.path, info, row.error, row.errorKind};
    if (csv_)
      AppendCsvRecord(row.record, file, columns_, guard_);
    else
      AppendJsonRecord(row.record, file, columns_);
  }

  void Take(FileRow& row) override { output_.Write(row.record); }

  bool Finish(std::string&) override { return true; }

 private:
  const bool csv_;
  const FormulaGuard guard_;
  const std::vector<RecordColumn> columns_;
  Output& output_;
};

/// The html report: each row's data is made on the worker and written as it comes, between
/// the page's head and its tail, which holds what the summary counts.
class HtmlWriter final : public RowWriter {
 public:
  HtmlWriter(const Options& options, Output& output)
      : columns_(RecordColumns(options.properties)),
        report_(columns_, options.arguments,
                workbook::UtcDateTime{static_cast<std::int64_t>(std::time(nullptr))}),
        output_(output) {
    output_.Write(report_.Head());
  }

  void Fill(FileRow& row, const workbook::WorkbookInfo* info) const override {
    row.record.reserve(1024);
    AppendHtmlRow(row.record, RecordFile{row.path, info, row.error, row.errorKind}, columns_);
    if (info == nullptr) return;
    row.format = info->format;
    row.worksheets = info->worksheetCount;
  }

  void Take(FileRow& row) override {
    output_.Write(report_.Row(row.record, row.format, row.errorKind, row.worksheets));
  }

  bool Finish(std::string&) override {
    output_.Write(report_.Tail());
    return true;
  }

 private:
  const std::vector<RecordColumn> columns_;
  HtmlReport report_;
  Output& output_;
};

/// The aligned text report or the results workbook: the rows fill the desktop program's
/// results table as its extraction run fills it, and its writers write the table at the end.
class TableWriter final : public RowWriter {
 public:
  TableWriter(const Options& options, Output& output, const Platform& platform)
      : xlsx_(options.format == Format::Xlsx),
        entries_(options.properties),
        output_(output),
        platform_(platform) {
    table_.addColumn(QStringLiteral("Filename"));
    for (const PropertyEntry* e : entries_) table_.addColumn(QString::fromUtf8(e->header));
  }

  void Fill(FileRow& row, const workbook::WorkbookInfo* info) const override {
    if (info == nullptr) return;
    // The values the desktop program's run reads through the spreadsheet service, as texts
    // the table shows (dates in the user's locale).
    thread_local const PropertyValueText toText;
    const std::unique_ptr<SpreadsheetWorkbook> book = OpenedEngineWorkbook(*info);
    row.cells.reserve(static_cast<qsizetype>(entries_.size()));
    row.values.reserve(static_cast<qsizetype>(entries_.size()));
    for (const PropertyEntry* e : entries_) {
      if (e->isSheetCount()) {
        const int count = book->worksheetsCount();
        row.cells.append(QString::number(count));
        row.values.append(QVariant(qint64(count)));
      } else {
        // The numbers and dates behind the texts too, for the workbook's typed cells.
        const QString source = QString::fromUtf8(e->source);
        const QVariant value = book->builtinDocumentPropertyIfAny(source);
        row.cells.append(toText(value));
        row.values.append(CellValueOfProperty(source, value));
      }
    }
  }

  void Take(FileRow& row) override {
    const int r = table_.addRow(QFile::decodeName(QByteArray::fromStdString(row.path)));
    for (qsizetype k = 0; k < row.cells.size(); ++k)
      table_.setSubItem(r, static_cast<int>(k + 1), row.cells[k], row.values.value(k));
    // The workbook gets the reasons in a column of their own, after the selected ones.
    if (xlsx_ && !row.error.empty()) {
      table_.setSubItem(r, static_cast<int>(entries_.size()) + 1, QString::fromStdString(row.error));
      anyError_ = true;
    }
    table_.setChecked(r, true);
  }

  bool Finish(std::string& why) override {
    if (!xlsx_) {
      const QString name =
          output_.path().empty() ? QStringLiteral("-") : QFile::decodeName(output_.path().c_str());
      SaveListviewProperlySpaced(platform_, table_, name, nullptr);
      return true;
    }
    if (table_.rows() == 0) {
      why = "no files to write: " + output_.path() + " was not written";
      return false;
    }
    if (anyError_) table_.addColumn(QStringLiteral("Error"));
    const QString temporary = QFile::decodeName(output_.temporaryPath().c_str());
    const auto factory = CreateEngineSpreadsheetFactory(
        *platform_.shell, *platform_.dialogs, platform_.applicationTitle, [temporary] { return temporary; });
    // The workbook library's own lines about a failure stay unsaid: the export reports it.
    const StandardErrorMuted muted;
    PushButton13_Click(platform_, table_, *factory);
    return true;
  }

 private:
  const bool xlsx_;
  const std::vector<const PropertyEntry*> entries_;
  Output& output_;
  const Platform& platform_;
  ResultsTable table_;
  bool anyError_ = false;
};

}  // namespace

std::unique_ptr<RowWriter> MakeRowWriter(const Options& options, Output& output, const Platform& platform) {
  if (options.format == Format::Text || options.format == Format::Xlsx)
    return std::make_unique<TableWriter>(options, output, platform);
  if (options.format == Format::Html) return std::make_unique<HtmlWriter>(options, output);
  return std::make_unique<RecordWriter>(options, output);
}

}  // namespace tess::cli
