/*
 * Builds and shows the uniform failure report, and turns the exception being handled into its
 * description.
 */
#include "base/error_report.h"

#include <new>

namespace tess {

QString ErrorReportText(const QString& description, const QString& location, int line) {
  return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
         QString::number(line) + QStringLiteral("\r\r") +
         QStringLiteral("Please email screenshot of this message to ") + QLatin1String(kSupportAddress);
}

void ShowErrorReport(Dialogs& dialogs, const QString& description, const QString& location, int line) {
  dialogs.message(ErrorReportText(description, location, line), QStringLiteral("Application Error"),
                  MessageIcon::Warning, MessageButtons::Ok);
}

QString CurrentFailureDescription() {
  // Rethrows the active exception to sort it; bad_alloc must precede std::exception, its base.
  // With no active exception, this calls std::terminate.
  try {
    throw;
  } catch (const Failure& f) {
    return f.description();
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown failure");
  }
}

}  // namespace tess
