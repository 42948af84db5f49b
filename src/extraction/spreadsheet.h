// The spreadsheet automation service: the operations the program performs on a spreadsheet
// application instance. Our workbook engine stands behind it. Every operation may throw
// Failure with a description.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <memory>

namespace tess {

/// The most text a cell holds, in UTF-16 code units (the spreadsheet application's limit).
inline constexpr qsizetype kMaxCellTextLength = 32767;

/// An open workbook.
class SpreadsheetWorkbook {
 public:
  virtual ~SpreadsheetWorkbook() = default;
  /// The value of a built-in document property by its source name: QString, qint64 or
  /// QDateTime (UTC). Throws Failure when the property has no value.
  virtual QVariant builtinDocumentProperty(const QString& name) = 0;
  /// The same value, or an invalid QVariant when the property has no value. Absent properties
  /// are common, so readers of many workbooks use this rather than paying for a failure each.
  virtual QVariant builtinDocumentPropertyIfAny(const QString& name) {
    try {
      return builtinDocumentProperty(name);
    } catch (const std::exception&) {
      return {};
    }
  }
  virtual int worksheetsCount() = 0;
  virtual void close() = 0;
  // Export operations (a workbook made by workbooksAdd).
  /// Sets a cell's value: a text (QString) as it is; a number (qint64, int, double) or a date
  /// and time (QDateTime) as the spreadsheet's number or date, shown as the results table
  /// shows it.
  virtual void setCell(int row, int column, const QVariant& value) = 0;
  virtual void autoFitColumns() = 0;
};

/// One application instance.
class SpreadsheetApplication {
 public:
  virtual ~SpreadsheetApplication() = default;
  virtual void workbooksOpen(const QString& path) = 0;
  /// The files that will be opened next, in order, the first of them next: an instance may
  /// start reading them now. Nothing of it can be seen; a file never opened is forgotten.
  virtual void readAhead(const QStringList& paths) { (void)paths; }
  virtual void setDisplayAlerts(bool on) = 0;
  virtual void setAskToUpdateLinks(bool on) = 0;
  /// The workbook opened or added last and not yet closed. Throws Failure when none.
  virtual SpreadsheetWorkbook& activeWorkbook() = 0;
  virtual void quit() = 0;
  /// A new empty workbook, which becomes the active one.
  virtual SpreadsheetWorkbook& workbooksAdd() = 0;
  /// Shows the application; for an added workbook this hands it to the user.
  virtual void setVisible(bool visible) = 0;
};

/// Creates application instances ("Excel.Application"). Throws Failure when it cannot.
class SpreadsheetFactory {
 public:
  virtual ~SpreadsheetFactory() = default;
  virtual std::unique_ptr<SpreadsheetApplication> create() = 0;
};

}  // namespace tess
