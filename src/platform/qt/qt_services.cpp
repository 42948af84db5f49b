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

#include "platform/qt/desktop_handlers.h"

namespace tess {
namespace {

/// The desktop file of the default application for \p mimeType ("x.desktop"): empty when no
/// application is registered, nothing when the desktop cannot be asked.
std::optional<QString> DefaultApplication(const QString& mimeType) {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return std::nullopt;
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

/// Who opens a file: the desktop's opener (its default application is not this program, or
/// the desktop cannot be asked), an application the desktop lists after this program, or
/// nobody.
struct Opener {
  enum Kind { Desktop, Entry, Nobody } kind = Nobody;
  std::optional<DesktopEntry> entry;  // the application, where it is known
};

Opener FindOpener(const QString& path) {
  // The desktop's opener reports success as soon as it starts, even when no application is
  // registered for the file's type; ask the desktop first so that such a file is reported as
  // not opened (the caller then tells the user where it is).
  const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
  const std::optional<QString> application = DefaultApplication(mimeType);
  if (!application) return {Opener::Desktop, std::nullopt};
  if (application->isEmpty()) return {};
  std::optional<DesktopEntry> entry = FindDesktopEntry(*application);
  if (!(entry ? IsOwnEntry(*entry) : *application == kOwnDesktopId)) return {Opener::Desktop, entry};
  // This program would get its own file or folder (a second window listing it): the next
  // application the desktop lists opens it instead.
  for (const QString& id : MimeHandlers(mimeType)) {
    entry = FindDesktopEntry(id);
    if (entry && !IsOwnEntry(*entry) && !entry->terminal && !HandlerCommand(*entry, path).isEmpty())
      return {Opener::Entry, entry};
  }
  return {};
}

bool Start(const QStringList& command) {
  return !command.isEmpty() && QProcess::startDetached(command.front(), command.mid(1));
}

/// The LibreOffice program that \p entry starts, or empty when it starts anything else (or
/// cannot be found).
QString LibreOfficeProgram(const DesktopEntry& entry) {
  const QStringList command = QProcess::splitCommand(entry.exec);
  static const QRegularExpression libreOffice(QStringLiteral("^(soffice|libreoffice[0-9.]*|localc)$"));
  if (command.isEmpty() || !libreOffice.match(QFileInfo(command.front()).fileName()).hasMatch()) return {};
  return QStandardPaths::findExecutable(command.front());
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
  const Opener opener = FindOpener(path);
  if (opener.kind == Opener::Entry) return Start(HandlerCommand(*opener.entry, path));
  if (opener.kind == Opener::Nobody) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtShell::openAsUntitled(const QString& path) {
  const Opener opener = FindOpener(path);
  if (opener.kind == Opener::Nobody) return false;
  if (opener.entry) {
    const QString program = LibreOfficeProgram(*opener.entry);
    if (!program.isEmpty() && QProcess::startDetached(program, {QStringLiteral("-n"), path})) return true;
  }
  if (opener.kind == Opener::Entry) return Start(HandlerCommand(*opener.entry, path));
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
