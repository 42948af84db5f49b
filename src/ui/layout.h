// Layout units and the fonts and icon both windows share.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QtMath>

namespace tess {

/// Twips (1/1440 inch) to logical pixels: 15 twips are one pixel at 96 dots per inch; on other
/// displays Qt scales logical pixels itself.
constexpr int TwipsToPixels(int twips) { return (twips * 2 + 15) / 30; }

/// A rectangle given as left, top, width and height in twips.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

/// Arial bold at \p points (fontconfig maps Arial to the metric-compatible Liberation Sans).
inline QFont ArialBold(qreal points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}
/// The windows' and the lists' font.
inline QFont WindowFont() { return ArialBold(9); }
/// The push buttons' font.
inline QFont ButtonFont() { return ArialBold(11.25); }

/// The program's icon, from the resources linked into the program.
QIcon ProgramIcon();

}  // namespace tess
