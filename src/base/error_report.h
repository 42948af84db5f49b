// The uniform failure report ("Application Error") and the reporting operation that guards
// the numbered steps of a handler: a failed step is reported, then the handler goes on.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "platform/platform.h"

namespace tess {

/// Where support requests go; completes the last line of every report. Set once in
/// CMakeLists.txt, which gives the package the same address.
inline constexpr char kSupportAddress[] = TESSARINE_SUPPORT_ADDRESS;

/// Location texts of the reporting operations (the trailing blank is part of each).
namespace location {
inline const QString kForm1Load = QStringLiteral("in Corvalis2021/08/31.Form1.Form_Load ");
inline const QString kClearList = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton8_Click ");
inline const QString kAddFiles = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton7_Click ");
inline const QString kAddFolder = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton4_Click ");
inline const QString kSubDirectories =
    QStringLiteral("in Mirrowen2021/08/31.AddFolder.GetSubDirectories2016 ");
inline const QString kLoadSamples = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton9_Click ");
inline const QString kChooseProperties = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton6_Click ");
inline const QString kForm2Load = QStringLiteral("in Corvalis2021/08/31.Form2.Form_Load ");
inline const QString kForm2Close = QStringLiteral("in Corvalis2021/08/31.Form2.Pushbutton11_Click ");
inline const QString kStartExtracting = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton3_Click ");
inline const QString kClearResults = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton5_Click ");
inline const QString kSaveText = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton1_Click ");
inline const QString kSaveTextWriter =
    QStringLiteral("in Corvalis2021/08/31.Main.SaveListviewProperlySpaced ");
inline const QString kSaveWorkbook = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton13_Click ");
inline const QString kCopyClipboard = QStringLiteral("in Corvalis2021/08/31.Form1.PushButton2_Click ");
}  // namespace location

/// The report's text: description, CR LF, location, "at line ", line, CR CR, support request.
QString ErrorReportText(const QString& description, const QString& location, int line);

/// Shows the report modally ("Application Error", warning icon, OK).
void ShowErrorReport(Dialogs& dialogs, const QString& description, const QString& location, int line);

/// The description of the exception being handled (call inside a catch block).
QString CurrentFailureDescription();

/// One run of a reporting operation: carries its location text and current line.
///
///   ReportingOperation op(dialogs, location::kClearList);
///   op.step(100, [&] { list.clear(); });
///   if (op.test(112, [&] { return settings.read("Snapshot", "").isEmpty(); })) { ... }
class ReportingOperation {
 public:
  ReportingOperation(Dialogs& dialogs, QString location)
      : dialogs_(dialogs), location_(std::move(location)) {}

  int line() const { return line_; }
  void setLine(int line) { line_ = line; }

  /// Sets the current line and runs \p action; a failure is reported and false returned.
  template <class F>
  bool step(int line, F&& action) {
    line_ = line;
    return run(std::forward<F>(action));
  }
  /// Runs \p action under the current line (a statement without a number of its own).
  template <class F>
  bool run(F&& action) {
    try {
      std::forward<F>(action)();
      return true;
    } catch (...) {
      reportCurrent();
      return false;
    }
  }
  /// Evaluates a condition at \p line. A failure while evaluating is reported and the
  /// condition counts as held, so the steps it guards run next.
  template <class F>
  bool test(int line, F&& predicate) {
    line_ = line;
    try {
      return static_cast<bool>(std::forward<F>(predicate)());
    } catch (...) {
      reportCurrent();
      return true;
    }
  }
  /// Reports a failure with \p description at the current line.
  void report(const QString& description) { ShowErrorReport(dialogs_, description, location_, line_); }

 private:
  void reportCurrent() { report(CurrentFailureDescription()); }

  Dialogs& dialogs_;
  QString location_;
  int line_ = 100;
};

/// Runs \p action and returns its result, or \p fallback on any failure (a silent guard).
template <class T, class F>
T Silently(T fallback, F&& action) {
  try {
    return std::forward<F>(action)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace tess
