#include "platform/qt/cursor_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace tess {
namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;  // far beyond any real pointer image
constexpr int kHeaderSize = 6;
constexpr int kEntrySize = 16;

quint16 U16(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
quint32 U32(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
void PutU16(QByteArray& b, qsizetype at, quint16 v) {
  qToLittleEndian(v, reinterpret_cast<uchar*>(b.data()) + at);
}

[[noreturn]] void Invalid(const QString& why) { throw Failure(QStringLiteral("Invalid picture: ") + why); }

}  // namespace

CursorImage ReadCursorImage(const QByteArray& bytes) {
  if (bytes.size() < kHeaderSize) Invalid(QStringLiteral("the file is too short"));
  const quint16 type = U16(bytes, 2);
  const quint16 count = U16(bytes, 4);
  if (U16(bytes, 0) != 0 || (type != 1 && type != 2)) Invalid(QStringLiteral("not a cursor or icon file"));
  if (count == 0) Invalid(QStringLiteral("the file holds no image"));
  if (bytes.size() < kHeaderSize + qsizetype(count) * kEntrySize)
    Invalid(QStringLiteral("the directory is cut off"));

  // Prefer the 32-pixel image, the usual pointer size.
  qsizetype entry = kHeaderSize;
  for (int i = 0; i < count; ++i) {
    const qsizetype at = kHeaderSize + qsizetype(i) * kEntrySize;
    if (quint8(bytes[at]) == 32) {
      entry = at;
      break;
    }
  }
  const int width = quint8(bytes[entry]) == 0 ? 256 : quint8(bytes[entry]);
  const int height = quint8(bytes[entry + 1]) == 0 ? 256 : quint8(bytes[entry + 1]);
  const quint32 size = U32(bytes, entry + 8);
  const quint32 offset = U32(bytes, entry + 12);
  if (size == 0 || offset > quint64(bytes.size()) || size > quint64(bytes.size()) - offset)
    Invalid(QStringLiteral("the image lies outside the file"));
  const QByteArray data = bytes.mid(offset, size);

  QImage image;
  if (data.startsWith("\x89PNG\r\n\x1a\n")) {
    image = QImage::fromData(data, "PNG");
  } else {
    if (data.size() < 40) Invalid(QStringLiteral("the bitmap header is cut off"));
    // Hand the bitmap to Qt's icon reader as a one-image icon file; in a cursor's entry the
    // fields that an icon uses for planes and bit count hold the hotspot instead.
    QByteArray icon(kHeaderSize + kEntrySize, '\0');
    PutU16(icon, 2, 1);
    PutU16(icon, 4, 1);
    icon[kHeaderSize] = bytes[entry];
    icon[kHeaderSize + 1] = bytes[entry + 1];
    icon[kHeaderSize + 2] = bytes[entry + 2];
    PutU16(icon, kHeaderSize + 4, 1);
    PutU16(icon, kHeaderSize + 6, U16(data, 14));  // biBitCount
    qToLittleEndian(quint32(data.size()), reinterpret_cast<uchar*>(icon.data()) + kHeaderSize + 8);
    qToLittleEndian(quint32(icon.size()), reinterpret_cast<uchar*>(icon.data()) + kHeaderSize + 12);
    icon += data;
    QBuffer buffer(&icon);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    image = reader.read();
  }
  if (image.isNull()) Invalid(QStringLiteral("the image cannot be decoded"));

  QPoint hotspot(image.width() / 2, image.height() / 2);
  if (type == 2) {
    // Hotspots are given for the entry's nominal size; scale them if the image differs.
    hotspot = QPoint(U16(bytes, entry + 4) * image.width() / width,
                     U16(bytes, entry + 6) * image.height() / height);
    hotspot.setX(std::min(hotspot.x(), image.width() - 1));
    hotspot.setY(std::min(hotspot.y(), image.height() - 1));
  }
  return {image, hotspot};
}

CursorImage ReadCursorFile(const QString& path) {
  // Regular files only: opening a pipe would wait for a writer, and a device may never end.
  // Opened without waiting, and checked on the open file, so nothing can slip in between.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Failure(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(QStringLiteral("Not a regular file: ") + path);
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw Failure(file.errorString() + QStringLiteral(": ") + path);
  }
  if (file.size() > kMaxFileSize) Invalid(QStringLiteral("the file is too large"));
  return ReadCursorImage(file.readAll());
}

QCursor LoadCursorFile(const QString& path) {
  const CursorImage c = ReadCursorFile(path);
  return QCursor(QPixmap::fromImage(c.image), c.hotspot.x(), c.hotspot.y());
}

}  // namespace tess
