// Pointer images from Windows cursor (.CUR) and icon (.ICO) files.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

namespace tess {

struct CursorImage {
  QImage image;
  QPoint hotspot;
};

/// Reads the image of a .CUR or .ICO file (the 32-pixel one when there are several, else the
/// first) and its hotspot: for a cursor the one stored in its directory entry, for an icon the
/// centre. Images may be stored as a device-independent bitmap or as PNG.
/// Throws Failure with what is wrong.
CursorImage ReadCursorImage(const QByteArray& bytes);
CursorImage ReadCursorFile(const QString& path);

/// The pointer made from a .CUR or .ICO file. Throws Failure.
QCursor LoadCursorFile(const QString& path);

}  // namespace tess
