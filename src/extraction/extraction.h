// "3. Start Extracting": one row of document properties per listed workbook.
#pragma once

#include "extraction/results_sink.h"
#include "extraction/spreadsheet.h"
#include "filelist/file_list.h"
#include "platform/platform.h"

namespace tess {

/// "3. Start Extracting". Holds the busy flag that makes a second press during a run a no-op.
class ExtractionRun {
 public:
  void PushButton3_Click(const Platform& p, FileList& files, ResultsSink& table, SpreadsheetFactory& factory);
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

}  // namespace tess
