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

 private:
  QLocale locale_;
  QString dateFormat_;
  QString timeFormat_;
};

}  // namespace tess
