// The example workbooks beside the program: the recorded list ("Snapshot"), the loader and
// the keyed character shift that encodes the recorded list.
#pragma once

#include <QString>

#include "filelist/file_list.h"
#include "platform/platform.h"

namespace tess {

/// Key text of the recorded sample list.
inline const QString kSampleKey = QStringLiteral("tidewick");
/// The question asked after loading the samples.
inline const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that "
    "you can view them before working with them)?");

/// Keyed shift of the bytes of \p text's UTF-8 form: byte + key code, less 255 when the sum
/// is 256 or more. The result holds one character U+0001..U+00FF per byte (never U+0000).
/// Yields to \p events once per byte.
QString EncodeText(const QString& text, const QString& key, EventLoop& events);
/// The inverse of EncodeText: characters back to bytes, read as UTF-8. A character above
/// U+00FF (not written by EncodeText) stands for "?". Yields to \p events once per character.
QString DecodeText(const QString& text, const QString& key, EventLoop& events);

/// Appends the recorded sample files that still exist and are not yet listed, then asks
/// whether to open the samples folder (always) and opens it on Yes. Throws Failure.
void LoadSampleFiles(const Platform& p, FileList& list);

/// "Load Sample/Example Files".
void PushButton9_Click(const Platform& p, FileList& list);
/// Records the example workbooks under "Snapshot" (called by start-up). Throws Failure.
void SaveSampleSnapshot(const Platform& p);

/// The samples folder: "Samples" beside the program (BesideProgram).
QString SamplesFolder(const Platform& p);

}  // namespace tess
