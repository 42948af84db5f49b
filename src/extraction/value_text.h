// The texts the results table shows for property values.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace tess {

/// Turns property values into the texts the results table shows: texts as they are, numbers
/// in decimal, dates in local time as the locale's short date, a blank and the locale's time
/// with seconds (its long time format without the zone name); a date at exactly local
/// midnight as the date alone. The patterns are worked out once per converter.
class PropertyValueText {
 public:
  explicit PropertyValueText(const QLocale& locale = QLocale::system());
  QString operator()(const QVariant& value) const;
  /// The spreadsheet number format that shows a date-time number as this converter shows the
  /// date-time: the date alone (\p withTime false, for exactly midnight) or date and time.
  QString spreadsheetFormat(bool withTime) const;

 private:
  QLocale locale_;
  QString dateFormat_;
  QString timeFormat_;
};

/// A date or time pattern of QLocale as a spreadsheet number format code: the same fields in
/// the same order, every other character quoted as literal text, the time-zone name left out.
QString SpreadsheetFormatOfPattern(const QString& pattern);

/// The number or date a cell of \p sourceName shows, for the properties that are numbers or
/// dates: the dates, Total Editing Time, and Revision Number when it is a whole number.
/// Invalid for the other properties, whatever their text looks like.
QVariant CellValueOfProperty(const QString& sourceName, const QVariant& value);

}  // namespace tess
