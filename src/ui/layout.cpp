#include "ui/layout.h"

// The resources are compiled into this static library; nothing in it refers to them, so the
// linker would leave them out of the program. Registering them here pulls them in.
static void InitProgramResources() { Q_INIT_RESOURCE(tessarine); }

namespace tess {

QIcon ProgramIcon() {
  static const bool registered = (InitProgramResources(), true);
  Q_UNUSED(registered);
  return QIcon(QStringLiteral(":/tessarine.png"));
}

}  // namespace tess
