#include "cli/writers.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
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

/// JSON Lines or CSV: each row's record is made on the worker and written as it comes. CSV
/// with every custom property (`custom`) holds its rows to the end instead: its columns are
/// the names found in the whole run.
class RecordWriter final : public RowWriter {
 public:
  RecordWriter(const Options& options, Output& output)
      : csv_(options.format == Format::Csv),
        guard_(options.csvRaw ? FormulaGuard::Off : FormulaGuard::On),
        columns_(RecordColumns(options.properties)),
        custom_(options.custom),
        held_(csv_ && options.custom.all),
        bom_(options.bom),
        output_(output) {
    csvCustom_.label = custom_.label;
    csvCustom_.names = custom_.names;
    if (!csv_ || held_) return;
    output_.Write(Header());
  }

  void Fill(FileRow& row, const workbook::WorkbookInfo* info) const override {
    std::size_t room = 2048;
    if (custom_.all && info != nullptr)  // room for every custom property too: one allocation
      for (const workbook::CustomProperty& p : info->custom) {
        room += p.name.size() + 32;
        if (const auto* text = std::get_if<std::string>(&p.value)) room += text->size();
      }
    row.record.reserve(room);
    const RecordFile file{row.path, info, row.error, row.errorKind};
    if (held_) {
      AppendCsvStart(row.record, file, columns_, guard_, csvCustom_.label);
      if (info != nullptr) row.custom = info->custom;
    } else if (csv_) {
      AppendCsvRecord(row.record, file, columns_, guard_, csvCustom_);
    } else {
      AppendJsonRecord(row.record, file, columns_, custom_);
    }
  }

  void Take(FileRow& row) override {
    if (!held_) {
      output_.Write(row.record);
      return;
    }
    for (const workbook::CustomProperty& p : row.custom)
      if (FindName(p.name) == csvCustom_.names.size()) csvCustom_.names.push_back(p.name);
    rows_.push_back({std::move(row.record), std::move(row.custom), row.error, row.errorKind});
    row.record = std::string();
    row.custom = {};
  }

  bool Finish(std::string&) override {
    if (!held_) return true;
    output_.Write(Header());
    std::string line;
    for (const Held& h : rows_) {
      line = h.start;
      AppendCsvCustomCells(line, h.custom, csvCustom_.names, guard_);
      AppendCsvEnd(line, !h.error.empty(), h.error, h.errorKind, guard_);
      output_.Write(line);
    }
    return true;
  }

 private:
  struct Held {
    std::string start;
    std::vector<workbook::CustomProperty> custom;
    std::string error;
    workbook::ErrorKind errorKind;
  };

  std::string Header() const {
    std::string header = bom_ ? "\xEF\xBB\xBF" : "";
    AppendCsvHeader(header, columns_, csvCustom_);
    return header;
  }
  // The column of a name found so far (letter case ignored), or the count when it is new.
  std::size_t FindName(std::string_view name) const {
    for (std::size_t i = 0; i < csvCustom_.names.size(); ++i) {
      const std::string& n = csvCustom_.names[i];
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            const auto lower = [](char c) {
              return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            };
            return lower(a) == lower(b);
          }))
        return i;
    }
    return csvCustom_.names.size();
  }

  const bool csv_;
  const FormulaGuard guard_;
  const std::vector<RecordColumn> columns_;
  const CustomSelection custom_;
  const bool held_;
  const bool bom_;
  CsvCustomColumns csvCustom_;
  std::vector<Held> rows_;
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
        custom_(options.custom),
        output_(output),
        platform_(platform) {
    table_.addColumn(QStringLiteral("Filename"));
    for (const PropertyEntry* e : entries_) table_.addColumn(QString::fromUtf8(e->header));
    if (custom_.label) table_.addColumn(QStringLiteral("label"));
    for (const std::string& name : custom_.names) AddCustomColumn(QString::fromStdString(name));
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
    if (custom_.label) {
      row.cells.append(QString::fromStdString(std::string(LabelText(*info))));
      row.values.append(QVariant());
    }
    for (const std::string& name : custom_.names) {
      const workbook::CustomValue* v = FindCustom(*info, name);
      const QVariant value = v != nullptr ? CellValue(*v) : QVariant();
      row.cells.append(v != nullptr ? CellText(*v, value) : QString());
      row.values.append(value);
    }
    if (custom_.all) row.custom = info->custom;
  }

  void Take(FileRow& row) override {
    const int r = table_.addRow(QFile::decodeName(QByteArray::fromStdString(row.path)));
    for (qsizetype k = 0; k < row.cells.size(); ++k)
      table_.setSubItem(r, static_cast<int>(k + 1), row.cells[k], row.values.value(k));
    // Every custom property: a column per name, in the order the names are first found; of
    // names that differ only in letter case the file's first fills the column.
    std::vector<int> filled;
    for (const workbook::CustomProperty& p : row.custom) {
      const QString name = QString::fromStdString(p.name);
      int column = -1;
      for (int c = 0; c < static_cast<int>(customHeaders_.size()) && column < 0; ++c)
        if (customHeaders_[c].compare(name, Qt::CaseInsensitive) == 0) column = customColumns_[c];
      if (column < 0) column = AddCustomColumn(name);
      if (std::find(filled.begin(), filled.end(), column) != filled.end()) continue;
      filled.push_back(column);
      const QVariant value = CellValue(p.value);
      table_.setSubItem(r, column, CellText(p.value, value), value);
    }
    // The workbook gets the reasons in a column of their own, after the selected ones.
    if (xlsx_ && !row.error.empty()) {
      errorRows_.push_back({r, QString::fromStdString(row.error)});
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
    if (anyError_) {
      table_.addColumn(QStringLiteral("Error"));
      for (const auto& [r, error] : errorRows_) table_.setSubItem(r, table_.columns() - 1, error);
    }
    const QString temporary = QFile::decodeName(output_.temporaryPath().c_str());
    const auto factory = CreateEngineSpreadsheetFactory(
        *platform_.shell, *platform_.dialogs, platform_.applicationTitle, [temporary] { return temporary; });
    // The workbook library's own lines about a failure stay unsaid: the export reports it.
    const StandardErrorMuted muted;
    PushButton13_Click(platform_, table_, *factory);
    return true;
  }

 private:
  // Adds the column of a custom property; its index.
  int AddCustomColumn(const QString& name) {
    table_.addColumn(QStringLiteral("custom:") + name);
    customHeaders_.push_back(name);
    customColumns_.push_back(table_.columns() - 1);
    return table_.columns() - 1;
  }
  // The number or date behind a custom value, for the workbook's typed cells.
  static QVariant CellValue(const workbook::CustomValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return QVariant(qint64(*n));
    if (const auto* r = std::get_if<double>(&v)) return QVariant(*r);
    if (const auto* d = std::get_if<workbook::UtcDateTime>(&v))
      return QDateTime::fromSecsSinceEpoch(d->unixSeconds, Qt::UTC);
    return {};
  }
  // The text the table shows: numbers and dates as its other ones, true or false, texts.
  static QString CellText(const workbook::CustomValue& v, const QVariant& value) {
    thread_local const PropertyValueText toText;
    if (value.isValid()) return toText(value);
    std::string text;
    AppendCustomText(text, v);
    return QString::fromStdString(text);
  }

  const bool xlsx_;
  const std::vector<const PropertyEntry*> entries_;
  const CustomSelection custom_;
  std::vector<QString> customHeaders_;
  std::vector<int> customColumns_;
  std::vector<std::pair<int, QString>> errorRows_;
  Output& output_;
  const Platform& platform_;
  ResultsTable table_;
  bool anyError_ = false;
};

class NullWriter final : public RowWriter {
 public:
  void Fill(FileRow&, const workbook::WorkbookInfo*) const override {}
  void Take(FileRow&) override {}
  bool Finish(std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<RowWriter> MakeNullRowWriter() { return std::make_unique<NullWriter>(); }

std::unique_ptr<RowWriter> MakeRowWriter(const Options& options, Output& output, const Platform& platform) {
  if (options.format == Format::Text || options.format == Format::Xlsx)
    return std::make_unique<TableWriter>(options, output, platform);
  if (options.format == Format::Html) return std::make_unique<HtmlWriter>(options, output);
  return std::make_unique<RecordWriter>(options, output);
}

}  // namespace tess::cli
