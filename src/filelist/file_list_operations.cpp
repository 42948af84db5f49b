// Placeholder bodies until the file-list operations land.
#include "filelist/file_list_operations.h"
namespace tess {
QString RemoveDoubleBackslashes(const QString& path) { return path; }
void RemoveSelectedEntry(const Platform&, FileList&, int) {}
void PushButton8_Click(const Platform&, FileList&) {}
void PushButton7_Click(const Platform&, FileList&) {}
void PushButton4_Click(const Platform&, FileList&) {}
void DropPaths(const Platform&, FileList&, const QStringList&) {}
void PushButton9_Click(const Platform&, FileList&) {}
void SaveSampleSnapshot(const Platform&) {}
}  // namespace tess
