#include "platform/qt/qt_services.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace tess {

bool QtClipboard::clear() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->clear();
  return true;
}

bool QtClipboard::setText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  // Qt reports no failure of its own: read back what the clipboard now holds.
  return clipboard->text() == text;
}

bool QtShell::open(const QString& path) {
  // The desktop's opener reports success as soon as it starts, even when no application is
  // registered for the file's type; ask the MIME database first so that such a file is
  // reported as not opened (the caller then tells the user where it is).
  const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
      query.readAllStandardOutput().trimmed().isEmpty())
    return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtEventLoop::yield() {
  // Loops yield once per item; letting the window repaint and take input every few
  // milliseconds keeps it responsive without spending the loop's time on painting.
  constexpr qint64 kIntervalMs = 15;
  if (clock_.isValid() && !clock_.hasExpired(kIntervalMs)) return;
  QCoreApplication::processEvents();
  clock_.start();
}

void WindowPointer::set(Pointer p) {
  current_ = p;
  if (!window_) return;
  switch (p) {
    case Pointer::Default:
      window_->setCursor(Qt::ArrowCursor);
      break;
    case Pointer::Busy:
      window_->setCursor(Qt::WaitCursor);
      break;
    case Pointer::Custom:
      window_->setCursor(custom_ ? *custom_ : QCursor(Qt::ArrowCursor));
      break;
  }
}

TextProgressBar::TextProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void TextProgressBar::setDisplayText(const QString& text) {
  text_ = text;
  setFormat(text);  // keeps the accessible text in step; text() above is what is drawn
  update();
}

void BarProgress::setValue(double percent) {
  if (!bar_) return;
  const double clamped = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
  bar_->setValue(static_cast<int>(std::lround(clamped)));
}

void BarProgress::setText(const QString& text) {
  if (bar_) bar_->setDisplayText(text);
}

}  // namespace tess
