// The differences a run found in the results store (--changes), as JSON Lines, CSV or text.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/store.h"

namespace tess::cli {

/// Writes one row per difference: run, change (added, removed, changed), Filename, property,
/// old, new. JSON Lines and CSV as they come; text, aligned, at the end (Finish).
class ChangesWriter {
 public:
  ChangesWriter(Format format, bool csvRaw, bool bom, Output& output);
  void Write(const StoredChange& change);
  void Finish();

 private:
  const Format format_;
  const FormulaGuard guard_;
  Output& output_;
  std::vector<std::vector<std::string>> table_;  // text: the rows, held for the widths
};

}  // namespace tess::cli
