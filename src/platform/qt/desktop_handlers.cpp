/*
 * Finds the desktop applications that handle a MIME type and builds the command that runs one of
 * them on a file, from desktop files, mimeapps.list files and mimeinfo.cache files found along the
 * XDG search paths. MimeHandlers gathers ids from default and added associations, the caches and a
 * scan of each applications folder, then drops removed and unusable ones, resolving each id
 * through FindDesktopEntry. HandlerCommand turns an entry's Exec line into an argument list, or an
 * empty one when that line takes no file. Nothing is cached, so each call reads the files again.
 */
#include "platform/qt/desktop_handlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace tess {
namespace {

using Group = QHash<QString, QString>;

/// The key-value groups of a desktop file, mimeapps.list or mimeinfo.cache. Localised keys
/// ("Name[de]") and comments are skipped; a key given twice in a group keeps its first value.
QHash<QString, Group> ReadGroups(const QString& path) {
  QHash<QString, Group> groups;
  QFile file(path);
  // A file that cannot be opened yields no groups, so a missing list or cache counts as empty.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
  Group* current = nullptr;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      // A repeated header adds to the earlier group of that name, where keys given first still
      // win.
      current = &groups[line.mid(1, line.size() - 2)];
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Lines before any header, lines without '=' and lines with an empty key (eq 0) are ignored.
    if (!current || eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (key.contains(QLatin1Char('[')) || current->contains(key)) continue;
    current->insert(key, line.mid(eq + 1).trimmed());
  }
  return groups;
}

/// A string value with the escapes of desktop files (\s \n \t \r \\) resolved.
QString Unescaped(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A lone backslash at the end of the value is kept as it is.
    if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar next = value[++i];
    // Any other escaped character stands for itself; for example "a\sb" gives "a b" and "\\" gives
    // "\".
    out += next == QLatin1Char('s')   ? QChar(u' ')
           : next == QLatin1Char('n') ? QChar(u'\n')
           : next == QLatin1Char('t') ? QChar(u'\t')
           : next == QLatin1Char('r') ? QChar(u'\r')
                                      : next;
  }
  return out;
}

QStringList ListValue(const QString& value) {
  // For example "text/plain; ;image/png;" gives "text/plain" and "image/png": empty parts are
  // skipped here, blank ones after trimming below.
  QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& item : items) item = item.trimmed();
  items.removeAll(QString());
  return items;
}

QStringList SearchPath(const char* homeVariable, const QString& homeDefault, const char* dirsVariable,
                       const QString& dirsDefault) {
  QString home = qEnvironmentVariable(homeVariable);
  if (home.isEmpty()) home = QDir::homePath() + homeDefault;
  QString dirs = qEnvironmentVariable(dirsVariable);
  if (dirs.isEmpty()) dirs = dirsDefault;
  // The home folder comes first, so its files take precedence over the shared folders.
  return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList ApplicationFolders() {
  QStringList folders = SearchPath("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                                   QStringLiteral("/usr/local/share:/usr/share"));
  for (QString& folder : folders) folder += QStringLiteral("/applications");
  return folders;
}

/// The mimeapps.list files in the order they take precedence.
QStringList MimeAppsLists() {
  QStringList desktops;
  for (const QString& d :
       qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    desktops << d.toLower() + QLatin1Char('-');
  // For example XDG_CURRENT_DESKTOP "GNOME:Unity" gives the prefixes "gnome-", "unity-" and then
  // "", so in each folder the desktop-specific lists come before the plain one.
  desktops << QString();
  const QStringList folders = SearchPath("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS",
                                         QStringLiteral("/etc/xdg")) +
                              ApplicationFolders();
  QStringList lists;
  for (const QString& folder : folders)
    for (const QString& prefix : desktops)
      lists << folder + QLatin1Char('/') + prefix + QStringLiteral("mimeapps.list");
  return lists;
}

bool ProgramExists(const QString& program) {
  // A path is tested as it stands; a bare name is searched for on PATH.
  if (program.contains(QLatin1Char('/'))) return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

bool Usable(const DesktopEntry& entry) {
  // Hidden entries, entries without Exec and entries whose TryExec program cannot be found are not
  // offered.
  return !entry.hidden && !entry.exec.isEmpty() && (entry.tryExec.isEmpty() || ProgramExists(entry.tryExec));
}

std::optional<DesktopEntry> ReadDesktopEntry(const QString& id, const QString& path) {
  const QHash<QString, Group> groups = ReadGroups(path);
  const auto main = groups.constFind(QStringLiteral("Desktop Entry"));
  // A file without a "Desktop Entry" group is not an entry.
  if (main == groups.constEnd()) return std::nullopt;
  DesktopEntry entry;
  entry.id = id;
  entry.path = path;
  entry.name = Unescaped(main->value(QStringLiteral("Name")));
  entry.icon = Unescaped(main->value(QStringLiteral("Icon")));
  entry.exec = Unescaped(main->value(QStringLiteral("Exec")));
  entry.tryExec = Unescaped(main->value(QStringLiteral("TryExec")));
  // Only the exact value "true" sets the flag; any other value, or none, leaves it false.
  entry.hidden = main->value(QStringLiteral("Hidden")) == QLatin1String("true");
  entry.terminal = main->value(QStringLiteral("Terminal")) == QLatin1String("true");
  entry.mimeTypes = ListValue(main->value(QStringLiteral("MimeType")));
  return entry;
}

}  // namespace

std::optional<DesktopEntry> FindDesktopEntry(const QString& desktopId) {
  // An id holding a slash is refused, so the lookup stays inside the application folders.
  if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/'))) return std::nullopt;
  for (const QString& folder : ApplicationFolders()) {
    const QString path = folder + QLatin1Char('/') + desktopId;
    // The first folder in search order wins, so a copy in the user's folder shadows a shared one.
    if (QFileInfo(path).isFile()) return ReadDesktopEntry(desktopId, path);
  }
  return std::nullopt;
}

bool IsOwnEntry(const DesktopEntry& entry) {
  // An entry also counts as the program's own when its Exec program's file name is "tessarine",
  // whatever its id or folder.
  if (entry.id == kOwnDesktopId) return true;
  const QStringList command = QProcess::splitCommand(entry.exec);
  return !command.isEmpty() && QFileInfo(command.front()).fileName() == QLatin1String("tessarine");
}

QStringList MimeHandlers(const QString& mimeType) {
  QStringList defaults, added, listed;
  QSet<QString> removed;
  // A list's removals hold for the lists of lower precedence and for the caches.
  for (const QString& list : MimeAppsLists()) {
    const QHash<QString, Group> groups = ReadGroups(list);
    for (const QString& id : ListValue(groups.value(QStringLiteral("Default Applications")).value(mimeType)))
      if (!removed.contains(id)) defaults << id;
    const QSet<QString> removedHere([&] {
      const QStringList ids = ListValue(groups.value(QStringLiteral("Removed Associations")).value(mimeType));
      return QSet<QString>(ids.begin(), ids.end());
    }());
    for (const QString& id : ListValue(groups.value(QStringLiteral("Added Associations")).value(mimeType)))
      if (!removed.contains(id) && !removedHere.contains(id)) added << id;
    removed.unite(removedHere);
  }
  for (const QString& folder : ApplicationFolders()) {
    const QHash<QString, Group> cache = ReadGroups(folder + QStringLiteral("/mimeinfo.cache"));
    listed << ListValue(cache.value(QStringLiteral("MIME Cache")).value(mimeType));
  }
  // Entries of a folder whose cache is missing or out of date.
  for (const QString& folder : ApplicationFolders()) {
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
      const std::optional<DesktopEntry> entry = ReadDesktopEntry(name, folder + QLatin1Char('/') + name);
      // This reads every desktop file of every application folder on each call.
      if (entry && entry->mimeTypes.contains(mimeType)) listed << name;
    }
  }
  QStringList handlers;
  for (const QString& id : defaults + added + listed) {
    // Duplicates keep their first, highest-precedence place; a removed id stays only when some
    // list names it as a default.
    if (handlers.contains(id) || (removed.contains(id) && !defaults.contains(id))) continue;
    const std::optional<DesktopEntry> entry = FindDesktopEntry(id);
    if (entry && Usable(*entry)) handlers << id;
  }
  return handlers;
}

QStringList HandlerCommand(const DesktopEntry& entry, const QString& path) {
  const QStringList words = QProcess::splitCommand(entry.exec);
  if (words.isEmpty()) return {};
  QStringList command{words.front()};
  bool takesFile = false;
  for (qsizetype i = 1; i < words.size(); ++i) {
    const QString& word = words[i];
    if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
      // %f and %F both pass the one path as a single argument.
      command << path;
      takesFile = true;
    } else if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
      command << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
      takesFile = true;
    } else if (word == QLatin1String("%i")) {
      if (!entry.icon.isEmpty()) command << QStringLiteral("--icon") << entry.icon;
    } else if (word == QLatin1String("%c")) {
      command << entry.name;
    } else if (word == QLatin1String("%k")) {
      command << entry.path;
    } else if (word.size() == 2 && word.front() == QLatin1Char('%') && word != QLatin1String("%%")) {
      // Deprecated codes (%d, %D, %n, %N, %v, %m) are dropped.
    } else {
      // Literal words keep their text, with "%%" turned into "%".
      command << QString(word).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
  }
  // An entry whose command has no file code gets no command, so it is never run without the file.
  if (!takesFile) return {};
  return command;
}

}  // namespace tess
