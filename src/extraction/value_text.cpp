#include "extraction/value_text.h"

#include <QDateTime>

namespace tess {
namespace {

/// The locale's long time format without its time-zone name ("t" runs outside quotes).
QString TimeFormatWithoutZone(const QLocale& locale) {
  const QString f = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar c : f) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    out += c;
  }
  return out.simplified();
}

}  // namespace

PropertyValueText::PropertyValueText(const QLocale& locale)
    : locale_(locale),
      dateFormat_(locale.dateFormat(QLocale::ShortFormat)),
      timeFormat_(TimeFormatWithoutZone(locale)) {}

QString PropertyValueText::operator()(const QVariant& value) const {
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::LongLong:
      return QString::number(value.toLongLong());
    case QMetaType::Int:
      return QString::number(value.toInt());
    case QMetaType::Double:
      return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDateTime: {
      const QDateTime local = value.toDateTime().toLocalTime();
      const QString date = locale_.toString(local.date(), dateFormat_);
      if (local.time() == QTime(0, 0)) return date;
      return date + QLatin1Char(' ') + locale_.toString(local.time(), timeFormat_);
    }
    default:
      return value.toString();
  }
}

}  // namespace tess
