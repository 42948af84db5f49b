// What the buttons and drops of the file list do.
#pragma once

#include <QString>
#include <QStringList>

#include "filelist/file_list.h"
#include "platform/platform.h"

namespace tess {

/// Texts of the file-list operations' dialogs.
extern const QString kAddFilesTitle;         ///< title of the open-file dialog
extern const QString kAddFilesFilter;        ///< its filter
extern const QString kTooManyFilesMessage;   ///< shown when the selection is too large
extern const QString kExtensionPrompt;       ///< the folder scan's input box prompt
extern const QString kChooseFolderTitle;     ///< the folder chooser's title
extern const QString kPathsNotAddedMessage;  ///< heads the list of start-up paths not added
extern const QString kUntakenDropsMessage;   ///< heads the names of dropped items left out

/// Double-click on the list: removes the selected row (-1: none) unless the window is busy.
void RemoveSelectedEntry(const Platform& p, FileList& list, int selectedRow);
/// "Clear List": empties the list unless the window is busy.
void PushButton8_Click(const Platform& p, FileList& list);
/// "1. Add Excel File(s)": the multi-select open-file dialog; every chosen file is appended.
void PushButton7_Click(const Platform& p, FileList& list);
/// "1. Add All Excel File(s) In Folder": asks for an extension and a folder, walks the folder
/// and its subfolders level by level and appends every admitted file that matches.
void PushButton4_Click(const Platform& p, FileList& list);
/// Paths dropped onto the list, in drop order: a folder is walked ("*.*", admission rule),
/// anything else is appended unchanged. \p untaken names dropped items whose paths could not
/// be taken as they are; one message lists them after the others are added.
void DropPaths(const Platform& p, FileList& list, const QStringList& paths, const QStringList& untaken = {});
/// Paths the program was started with, in order: an existing file is appended as given; a
/// folder is walked like the folder scan, with its stored extension ("Extension", default
/// "xl*") and the admission rule, under the busy pointer; anything else, and a folder that
/// cannot be read, is named once in one message after the last path.
void AddStartupPaths(const Platform& p, FileList& list, const QStringList& paths);

}  // namespace tess
