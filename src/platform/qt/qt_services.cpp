#include "platform/qt/qt_services.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

namespace tess {
namespace {

/// The desktop file of the default application for the type of \p path ("x.desktop"): empty
/// when no application is registered, nothing when the desktop cannot be asked.
std::optional<QString> DefaultApplication(const QString& path) {
  const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return std::nullopt;
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

/// The LibreOffice program that the desktop file \p desktopId starts, or empty when it
/// starts anything else (or cannot be found).
QString LibreOfficeProgram(const QString& desktopId) {
  const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
  QFile file(entry);
  if (entry.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inMainGroup = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup || !line.startsWith(QLatin1String("Exec="))) continue;
    const QStringList command = QProcess::splitCommand(line.mid(5));
    static const QRegularExpression libreOffice(QStringLiteral("^(soffice|libreoffice[0-9.]*|localc)$"));
    if (command.isEmpty() || !libreOffice.match(QFileInfo(command.front()).fileName()).hasMatch()) return {};
    return QStandardPaths::findExecutable(command.front());
  }
  return {};
}

}  // namespace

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
  // registered for the file's type; ask the desktop first so that such a file is reported
  // as not opened (the caller then tells the user where it is).
  const std::optional<QString> application = DefaultApplication(path);
  if (application && application->isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtShell::openAsUntitled(const QString& path) {
  const std::optional<QString> application = DefaultApplication(path);
  if (application && application->isEmpty()) return false;
  if (application) {
    const QString program = LibreOfficeProgram(*application);
    if (!program.isEmpty() && QProcess::startDetached(program, {QStringLiteral("-n"), path})) return true;
  }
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
