/*
 * Builds a fixed-size modal dialog with eighteen boxes taken from kPropertyCatalogue and placed in
 * twips, plus a Close button. Each click goes straight to CheckClicked with the shared Platform,
 * and a refused change puts the box back. load() hands the dialog to Form2_Load, which works
 * through the SelectionDialog overrides for colours, cursor, ticks, caption and icon. The pointer
 * shape follows the mouse through an event filter on three widgets and the dialog's own move
 * events. While the pointer is busy, the shape is left alone.
 */
#include "ui/form2.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "platform/qt/cursor_file.h"
#include "properties/catalogue.h"
#include "ui/layout.h"

namespace tess {

Form2::Form2(const Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform), pointer_(this) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Excel Properties"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(TwipsToPixels(8040), TwipsToPixels(4305));
  setFont(WindowFont());
  // This is needed so that mouseMoveEvent arrives with no button held; without it the bare
  // background would never reset the pointer.
  setMouseTracking(true);

  // Two columns of nine: Check1..Check9 on the left, Check10..Check18 on the right.
  for (const PropertyEntry& entry : kPropertyCatalogue) {
    auto* box = new QCheckBox(QString::fromUtf8(entry.caption), this);
    box->setObjectName(QStringLiteral("Check%1").arg(entry.index));
    // For example, index 12 gives column 1 and row 2: left 4080 and top 1000 twips, which is 272
    // and 67 pixels.
    const int column = (entry.index - 1) / 9;
    const int row = (entry.index - 1) % 9;
    const QRect place = TwipsRect(column == 0 ? 240 : 4080, 200 + 400 * row, 0, 240);
    // The zero width from TwipsRect is replaced by the box's own size hint, so each caption gets
    // the width it needs.
    box->setGeometry(place.x(), place.y(), box->sizeHint().width(), place.height());
    const int index = entry.index;
    connect(box, &QCheckBox::clicked, this, [this, box, index](bool ticked) {
      if (!CheckClicked(platform_, index, ticked)) {
        // The blocker keeps the revert from emitting the box's change signals.
        const QSignalBlocker blocker(box);
        box->setChecked(!ticked);  // not stored: show what the store still holds
      }
    });
    // Catalogue indices must run from 1 to 18, because operator[] does not check them.
    boxes_[entry.index - 1] = box;
  }

  pushButton11_ = new QPushButton(QStringLiteral("Close"), this);
  pushButton11_->setObjectName(QStringLiteral("PushButton11"));
  pushButton11_->setGeometry(TwipsRect(120, 3780, 7800, 405));
  pushButton11_->setFont(ButtonFont());
  // This keeps the button from becoming the dialog's default, so Enter does not press it.
  pushButton11_->setAutoDefault(false);
  connect(pushButton11_, &QPushButton::clicked, this,
          [this] { Pushbutton11_Click(platform_, [this] { accept(); }); });

  // Only these three widgets are watched: Close and box 11 get the custom pointer and box 6 the
  // default one, while the other boxes leave the pointer as it was.
  for (QWidget* w : {static_cast<QWidget*>(pushButton11_), static_cast<QWidget*>(box(11)),
                     static_cast<QWidget*>(box(6))}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
}

void Form2::load() { Form2_Load(platform_, *this); }

void Form2::useButtonFaceColours() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, face);
  setPalette(pal);
  setAutoFillBackground(true);
  for (QCheckBox* b : boxes_) {
    QPalette boxPalette = b->palette();
    boxPalette.setColor(QPalette::Window, face);
    b->setPalette(boxPalette);
    b->setAutoFillBackground(true);
  }
}

void Form2::loadHandCursor(const QString& path) { pointer_.setCustomCursor(LoadCursorFile(path)); }

void Form2::showTicked(int index, bool ticked) { box(index)->setChecked(ticked); }

void Form2::setCaptionAndIcon(const QString& caption) {
  setWindowTitle(caption);
  setWindowIcon(ProgramIcon());
}

void Form2::hover(Pointer shape) {
  if (!pointer_.busy()) pointer_.set(shape);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
    if (watched == pushButton11_ || watched == box(11))
      hover(Pointer::Custom);
    else if (watched == box(6))
      hover(Pointer::Default);
  }
  // The filter never consumes an event, so the watched widgets still get every event.
  return QDialog::eventFilter(watched, event);
}

void Form2::mouseMoveEvent(QMouseEvent* event) {
  if (!childAt(event->position().toPoint())) hover(Pointer::Default);  // the bare background
  QDialog::mouseMoveEvent(event);
}

}  // namespace tess
