// Single-file web pages (.mht, .mhtml): a MIME multipart message whose HTML part is the page.
#pragma once

#include "detail.h"

namespace tess::workbook::detail::web {

/// True when the file begins with MIME headers whose Content-Type is multipart with a boundary.
bool LooksLikeMimeArchive(Bytes file);

/// Reads the first text/html part as a web page (ReadWebPage), after undoing its
/// quoted-printable or base64 transfer encoding, with the character set its header names.
WorkbookInfo ReadMimeArchive(Bytes file);

}  // namespace tess::workbook::detail::web
