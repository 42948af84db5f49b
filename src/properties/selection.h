// The property selection dialog's logic: its load steps, the writing of every box change and
// its "Close". The dialog itself (src/ui/form2) only shows the boxes.
#pragma once

#include <QString>
#include <functional>

#include "platform/platform.h"

namespace tess {

/// The dialog as its load sees it. Implemented by the window; faked in tests.
class SelectionDialog {
 public:
  virtual ~SelectionDialog() = default;
  /// Background of the dialog and of its boxes become the system button-face colour.
  virtual void useButtonFaceColours() = 0;
  /// Loads the hand cursor image as the dialog's custom pointer. Throws Failure.
  virtual void loadHandCursor(const QString& path) = 0;
  /// Shows box \p index (1..18) ticked or clear; no change is written by this.
  virtual void showTicked(int index, bool ticked) = 0;
  virtual void setCaptionAndIcon(const QString& caption) = 0;
};

/// Report line of the read of box \p index during the load: 110, 112, ... 144.
constexpr int SelectionLoadLine(int index) { return 110 + 2 * (index - 1); }

/// Form_Load of the dialog, under location::kForm2Load. Each box whose key holds exactly "1"
/// is ticked, and the tick is written back as any change of the box is.
void Form2_Load(const Platform& p, SelectionDialog& dialog);

/// A change of box \p index: writes "1" (ticked) or "0" under "Column" + index at once.
/// Throws Failure when the store cannot be written.
void CheckChanged(const Platform& p, int index, bool ticked);

/// The user changed box \p index. When the choice cannot be stored the user is told so and
/// false is returned: the dialog then puts the box back, and the other boxes are untouched.
bool CheckClicked(const Platform& p, int index, bool ticked);

/// "Close", under location::kForm2Close.
void Pushbutton11_Click(const Platform& p, const std::function<void()>& closeDialog);

}  // namespace tess
