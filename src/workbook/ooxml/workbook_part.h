// The sheet list of an XML workbook part (SpreadsheetML, Transitional or Strict).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/part_reader.h"

namespace tess::workbook::detail::ooxml {

/// Reads the sheet list of an XML workbook part while the part is inflated, a chunk at a time,
/// through the streamed XML reader, so that what follows the list (defined names, pivot
/// caches and extensions can make up most of a large workbook part) is neither inflated nor
/// read: the relationship id (r:id) of each <sheet> of the workbook's <sheets>, in order, up to
/// the end of <sheets> (or of the document when it has none). Raises "not a workbook" when the
/// document element is not a SpreadsheetML workbook, "damaged workbook" for a sheet without a
/// relationship id and for markup that is not well-formed before the list ends; a sheet whose
/// id is empty names no part and is left out.
class SheetListReader {
 public:
  explicit SheetListReader(xml::PartReaderMemory& memory);
  /// Takes the next bytes of the part; true once the list is complete (nothing more is needed).
  bool Take(const char* data, std::size_t size);
  /// The part has ended (every byte was taken): reads what is left.
  void Finish();
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  bool Drain();

  enum class State { Root, BeforeList, InList, Complete };
  xml::TextWindow window_;
  xml::PartReader reader_;
  State state_ = State::Root;
  std::vector<std::string> ids_;
};

}  // namespace tess::workbook::detail::ooxml
