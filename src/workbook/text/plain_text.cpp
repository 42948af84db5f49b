// Plain text: what a spreadsheet application opens as one sheet of cells (CSV, tab-separated,
// SYLK, DIF), with no document properties.
#include <cstring>

#include "detail.h"
#include "xml/markup.h"

namespace tess::workbook::detail::text {

bool LooksLikeText(Bytes file) {
  if (file.size == 0 || xml::BeginsWithMarkup(file)) return false;
  std::size_t mark = 0;
  if (xml::EncodingOf(file, mark) != xml::TextEncoding::Bytes && mark > 0) return true;  // UTF-16 or UTF-32
  const std::size_t probe = file.size < (64u << 10) ? file.size : (64u << 10);
  return std::memchr(file.At(0, probe), 0, probe) == nullptr;
}

WorkbookInfo ReadText(Bytes) {
  WorkbookInfo info;
  info.worksheetCount = 1;
  return info;
}

}  // namespace tess::workbook::detail::text
