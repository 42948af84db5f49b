// Web pages read from a source of bytes rather than a file held whole: the page part of a web
// archive, decoded only as far as the page's head reaches.
#pragma once

#include <string_view>

#include "detail.h"
#include "xml/text_source.h"

namespace tess::workbook::detail::web {

/// Reads a page as ReadWebPage does, pulling its bytes from `page` a chunk at a time and no
/// further than the end of its head.
WorkbookInfo ReadWebPageFrom(xml::ByteInput& page, std::string_view charset, const ReadOptions& options);

}  // namespace tess::workbook::detail::web
