// The property selection dialog: eighteen check boxes and "Close". Every change of a box is
// stored at once; the dialog keeps no state of its own.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <array>

#include "platform/platform.h"
#include "platform/qt/qt_services.h"
#include "properties/selection.h"

namespace tess {

class Form2 : public QDialog, private SelectionDialog {
  Q_OBJECT
 public:
  Form2(const Platform& platform, QWidget* parent = nullptr);

  /// Form_Load: colours, pointer, the stored selection, caption and icon.
  void load();
  /// Box \p index, 1 to 18.
  QCheckBox* box(int index) const { return boxes_.at(index - 1); }
  QPushButton* closeButton() const { return pushButton11_; }
  WindowPointer& pointer() { return pointer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void useButtonFaceColours() override;
  void loadHandCursor(const QString& path) override;
  void showTicked(int index, bool ticked) override;
  void setCaptionAndIcon(const QString& caption) override;

  void hover(Pointer shape);

  const Platform& platform_;
  WindowPointer pointer_;
  std::array<QCheckBox*, 18> boxes_{};
  QPushButton* pushButton11_ = nullptr;
};

}  // namespace tess
