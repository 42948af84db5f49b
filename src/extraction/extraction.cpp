// "3. Start Extracting": one row of document properties per listed workbook, and the checks
// that a spreadsheet application instance can be created.
#include "extraction/extraction.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>

#include "app/error_report.h"
#include "app/settings.h"
#include "app/shell_helpers.h"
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

/// Ends the busy state on every way out of the run.
struct BusyGuard {
  bool& flag;
  ~BusyGuard() { flag = false; }
};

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

void ExtractionRun::PushButton3_Click(const Platform& p, FileList& files, ResultsTable& table,
                                      SpreadsheetFactory& factory) {
  ReportingOperation op(*p.dialogs, location::kStartExtracting);

  op.setLine(100);
  if (busy_) return;  // a press during a run does nothing
  op.setLine(102);
  busy_ = true;
  BusyGuard clearBusy{busy_};  // statement 258 on every path
  op.step(104, [&] { p.events->yield(); });

  if (op.test(106, [&] { return files.count() == 0; })) {
    op.step(256, [&] { ShowMessage(p, QStringLiteral("No files added.")); });
    op.setLine(258);
    return;
  }

  op.step(108, [&] { p.pointer->set(Pointer::Busy); });
  op.step(110, [&] { table.clearColumns(); });
  op.step(112, [&] { table.addColumn(QStringLiteral("Filename")); });
  QStringList propertyNames;  // source names of the selected entries 1 to 17
  op.setLine(114);
  bool sheetsSelected = false;

  for (const PropertyEntry& entry : kPropertyCatalogue) {
    const int n = entry.index;
    op.setLine(116);
    op.step(118, [&] { p.events->yield(); });
    const bool selected = op.test(120, [&] {
      const QString key = entry.settingsKey();
      return SelectionNumber(key, ReadSetting(*p.settings, key, QStringLiteral("1"))) == 1;
    });
    if (!selected) continue;
    op.step(120 + 4 * n, [&] { table.addColumn(QString::fromUtf8(entry.header)); });
    if (entry.isSheetCount())
      sheetsSelected = true;
    else
      op.step(122 + 4 * n, [&] { propertyNames.append(QString::fromUtf8(entry.source)); });
  }
  op.setLine(194);

  op.step(196, [&] { table.clearRows(); });
  op.step(198, [&] { p.events->yield(); });

  std::unique_ptr<SpreadsheetApplication> app;
  op.step(200, [&] { app = factory.create(); });
  // Calls on an instance that was never obtained fail, as calls through an unset object do.
  auto application = [&]() -> SpreadsheetApplication& {
    if (!app) throw Failure(QStringLiteral("Object variable or With block variable not set"));
    return *app;
  };

  const PropertyValueText toText;
  int n = 0;
  op.step(202, [&] { n = files.count(); });
  for (int i = 1; i <= n; ++i) {
    op.step(204, [&] { p.events->yield(); });
    op.step(206, [&] {
      const int current = files.count();  // rows may be added while the run yields
      if (current == 0) throw Failure(QStringLiteral("Division by zero"));
      p.progress->setValue(static_cast<double>(i) / current * 100.0);
    });
    QString path;
    op.step(208, [&] { path = files.at(i - 1); });  // read by position when its turn comes
    op.step(210, [&] { p.progress->setText(QStringLiteral("Processing: ") + FileNameOfPath(path)); });
    op.step(212, [&] { p.events->yield(); });
    op.step(214, [&] { application().workbooksOpen(path); });
    op.step(216, [&] { p.events->yield(); });
    op.step(218, [&] { application().setDisplayAlerts(false); });
    op.step(220, [&] { application().setAskToUpdateLinks(false); });
    int row = -1;
    op.step(222, [&] { row = table.addRow(path); });
    op.setLine(224);
    for (int k = 1; k <= propertyNames.size(); ++k) {
      op.step(226, [&] {
        // Reading one property is silent: any failure on the way gives the empty text.
        const QString value = Silently(QString(), [&] {
          return toText(application().activeWorkbook().builtinDocumentPropertyIfAny(propertyNames[k - 1]));
        });
        table.setSubItem(row, k, value);
      });
      op.setLine(228);
    }
    op.step(230, [&] {
      const int count = application().activeWorkbook().worksheetsCount();
      if (sheetsSelected)
        table.setSubItem(row, static_cast<int>(propertyNames.size()) + 1, QString::number(count));
    });
    op.step(232, [&] { application().activeWorkbook().close(); });
    op.setLine(234);
  }

  op.step(236, [&] { application().quit(); });
  op.step(238, [&] { propertyNames.clear(); });
  op.step(240, [&] { app.reset(); });

  op.setLine(242);
  for (int r = 0; r < table.rows(); ++r) {
    op.step(244, [&] { table.setChecked(r, true); });
    op.setLine(246);
  }
  op.step(248, [&] { p.pointer->set(Pointer::Default); });
  op.step(250, [&] { p.progress->setValue(0); });
  op.step(252, [&] { p.progress->setText(QStringLiteral("Progress Bar")); });
  op.step(254, [&] { ShowMessage(p, QStringLiteral("Done.")); });
  op.setLine(258);
}

QString NotInstalledAdvice() {
  return QStringList{
      QStringLiteral("Error 842001. A normal instance of Excel could not be created."),
      QStringLiteral("1. Please make sure Excel is installed on this computer."),
      QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens immediately "
                     "without any interrupting window (such as an Excel file recovery window)."),
      QStringLiteral("3. Please make sure that when you double-click on a XLS or XLSX file that Excel "
                     "opens normally without any interrupting messages."),
      QStringLiteral("4. All versions of Excel are supported by this software except for the rare Excel "
                     "Starter and Student editions."),
  }
      .join(QStringLiteral("\r\n\r\n"));
}

bool IsInstalledCheck(const Platform& p, SpreadsheetFactory& factory) {
  // The instance only proves the service works: it is dropped at once, without quit.
  const bool obtained = Silently(false, [&] { return factory.create() != nullptr; });
  if (obtained) return true;
  ShowMessage(p, NotInstalledAdvice());
  return false;
}

bool SaveResultsAsExcelFileIsExcelInstalled(const Platform& p, SpreadsheetFactory& factory) {
  bool failed = false;
  bool obtained = false;
  try {
    obtained = factory.create() != nullptr;  // dropped at once, without quit
  } catch (...) {
    failed = true;
  }
  if (!obtained)
    ShowMessage(p, QStringLiteral("Excel is not installed on this computer. You need to have it installed "
                                  "to use this software without error."));
  return !failed;  // the result follows the failure, not the message
}

}  // namespace tess
