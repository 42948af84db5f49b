/*
 * Records the example workbooks beside the program as one encoded setting and later loads them
 * back into the file list. SaveSampleSnapshot lists the samples folder, joins the paths with "|"
 * and encodes the text with the sample key. LoadSampleFiles decodes that setting, appends the
 * paths that still exist and then offers to open the folder.
 */
#include "filelist/samples.h"

#include "base/error_report.h"
#include "base/settings.h"
#include "base/shell_helpers.h"
#include "filelist/add_folder.h"

namespace tess {
namespace {

const QString kSnapshotKey = QStringLiteral("Snapshot");

QByteArray KeyBytes(const QString& key) {
  QByteArray bytes = key.toUtf8();
  // The key position wraps modulo the key's byte count, and an empty key would make that count
  // zero.
  if (bytes.isEmpty()) throw Failure(QStringLiteral("The encoding key is empty."));
  return bytes;
}

}  // namespace

QString EncodeText(const QString& text, const QString& key, EventLoop& events) {
  const QByteArray keyBytes = KeyBytes(key);
  const QByteArray bytes = text.toUtf8();
  QString result;
  result.reserve(bytes.size());
  qsizetype k = 0;
  for (const char c : bytes) {
    events.yield();
    // With byte 200 and key byte 100, the sum 300 is stored as 45. The key position then moves on,
    // wrapping to the first key byte after the last.
    int code = static_cast<unsigned char>(c) + static_cast<unsigned char>(keyBytes[k]);
    k = (k + 1) % keyBytes.size();
    if (code >= 256) code -= 255;
    result.append(QChar(static_cast<char16_t>(code)));
  }
  return result;
}

QString DecodeText(const QString& text, const QString& key, EventLoop& events) {
  const QByteArray keyBytes = KeyBytes(key);
  QByteArray bytes;
  bytes.reserve(text.size());
  qsizetype k = 0;
  for (const QChar c : text) {
    events.yield();
    const int stored = c.unicode() <= 0xFF ? c.unicode() : '?';
    int code = stored - static_cast<unsigned char>(keyBytes[k]);
    k = (k + 1) % keyBytes.size();
    // Reverses the shift: 45 less key byte 100 gives -55, and adding 255 restores 200.
    if (code <= 0) code += 255;
    bytes.append(static_cast<char>(code));
  }
  return QString::fromUtf8(bytes);
}

QString SamplesFolder(const Platform& p) { return BesideProgram(p, QStringLiteral("Samples")); }

void SaveSampleSnapshot(const Platform& p) {
  const QString folder = SamplesFolder(p);
  QStringList names;
  try {
    names = ListFolderFiles(*p.files, folder, QStringLiteral("*.*"));
  } catch (const FileSystemFailure& f) {
    // A missing samples folder holds no files; anything else is the caller's to report.
    if (f.errorCode() != FileSystemFailure::kPathNotFound) throw;
  }
  QString text;
  // Each path is folder + "/" + name followed by "|". The last "|" is cut off, and an empty folder
  // gives an empty text.
  for (const QString& name : names) text += folder + QLatin1Char('/') + name + QLatin1Char('|');
  if (!text.isEmpty()) text.chop(1);
  WriteSetting(*p.settings, kSnapshotKey, EncodeText(text, kSampleKey, *p.events));
}

void LoadSampleFiles(const Platform& p, FileList& list) {
  const QString stored = ReadSetting(*p.settings, kSnapshotKey, QStringLiteral("False"));
  const QString decoded = DecodeText(stored, kSampleKey, *p.events);
  const QStringList paths =
      decoded.isEmpty() ? QStringList() : decoded.split(QLatin1Char('|'), Qt::KeepEmptyParts);
  for (const QString& path : paths)
    if (FileExists(*p.files, path) && !list.contains(path)) list.append(path);

  const MessageResult answer =
      p.dialogs->message(kOpenSamplesQuestion, p.applicationTitle, MessageIcon::None, MessageButtons::YesNo);
  // The desktop opens the folder; a failure to open it shows nothing.
  if (answer == MessageResult::Yes) p.shell->open(SamplesFolder(p) + QLatin1Char('/'));
}

void PushButton9_Click(const Platform& p, FileList& list) {
  ReportingOperation op(*p.dialogs, location::kLoadSamples);
  op.step(100, [&] { LoadSampleFiles(p, list); });
}

}  // namespace tess
