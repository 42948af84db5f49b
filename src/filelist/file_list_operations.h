// What the buttons and drops of the file list do.
#pragma once

#include <QString>
#include <QStringList>

#include "filelist/file_list.h"
#include "platform/platform.h"

namespace tess {

/// Collapses doubled separators ("/") in one left-to-right pass; a leading run of
/// separators becomes exactly two.
QString RemoveDoubleBackslashes(const QString& path);

/// Double-click on the list: removes the selected row (-1: none) unless the window is busy.
void RemoveSelectedEntry(const Platform& p, FileList& list, int selectedRow);
/// "Clear List".
void PushButton8_Click(const Platform& p, FileList& list);
/// "1. Add Excel File(s)".
void PushButton7_Click(const Platform& p, FileList& list);
/// "1. Add All Excel File(s) In Folder".
void PushButton4_Click(const Platform& p, FileList& list);
/// Paths dropped onto the list, in drop order.
void DropPaths(const Platform& p, FileList& list, const QStringList& paths);
/// "Load Sample/Example Files".
void PushButton9_Click(const Platform& p, FileList& list);
/// Records the example workbooks under "Snapshot" (called by start-up).
void SaveSampleSnapshot(const Platform& p);

}  // namespace tess
