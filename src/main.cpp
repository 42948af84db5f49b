// Tessarine: the desktop program.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tess::Form1 form;
  if (!form.start()) return 1;  // the spreadsheet service is unavailable: end without a window
  return app.exec();
}
