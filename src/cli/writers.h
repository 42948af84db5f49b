// The four output formats of tessarine-cli. The machine formats (jsonl, csv) are written row
// by row as the rows come; the table formats (text, xlsx) fill the desktop program's results
// table and hand it to the desktop program's own writers at the end.
#pragma once

#include <memory>

#include "cli/options.h"
#include "cli/ordered_reader.h"
#include "cli/output.h"
#include "platform/platform.h"
#include "tessarine/workbook.h"

namespace tess::cli {

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  /// Makes what the row needs from what the engine read from its file (on a worker thread);
  /// \p info is null for a file that was not read, whose row then holds the error and its kind.
  virtual void Fill(FileRow& row, const workbook::WorkbookInfo* info) const = 0;
  /// Takes the next row in input order (on the main thread).
  virtual void Take(FileRow& row) = 0;
  /// Writes what is left at the end. False when there is nothing the format can write, with
  /// \p why saying so; failures of the writers are reported through the platform's dialogs.
  virtual bool Finish(std::string& why) = 0;
};

/// The writer for the chosen format. The machine formats write their header at once.
/// \p platform is what the desktop program's writers are given.
std::unique_ptr<RowWriter> MakeRowWriter(const Options& options, Output& output, const Platform& platform);

/// A writer that writes nothing: a run that keeps its rows in a results store only.
std::unique_ptr<RowWriter> MakeNullRowWriter();

}  // namespace tess::cli
