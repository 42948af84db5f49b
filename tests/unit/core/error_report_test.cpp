// The uniform failure report: its text byte for byte and the continuation rule.
#include <gtest/gtest.h>

#include "base/error_report.h"
#include "base/shell_helpers.h"
#include "fakes/fake_platform.h"

using namespace tess;

// The report is the description, a CR LF, the location line ending in the given line number, two
// bare carriage returns, then the closing request; the whole string is compared, so any change to
// a separator fails here.
TEST(ErrorReport, TextByteForByte) {
  const QString text = ErrorReportText(QStringLiteral("Disk full"), location::kForm1Load, 104);
  EXPECT_EQ(text, QStringLiteral("Disk full\r\nin Corvalis2021/08/31.Form1.Form_Load at line 104\r\r"
                                 "Please email screenshot of this message to support@quillmere.com"));
}

// Each step runs inside the operation; a throw is caught, shown as one warning dialog with only an
// OK button, and the later steps still run, so only 100 and 104 record themselves.
TEST(ErrorReport, FailedStepIsReportedAndTheOperationGoesOn) {
  fakes::FakeDialogs dialogs;
  ReportingOperation op(dialogs, location::kForm2Close);
  std::vector<int> ran;
  op.step(100, [&] { ran.push_back(100); });
  op.step(102, [&] {
    throw Failure(QStringLiteral("first"));
  });
  // A statement without a number of its own fails under the last number reached.
  op.run([&] { throw std::runtime_error("second"); });
  op.step(104, [&] { ran.push_back(104); });
  EXPECT_EQ(ran, (std::vector<int>{100, 104}));
  // Two reports, one per throw: a Failure and a std::runtime_error are both caught, and each one's
  // text becomes the description.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Application Error"));
  EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::Ok);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(
      QStringLiteral("first\r\nin Corvalis2021/08/31.Form2.Pushbutton11_Click at line 102\r\r")));
  EXPECT_TRUE(dialogs.messages[1].text.startsWith(QStringLiteral("second\r\n")));
  EXPECT_TRUE(dialogs.messages[1].text.contains(QStringLiteral("at line 102\r\r")));
}

// When evaluating the condition throws, the failure is reported and test returns true so the
// guarded steps run; a condition that returns normally gives its own value with no report.
TEST(ErrorReport, FailedConditionRunsTheGuardedSteps) {
  fakes::FakeDialogs dialogs;
  ReportingOperation op(dialogs, location::kForm1Load);
  EXPECT_TRUE(op.test(112, []() -> bool { throw Failure(QStringLiteral("unreadable")); }));
  EXPECT_FALSE(op.test(114, [] { return false; }));
  // Only the throwing condition produced a report; the one that returned false adds none.
  ASSERT_EQ(dialogs.reports().size(), 1);
  EXPECT_TRUE(dialogs.reports()[0].contains(QStringLiteral("at line 112")));
}

// The cases pin how many words are kept: one of one, one of two, three of four, seven of nine.
TEST(ApplicationTitle, DropsWordsFromTheEnd) {
  struct Case {
    const char* name;
    const char* title;
  } cases[] = {
      {"Tessarine", "Tessarine"},  // one word: kept whole
      {"Tessarine Pro", "Tessarine"},
      {"Tessarine Workbook Property Lister", "Tessarine Workbook Property"},
      {"Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota", "Alpha Beta Gamma Delta Epsilon Zeta Eta"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.name)), QString::fromUtf8(c.title)) << c.name;
}

// The text after the last slash: a bare name comes back whole, and a path ending in a slash gives
// an empty string.
TEST(FileNameOfPath, LastComponent) {
  EXPECT_EQ(FileNameOfPath(QStringLiteral("/a/b/c.xlsx")), QStringLiteral("c.xlsx"));
  EXPECT_EQ(FileNameOfPath(QStringLiteral("c.xlsx")), QStringLiteral("c.xlsx"));
  EXPECT_EQ(FileNameOfPath(QStringLiteral("/a/b/")), QString());
}
