// The applications the desktop lists for a file type, found the way xdg-mime and the
// freedesktop.org MIME application associations find them: mimeapps.list files, then the
// mimeinfo.cache of each applications folder, then the desktop entries' own MimeType lists.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tess {

/// The desktop entry this program installs.
inline const QString kOwnDesktopId = QStringLiteral("tessarine.desktop");

/// What the [Desktop Entry] group of a desktop file says.
struct DesktopEntry {
  QString id;    // "x.desktop"
  QString path;  // the file it was read from
  QString name;
  QString icon;
  QString exec;
  QString tryExec;
  bool hidden = false;
  bool terminal = false;
  QStringList mimeTypes;
};

/// The entry of \p desktopId from the first applications folder of XDG_DATA_HOME and
/// XDG_DATA_DIRS holding it; nothing when none does or it cannot be read.
std::optional<DesktopEntry> FindDesktopEntry(const QString& desktopId);

/// True when the entry starts this program: our own desktop id, or a copy of it (such as one
/// a file manager writes for "Open with") that runs the program of that name.
bool IsOwnEntry(const DesktopEntry& entry);

/// The desktop ids of the applications listed for \p mimeType, most preferred first, each
/// once: the defaults of every mimeapps.list (the desktop-specific ones of
/// XDG_CURRENT_DESKTOP before the plain ones; configuration folders before data folders),
/// their added associations, then the mimeinfo.cache and desktop files of every applications
/// folder. Associations that a list removes are left out, and so are ids with no readable
/// entry, hidden entries and entries whose TryExec program is missing.
QStringList MimeHandlers(const QString& mimeType);

/// The program and arguments that open \p path with \p entry: its Exec line with the file and
/// URL field codes replaced by the file (as a path or a file URL), the others as the Desktop
/// Entry rules give them. Empty when the line names no program or takes no file.
QStringList HandlerCommand(const DesktopEntry& entry, const QString& path);

}  // namespace tess
