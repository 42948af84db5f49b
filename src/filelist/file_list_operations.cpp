/*
 * Carries out the file list's buttons, its double-click and drops, and the paths given at
 * start-up, turning dialog results and folder walks into entries of a FileList. The button
 * handlers run their steps through a ReportingOperation tied to a location. The folder scan, drops
 * and start-up paths share the folder procedures and the admission rule, and the files found
 * together are appended in one call. A busy pointer keeps removal and clearing from running.
 */
#include "filelist/file_list_operations.h"

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "filelist/add_folder.h"

namespace tess {

const QString kAddFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
namespace {
/// The families of files the program reads, as the Add-files dialog offers them.
struct FileFamily {
  const char* name;
  const char* patterns;  // separated by blanks
};
// Each family's patterns are separated by blanks here; the filter text turns them into semicolon
// lists.
constexpr FileFamily kReadFamilies[] = {
    {"Excel Files", "*.xl*"},
    {"OpenDocument Spreadsheets", "*.ods *.fods"},
    {"XML Spreadsheets", "*.xml"},
    {"Web Pages", "*.htm *.html *.mht *.mhtml"},
    {"Text", "*.csv *.txt *.slk *.dif"},
};

/// One filter per family (Excel's first, the one the dialog selects), one with all of them,
/// and one for every file.
QString AddFilesFilter() {
  QString filter;
  QStringList all;
  // Appends "name (patterns)|patterns with ;|". The Text family gives "Text (*.csv *.txt *.slk
  // *.dif)|*.csv;*.txt;*.slk;*.dif|", so the whole filter ends with a separator.
  const auto add = [&](const QString& name, const QString& patterns) {
    filter += name + QStringLiteral(" (") + patterns + QStringLiteral(")|") +
              QString(patterns).replace(QLatin1Char(' '), QLatin1Char(';')) + QLatin1Char('|');
  };
  for (const FileFamily& family : kReadFamilies) {
    add(QLatin1String(family.name), QLatin1String(family.patterns));
    all << QLatin1String(family.patterns);
  }
  // Joins the patterns of every family with blanks, so this one filter covers all five families.
  add(QStringLiteral("All Readable Files"), all.join(QLatin1Char(' ')));
  add(QStringLiteral("All Files"), QStringLiteral("*"));
  return filter;
}
}  // namespace

const QString kAddFilesFilter = AddFilesFilter();
const QString kTooManyFilesMessage = QStringLiteral("You've selected too many files to add.") +
                                     QStringLiteral("\r\r") +
                                     QStringLiteral("Please try adding via the \"Add All\" button.");
const QString kExtensionPrompt =
    QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r") +
    QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)");
const QString kChooseFolderTitle = QStringLiteral("Please select folder:");
const QString kUntakenDropsMessage = QStringLiteral(
    "These dropped files or folders were not added: their names are not valid UTF-8 text, so "
    "they cannot be opened by name here.");

const QString kPathsNotAddedMessage = QStringLiteral("These could not be added to the file list:");

void RemoveSelectedEntry(const Platform& p, FileList& list, int selectedRow) {
  // A busy window, an empty list, or a row of -1 or past the end leaves the list alone, so
  // removeAt never throws from here.
  if (p.pointer->busy()) return;
  if (list.count() == 0) return;
  if (selectedRow < 0 || selectedRow >= list.count()) return;
  list.removeAt(selectedRow);
}

void PushButton8_Click(const Platform& p, FileList& list) {
  ReportingOperation op(*p.dialogs, location::kClearList);
  // A busy pointer ends the handler before the list is touched.
  if (op.test(100, [&] { return p.pointer->busy(); })) return;
  op.step(102, [&] { list.clear(); });
}

void PushButton7_Click(const Platform& p, FileList& list) {
  ReportingOperation op(*p.dialogs, location::kAddFiles);
  OpenFilesRequest request;
  op.step(104, [&] { request = OpenFilesRequest(); });
  op.step(106, [&] {
    request.multiSelect = true;
    request.capacity = 30000;
  });
  op.step(108, [&] { request.title = kAddFilesTitle; });
  op.step(110, [&] { request.filter = kAddFilesFilter; });
  QStringList results;
  bool tooLarge = false;
  op.step(112, [&] {
    try {
      // A selection too large for the dialog throws SelectionTooLarge; the message is then shown
      // and nothing from that selection is added.
      results = p.dialogs->openFiles(request);
    } catch (const SelectionTooLarge&) {
      tooLarge = true;
    }
  });
  if (tooLarge) {
    ShowMessage(p, kTooManyFilesMessage);
    return;
  }
  // One result per folder the files were chosen in. Entries are built and collected first,
  // then appended at once: nothing runs in between.
  QStringList entries;
  for (const QString& result : results) {
    op.setLine(114);
    if (result.isEmpty()) continue;
    QStringList parts;
    op.step(116, [&] { parts = result.split(QChar(u'\0'), Qt::KeepEmptyParts); });
    // A result of one part is a full path and is taken as it is. Otherwise part 0 is the folder
    // and each later part is a file name in it.
    if (op.test(118, [&] { return parts.size() == 1; })) {
      QString path;
      op.step(120, [&] { path = parts.at(0); });
      op.step(122, [&] { entries.append(path); });
      continue;
    }
    op.setLine(124);
    for (qsizetype i = 1; i < parts.size(); ++i) {
      QString path;
      // "/home/u" and "a.xlsx" give "/home/u/a.xlsx". The root "/" gives "/a.xlsx" without a
      // doubled separator, and any doubles that remain are collapsed next.
      op.step(136, [&] { path = JoinFolderFile(parts.at(0), parts.at(i)); });
      op.step(138, [&] { path = RemoveDoubleBackslashes(path); });
      op.step(140, [&] { entries.append(path); });
      op.setLine(142);
    }
  }
  // All chosen files go in as one insertion, after every result has been split.
  list.appendMany(entries);
}

void PushButton4_Click(const Platform& p, FileList& list) {
  ReportingOperation op(*p.dialogs, location::kAddFolder);
  FileSystem& fs = *p.files;
  const QString extensionKey = QStringLiteral("Extension");
  const QString lastFolderKey = QStringLiteral("LastFolder");

  QString extension;
  op.step(100, [&] {
    // Offers the extension last typed, or "xl*" when none is stored. A cancelled or empty answer
    // ends the scan before anything is written or asked.
    const QString preset = ReadSetting(*p.settings, extensionKey, QStringLiteral("xl*"));
    extension = p.dialogs->input(kExtensionPrompt, p.applicationTitle, preset).value_or(QString());
  });
  if (!extension.isEmpty()) op.run([&] { WriteSetting(*p.settings, extensionKey, extension); });
  op.setLine(102);
  if (extension.isEmpty()) return;
  op.step(104, [&] { WriteSetting(*p.settings, extensionKey, extension); });

  QString folder;
  op.step(106, [&] {
    // The chooser opens at the last folder chosen. A cancel gives an empty text, which ends the
    // scan with the pointer unchanged.
    folder =
        p.dialogs->browseForFolder(kChooseFolderTitle, ReadSetting(*p.settings, lastFolderKey, QString()));
  });
  op.setLine(108);
  if (folder.isEmpty()) return;
  QString lastFolder;
  op.step(333, [&] { lastFolder = folder; });
  op.step(334, [&] { WriteSetting(*p.settings, lastFolderKey, lastFolder); });

  op.step(114, [&] { p.pointer->set(Pointer::Busy); });
  QStringList folders;
  // The root "/" already ends with the separator; doubling it would double every entry's.
  op.step(116, [&] { folders = QStringList{WithTrailingSeparator(folder)}; });
  op.step(118, [&] { GetSubDirectories2016(p, folders, true); });

  // The typed extension goes after "*.". "xl*" gives "*.xl*", and "*" gives "*.*", which matches
  // every name.
  const QString pattern = QStringLiteral("*.") + extension;
  op.setLine(120);
  for (const QString& v : folders) {
    QString f;
    QStringList names;
    // Each walked folder ends with the separator, and chopped(1) removes it before names are
    // joined, so "/data/" becomes "/data".
    op.step(122, [&] { f = v.chopped(1); });
    op.step(124, [&] { names = ListFolderFiles(fs, f, pattern); });
    // A folder's entries are appended together: nothing else runs between them.
    QStringList admitted;
    for (const QString& n : names) {
      op.setLine(126);
      // Names beginning with "~" are passed over before the file is tested at all.
      if (op.test(128, [&] { return n.startsWith(QLatin1Char('~')); })) continue;
      QString path;
      op.step(130, [&] { path = JoinFolderFile(f, n); });
      // Only files that exist and whose attributes are not exactly hidden plus archive are kept; a
      // failure to read the attributes throws out of the test.
      if (op.test(134, [&] { return PassesAdmissionTests(fs, path); }))
        op.run([&] { admitted.append(RemoveDoubleBackslashes(path)); });
      op.setLine(136);
    }
    // Appending per folder and then yielding lets the view show each folder's files while a long
    // walk is still running.
    op.run([&] {
      list.appendMany(admitted);
      p.events->yield();
    });
  }
  // The pointer returns to the default only after the last folder.
  op.step(138, [&] { p.pointer->set(Pointer::Default); });
}

void DropPaths(const Platform& p, FileList& list, const QStringList& paths, const QStringList& untaken) {
  for (const QString& path : paths) {
    // Only a folder is walked; any other dropped path is appended without checking that it exists.
    if (IsFolder(*p.files, path)) {
      // The callback always returns true, so the walk goes through every subfolder.
      WalkFolderFiles(p, path, QStringLiteral("*.*"), [&](const QStringList& entries) {
        list.appendMany(entries);
        return true;
      });
    } else {
      list.append(path);
    }
  }
  if (!untaken.isEmpty())
    ShowMessage(p, kUntakenDropsMessage + QStringLiteral("\r\r") + untaken.join(QLatin1Char('\r')));
}

void AddStartupPaths(const Platform& p, FileList& list, const QStringList& paths) {
  QStringList notAdded;
  for (const QString& path : paths) {
    if (IsFolder(*p.files, path)) {
      // The folder scan's stored extension is read once for each folder path, with "xl*" as the
      // fallback.
      const QString extension = Silently(QStringLiteral("xl*"), [&] {
        return ReadSetting(*p.settings, QStringLiteral("Extension"), QStringLiteral("xl*"));
      });
      p.pointer->set(Pointer::Busy);
      // The walk drops a folder it cannot list; the folder itself then added nothing.
      if (!WalkFolderFiles(p, path, QStringLiteral("*.") + extension, [&](const QStringList& entries) {
            list.appendMany(entries);
            return true;
          }))
        notAdded.append(path);
      p.pointer->set(Pointer::Default);
    } else if (IsExistingFile(*p.files, path)) {
      list.append(path);
    } else {
      notAdded.append(path);
    }
  }
  // A path that was given twice and failed both times is named once.
  notAdded.removeDuplicates();
  if (!notAdded.isEmpty())
    ShowMessage(p, kPathsNotAddedMessage + QStringLiteral("\r\r") + notAdded.join(QLatin1Char('\r')));
}

}  // namespace tess
