// Custom (user-defined) properties as the readers collect them, and the sensitivity label
// found among them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tessarine/workbook.h"

namespace tess::workbook::detail {

/// Gathers the custom properties of one file into a WorkbookInfo: keeps the first of each name
/// (compared exactly, or ignoring ASCII case for formats whose names are so), cuts names and
/// text values at kMaxCustomLength bytes, and stops at kMaxCustomProperties.
class CustomCollector {
 public:
  CustomCollector(WorkbookInfo& info, bool namesIgnoreCase);

  /// False once the limit is reached: the reader need look no further.
  bool Full() const { return info_.custom.size() >= kMaxCustomProperties; }
  /// Adds a property unless its name is empty or already there, or the limit is reached.
  void Add(std::string name, CustomValue value);

 private:
  static constexpr std::size_t kScanLimit = 32;
  std::string Key(std::string_view name) const;
  std::uint32_t Hash(std::string_view name) const;

  WorkbookInfo& info_;
  bool ignoreCase_;
  // A hash of each kept name (folded to lower case if case is ignored): while few, a name is
  // compared in full only with those of its hash. Names often share long beginnings
  // (MSIP_Label_<id>_...), which a comparison would walk through each time.
  std::vector<std::uint32_t> hashes_;
  std::unordered_set<std::string> seen_;  // the names (lower-cased if case is ignored), past kScanLimit
};

/// Cuts UTF-8 text to at most kMaxCustomLength bytes, at a character boundary.
void CutCustomText(std::string& text);

/// The label given by the custom properties written for it (MSIP_Label_<id>_Enabled, _Name):
/// the first label enabled. When info.label already holds an id (from the package's label
/// part, which comes first), only its name is looked up there.
void LabelFromCustomProperties(WorkbookInfo& info);

}  // namespace tess::workbook::detail
