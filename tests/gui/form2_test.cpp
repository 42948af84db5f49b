// The property selection dialog on the in-memory store: layout, load, box clicks, pointer
// rules and "Close".
#include "ui/form2.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "fakes/fake_platform.h"

using namespace tess;

namespace {
// Resources folder, reached from the test data folder through two parent steps; the hand cursor
// and the program picture are read from it.
const QString kResources = QStringLiteral(TESSARINE_TEST_DATA "/../../resources");
// Settings key of box n, e.g. Key(5) is "Column5"; the tests expect box n to be stored under it.
QString Key(int n) { return QStringLiteral("Column%1").arg(n); }

/// True when \p icon shows the program's picture (an icon of a missing resource is not null).
bool ShowsTheProgramPicture(const QIcon& icon) {
  // Compared as pixmaps hold them (premultiplied), the form a round trip keeps exactly.
  const auto format = QImage::Format_ARGB32_Premultiplied;
  // Both sides are converted to one format, so the result of comparing QImages does not hang on
  // how each one was loaded.
  const QImage expected = QImage(kResources + QStringLiteral("/tessarine.png")).convertToFormat(format);
  // A missing picture file gives a null image. Returning false here keeps a missing resource from
  // being compared at all.
  if (expected.isNull()) return false;
  // The icon is rendered at the picture's own size, so a match needs no scaling step.
  return icon.pixmap(expected.size()).toImage().convertToFormat(format) == expected;
}
}  // namespace

// Each slot runs against a fresh fake platform whose files live in a temporary folder of its own,
// so no test sees another's settings, writes or messages.
class Form2Test : public QObject {
  Q_OBJECT

  std::unique_ptr<fakes::FakePlatform> fake_;
  std::unique_ptr<QTemporaryDir> folder_;
  // Built in init() from the fake and the folder, and handed to every dialog the slots create.
  Platform platform_;

  // The hand cursor is copied into the platform's folder before the dialog is built and loaded, so
  // load() can find it. Without the copy the custom pointer stays the arrow (see
  // withoutHandCursorTheCustomPointerIsTheArrow).
  std::unique_ptr<Form2> makeDialog(bool handCursor = false) {
    if (handCursor)
      QFile::copy(kResources + QStringLiteral("/HAND-M.CUR"),
                  folder_->filePath(QStringLiteral("HAND-M.CUR")));
    auto dialog = std::make_unique<Form2>(platform_);
    dialog->load();
    return dialog;
  }

 private slots:
  // Qt Test calls init() before every test slot. Replacing all three members here gives each slot
  // empty settings and an empty folder.
  void init() {
    fake_ = std::make_unique<fakes::FakePlatform>();
    folder_ = std::make_unique<QTemporaryDir>();
    platform_ = fake_->platform(folder_->path());
  }

  // Built without load(), so this checks the layout alone and the boxes start unchecked.
  void boxesStandInTwoColumnsOfNine() {
    Form2 dialog(platform_);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Excel Properties"));
    QCOMPARE(dialog.size(), QSize(536, 287));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // Twips become pixels at 15 per pixel and are rounded: 200/15 = 13.3 gives 13, 600/15 = 40,
    // 1000/15 = 66.7 gives 67.
    const int rows[] = {13, 40, 67, 93, 120, 147, 173, 200, 227};  // 200 + 400 k twips
    const char* captions[] = {"Title",
                              "Subject",
                              "Author",
                              "Manager",
                              "Company",
                              "Category",
                              "Keywords",
                              "Comments",
                              "Hyperlink Base",
                              "Template",
                              "Date Created",
                              "Date Modified",
                              "Date Accessed",
                              "Printed",
                              "Last Saved By",
                              "Revision Number",
                              "Total Editing Time",
                              "Number Of Sheets"};
    // Boxes 1 to 9 form the left column at x 16 and boxes 10 to 18 the right at x 272. (n - 1) % 9
    // picks the row, so box 10 shares y 13 with box 1.
    for (int n = 1; n <= 18; ++n) {
      QCheckBox* box = dialog.findChild<QCheckBox*>(QStringLiteral("Check%1").arg(n));
      QVERIFY(box == dialog.box(n));
      QCOMPARE(box->text(), QString::fromUtf8(captions[n - 1]));
      QCOMPARE(box->pos(), QPoint(n <= 9 ? 16 : 272, rows[(n - 1) % 9]));
      QCOMPARE(box->height(), 16);
      QVERIFY(box->width() >= box->sizeHint().width());  // the whole caption shows
      // A box may reach the next column's left edge (272), or the dialog's right edge (536), but
      // never cross it.
      QVERIFY(box->x() + box->width() <= (n <= 9 ? 272 : 536));
      QCOMPARE(box->font().pointSizeF(), 9.0);
      QVERIFY(box->font().bold());
      QVERIFY(!box->isChecked());  // nothing before the load
    }
    // Found by object name, so the name "PushButton11" is part of what the dialog must keep.
    QPushButton* close = dialog.findChild<QPushButton*>(QStringLiteral("PushButton11"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(close->geometry(), QRect(8, 252, 520, 27));
    QCOMPARE(close->font().pointSizeF(), 11.25);
    QVERIFY(close->font().bold());
  }

  // Only Column2 and Column3 are stored beforehand. "0" and also "1.0" leave their boxes
  // unchecked, and the 16 keys that are absent come up checked.
  void loadShowsTheStoredSelection() {
    fake_->settings.values[Key(2)] = QStringLiteral("0");
    fake_->settings.values[Key(3)] = QStringLiteral("1.0");
    auto dialog = makeDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Tessarine"));
    QVERIFY(ShowsTheProgramPicture(dialog->windowIcon()));
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(dialog->palette().color(QPalette::Window), face);
    QCOMPARE(dialog->box(7)->palette().color(QPalette::Window), face);
    for (int n = 1; n <= 18; ++n) QCOMPARE(dialog->box(n)->isChecked(), n != 2 && n != 3);
    // The stored "1.0" is read but never rewritten. The 16 writes match the 16 keys that were
    // absent, so load() writes only missing values.
    QCOMPARE(fake_->settings.values[Key(3)], QStringLiteral("1.0"));
    QCOMPARE(fake_->settings.writes.size(), size_t(16));
    QVERIFY(fake_->dialogs.messages.empty());
  }

  // Writes from load() are cleared first, so the list holds only what the clicks stored, in click
  // order. A Space key press on a focused box stores its change like a click.
  void clickingABoxStoresItAtOnce() {
    auto dialog = makeDialog();
    fake_->settings.writes.clear();
    dialog->show();
    QTest::mouseClick(dialog->box(1), Qt::LeftButton);
    QCOMPARE(fake_->settings.values[Key(1)], QStringLiteral("0"));
    QTest::mouseClick(dialog->box(1), Qt::LeftButton);
    QTest::mouseClick(dialog->box(18), Qt::LeftButton);
    QTest::keyClick(dialog->box(5), Qt::Key_Space);
    const std::vector<std::pair<QString, QString>> expected{
        {Key(1), "0"}, {Key(1), "1"}, {Key(18), "0"}, {Key(5), "0"}};
    QCOMPARE(fake_->settings.writes, expected);
  }

  // Box 4 starts checked after load(). A failed write must leave it checked and raise exactly one
  // plain message.
  void aClickThatCannotBeStoredPutsTheBoxBack() {
    auto dialog = makeDialog();
    dialog->show();
    fake_->settings.failWrite = true;
    QTest::mouseClick(dialog->box(4), Qt::LeftButton);
    QVERIFY(dialog->box(4)->isChecked());
    QCOMPARE(fake_->dialogs.plainMessages().size(), 1);
    // Once writes succeed again, box 5 is stored as usual. Column4 still holds the "1" written by
    // load(), so the failed click left nothing behind.
    fake_->settings.failWrite = false;
    QTest::mouseClick(dialog->box(5), Qt::LeftButton);
    QCOMPARE(fake_->settings.values[Key(4)], QStringLiteral("1"));
    QCOMPARE(fake_->settings.values[Key(5)], QStringLiteral("0"));
  }

  // With the hand cursor present, the close button and box 11 set the hand (a bitmap cursor). The
  // bare background and box 6 set the arrow, and other boxes keep whichever shape came before.
  void pointerFollowsItsRules() {
    auto dialog = makeDialog(true);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const auto shape = [&] { return dialog->cursor().shape(); };
    // Four pixels in from the top right corner, above the first row of boxes (y 13), so no child
    // widget lies under this point.
    const QPoint background(dialog->width() - 4, 4);
    QTest::mouseMove(dialog->closeButton(), QPoint(30, 10));
    QCOMPARE(shape(), Qt::BitmapCursor);
    QTest::mouseMove(dialog.get(), background);
    QCOMPARE(shape(), Qt::ArrowCursor);
    QTest::mouseMove(dialog->box(11), QPoint(5, 5));
    QCOMPARE(shape(), Qt::BitmapCursor);
    QTest::mouseMove(dialog->box(3), QPoint(5, 5));  // other boxes leave it as it is
    QCOMPARE(shape(), Qt::BitmapCursor);
    QTest::mouseMove(dialog->box(6), QPoint(5, 5));
    QCOMPARE(shape(), Qt::ArrowCursor);
    QTest::mouseMove(dialog->box(3), QPoint(6, 6));
    QCOMPARE(shape(), Qt::ArrowCursor);
    // Busy wins over every rule. Moving onto widgets that would set the hand or the arrow keeps
    // the wait cursor.
    dialog->pointer().set(Pointer::Busy);
    for (QWidget* w : {static_cast<QWidget*>(dialog->closeButton()), static_cast<QWidget*>(dialog->box(11)),
                       static_cast<QWidget*>(dialog->box(6))}) {
      QTest::mouseMove(w, QPoint(7, 7));
      QCOMPARE(shape(), Qt::WaitCursor);
    }
  }

  // With no cursor file the pointer still reports Custom, but it shows the arrow, and no message
  // is raised about the missing file.
  void withoutHandCursorTheCustomPointerIsTheArrow() {
    auto dialog = makeDialog(false);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::mouseMove(dialog->closeButton(), QPoint(30, 10));
    QCOMPARE(dialog->pointer().current(), Pointer::Custom);
    QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(fake_->dialogs.messages.empty());
  }

  // The zero-delay timer fires only once exec() has started its modal loop, so the click ends that
  // loop. Closing must write nothing and say nothing.
  void closeEndsTheDialogWithoutWriting() {
    auto dialog = makeDialog();
    fake_->settings.writes.clear();
    QTimer::singleShot(0, dialog.get(), [&] { QTest::mouseClick(dialog->closeButton(), Qt::LeftButton); });
    dialog->exec();
    QVERIFY(!dialog->isVisible());
    QVERIFY(fake_->settings.writes.empty());
    QVERIFY(fake_->dialogs.messages.empty());
  }
};

// QTEST_MAIN creates the QApplication that the widgets need, then runs every private slot.
QTEST_MAIN(Form2Test)
#include "form2_test.moc"
