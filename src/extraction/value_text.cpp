/*
 * Turns property values read from workbooks into the texts the results table shows, and into
 * matching spreadsheet number formats and typed cell values. PropertyValueText works out the
 * locale's short date pattern and zone-free long time pattern once, at construction. Its call
 * operator formats values with those patterns, and spreadsheetFormat translates the same patterns
 * through SpreadsheetFormatOfPattern, so an exported cell shows what the table shows.
 * CellValueOfProperty decides which properties get a number or date beside their text.
 */
#include "extraction/value_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tess {
namespace {

/// The locale's long time format without its time-zone name ("t" runs outside quotes), and
/// without the brackets that held only the name ("H:mm:ss (t)" in Spanish and Persian).
QString TimeFormatWithoutZone(const QLocale& locale) {
  const QString f = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar c : f) {
    // The quote is toggled before the 't' test, so quotes are kept and a 't' inside quoted text
    // survives.
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    out += c;
  }
  // Example: "H:mm:ss (t)" becomes "H:mm:ss ()", then "H:mm:ss ", and simplified() trims it to
  // "H:mm:ss".
  out.replace(QStringLiteral("()"), QString());
  return out.simplified();
}

}  // namespace

PropertyValueText::PropertyValueText(const QLocale& locale)
    : locale_(locale),
      dateFormat_(locale.dateFormat(QLocale::ShortFormat)),
      timeFormat_(TimeFormatWithoutZone(locale)) {}

QString SpreadsheetFormatOfPattern(const QString& pattern) {
  QString out;
  QString literal;
  const auto flush = [&] {
    // A double quote cannot stand inside quoted text: it is escaped on its own.
    const QStringList parts = literal.split(QLatin1Char('"'));
    // Example: the literal a"b splits into "a" and "b" and is written as "a"\""b"; a lone quote
    // gives two empty parts and only \".
    for (qsizetype i = 0; i < parts.size(); ++i) {
      if (i > 0) out += QStringLiteral("\\\"");
      if (!parts[i].isEmpty()) out += QLatin1Char('"') + parts[i] + QLatin1Char('"');
    }
    literal.clear();
  };
  const auto code = [&](const QString& c) {
    flush();
    out += c;
  };
  const qsizetype n = pattern.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('\'')) {  // quoted text; two quotes are one
      // Outside quoted text, a doubled quote adds one quote to the literal.
      if (i + 1 < n && pattern[i + 1] == QLatin1Char('\'')) {
        literal += c;
        i += 2;
        continue;
      }
      for (++i; i < n; ++i) {
        if (pattern[i] == QLatin1Char('\'')) {
          // A doubled quote inside quoted text adds one quote; i++ passes the first, and the
          // loop's ++i passes the second.
          if (i + 1 < n && pattern[i + 1] == QLatin1Char('\'')) {
            literal += pattern[i++];
            continue;
          }
          ++i;
          break;
        }
        literal += pattern[i];
      }
      continue;
    }
    // Each case sets run to the characters it consumes, and the rest is handled on the next pass:
    // "ddddd" becomes "dddd" and then "d".
    qsizetype run = 1;
    while (i + run < n && pattern[i + run] == c) ++run;
    switch (c.unicode()) {
      case 'd':
        run = qMin<qsizetype>(run, 4);
        code(QString(run, QLatin1Char('d')));
        break;
      case 'M':
        run = qMin<qsizetype>(run, 4);
        code(QString(run, QLatin1Char('m')));
        break;
      case 'y':
        // "yyy" takes "yy" and leaves one 'y', which a run of one makes literal text.
        if (run >= 4) {
          run = 4;
          code(QStringLiteral("yyyy"));
        } else if (run >= 2) {
          run = 2;
          code(QStringLiteral("yy"));
        } else {
          literal += c;
        }
        break;
      case 'h':
      case 'H':
        run = qMin<qsizetype>(run, 2);
        code(QString(run, QLatin1Char('h')));
        break;
      case 'm':
        run = qMin<qsizetype>(run, 2);
        code(QString(run, QLatin1Char('m')));
        break;
      case 's':
        run = qMin<qsizetype>(run, 2);
        code(QString(run, QLatin1Char('s')));
        break;
      case 'z':
        // Milliseconds become literal zeros, quoted like other text: "zzz" gives "000".
        run = qMin<qsizetype>(run, 3);
        literal += QString(run, QLatin1Char('0'));
        break;  // no milliseconds
      case 'A':
      case 'a': {
        // "AP" or "ap" consumes two characters; a lone 'A' or 'a' consumes one.
        const bool pair =
            i + 1 < n && (pattern[i + 1] == QLatin1Char('P') || pattern[i + 1] == QLatin1Char('p'));
        run = pair ? 2 : 1;
        code(c == QLatin1Char('A') ? QStringLiteral("AM/PM") : QStringLiteral("am/pm"));
        break;
      }
      case 't':
        break;  // the zone name: the spreadsheet has none
      default:
        run = 1;
        literal += c;
        break;
    }
    i += run;
  }
  flush();
  return out;
}

QVariant CellValueOfProperty(const QString& sourceName, const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QDateTime:
      return value;
    case QMetaType::LongLong:
    case QMetaType::Int:
      // Only these two properties become numbers; other integer properties are shown as text
      // alone.
      return sourceName == QLatin1String("Total Editing Time") ||
                     sourceName == QLatin1String("Revision Number")
                 ? QVariant(value.toLongLong())
                 : QVariant();
    case QMetaType::QString: {
      // A whole number written as a spreadsheet shows it: no sign but "-", no leading zero,
      // at most 15 digits (more do not show exactly).
      static const QRegularExpression whole(QStringLiteral("^-?(0|[1-9][0-9]{0,14})$"));
      // Example: Revision Number "12" gives 12; "007", "+5" and a sixteen-digit text give an
      // invalid value.
      if ((sourceName == QLatin1String("Revision Number") ||
           sourceName == QLatin1String("Total Editing Time")) &&
          whole.match(value.toString()).hasMatch())
        return value.toString().toLongLong();
      return {};
    }
    default:
      return {};
  }
}

QString PropertyValueText::spreadsheetFormat(bool withTime) const {
  const QString date = SpreadsheetFormatOfPattern(dateFormat_);
  if (!withTime) return date;
  // The quoted blank matches the blank that the call operator puts between date and time.
  return date + QStringLiteral("\" \"") + SpreadsheetFormatOfPattern(timeFormat_);
}

QString PropertyValueText::operator()(const QVariant& value) const {
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::LongLong:
      return QString::number(value.toLongLong());
    case QMetaType::Int:
      return QString::number(value.toInt());
    case QMetaType::Double:
      // Fifteen significant digits, so 0.1 shows as 0.1 rather than with binary noise.
      return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDateTime: {
      const QDateTime local = value.toDateTime().toLocalTime();
      const QString date = locale_.toString(local.date(), dateFormat_);
      // A time of exactly local midnight shows the date alone, matching spreadsheetFormat(false).
      if (local.time() == QTime(0, 0)) return date;
      return date + QLatin1Char(' ') + locale_.toString(local.time(), timeFormat_);
    }
    default:
      return value.toString();
  }
}

}  // namespace tess
