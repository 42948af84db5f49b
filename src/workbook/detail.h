// Shared pieces of the format readers: the byte view of a file and the error raised on bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessarine/workbook.h"

namespace tess::workbook::detail {

/// Pieces of a file read on demand (for files too large to read whole). Every piece stays
/// valid until the file is done with.
class FileSource {
 public:
  virtual ~FileSource() = default;
  /// Bytes [offset, offset + length) of the file, which the caller has checked lie inside it.
  virtual const unsigned char* View(std::uint64_t offset, std::size_t length) = 0;
};

/// Raised by a FileSource when the pieces asked for add up to too much of the file: the caller
/// then reads the file through a whole-file view instead.
struct WholeFileNeeded {};

/// A read-only view of a file's bytes: all of them in memory (data), or read on demand (source).
struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  FileSource* source = nullptr;

  /// Bytes [offset, offset + length), which the caller has checked lie inside the file.
  const unsigned char* At(std::uint64_t offset, std::size_t length) const {
    return data != nullptr ? data + offset : source->View(offset, length);
  }
  /// True when the whole file is one block of memory.
  bool Contiguous() const { return data != nullptr; }
};

/// Raised by the readers; what() is the final per-file message, kind() its sort.
class FormatError : public std::runtime_error {
 public:
  FormatError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

[[noreturn]] inline void Damaged(const std::string& what) {
  throw FormatError(ErrorKind::Damaged, "damaged workbook: " + what);
}
[[noreturn]] inline void NotAWorkbook() { throw FormatError(ErrorKind::NotAWorkbook, "not a workbook"); }
[[noreturn]] inline void PasswordProtected() {
  throw FormatError(ErrorKind::PasswordProtected, "password-protected workbook");
}
/// \p what (a part or stream, as the message names it) is over the engine's limits.
[[noreturn]] inline void TooLarge(const std::string& what) {
  throw FormatError(ErrorKind::TooLarge, "damaged workbook: " + what + " is too large");
}

/// Largest part or stream the readers inflate or copy (bytes).
inline constexpr std::size_t kMaxPartSize = 64u << 20;

/// What a read is asked to find beyond the built-in properties and the sheet count.
struct ReadOptions {
  bool customProperties = false;  // and the sensitivity label
};

// The readers, one per format, each with the sniff that says a file is its format; the entry
// point (workbook.cpp) tries the sniffs in a fixed order.

/// ZIP container: OOXML (.xlsx and kin) and .xlsb.
WorkbookInfo ReadZipWorkbook(Bytes file, const ReadOptions& options);
/// Compound file: .xls and kin (BIFF8, BIFF5/7), or an encrypted OOXML package.
WorkbookInfo ReadCompoundWorkbook(Bytes file, const ReadOptions& options);

class ZipArchive;

/// OpenDocument spreadsheets (ods/).
namespace ods {
/// True when the file is a ZIP whose first entry is a stored `mimetype` naming an OpenDocument
/// spreadsheet (as the format asks writers to put it).
bool LooksLikePackage(Bytes file);
/// True when the archive's `mimetype` entry, wherever it is, names an OpenDocument spreadsheet or
/// spreadsheet template, or, without that entry, its manifest gives the package's root that
/// type (for the ZIP reader, which finds no OOXML package in it).
bool IsSpreadsheetPackage(const ZipArchive& zip);
/// Reads a package (.ods): properties from meta.xml, sheets from content.xml, which is streamed
/// and read only up to the end of the spreadsheet body.
WorkbookInfo ReadPackage(Bytes file, const ReadOptions& options = ReadOptions{});
WorkbookInfo ReadPackage(const ZipArchive& zip, const ReadOptions& options = ReadOptions{});
/// True when the file is XML whose document element is an office:document of spreadsheet type.
bool LooksLikeFlat(Bytes file);
/// Reads a flat document (.fods) in one streamed pass: office:meta, then the sheets.
WorkbookInfo ReadFlat(Bytes file, const ReadOptions& options = ReadOptions{});
}  // namespace ods

/// XML Spreadsheet 2003 (xmlss/).
namespace xmlss {
/// True when the file is XML whose document element is an XML Spreadsheet Workbook.
bool LooksLikeXmlSpreadsheet(Bytes file);
/// Reads the DocumentProperties child of the root and counts its Worksheet children, in one
/// streamed pass (the document holds every cell).
WorkbookInfo ReadXmlSpreadsheet(Bytes file, const ReadOptions& options = ReadOptions{});
}  // namespace xmlss

/// Web pages and MIME web archives (web/).
namespace web {
/// True when the file's text begins (after a byte-order mark, white space, an XML declaration,
/// comments) with an HTML document type or an HTML element.
bool LooksLikeWebPage(Bytes file);
/// Reads a page: only its head is looked at, and of the head only the <xml> blocks are parsed
/// (as XML): o:DocumentProperties gives the properties, the x:ExcelWorksheet entries of
/// x:ExcelWorkbook the sheet count (1 when there are none). `charset` is the character set
/// named outside the page (by a MIME header), or empty; a byte-order mark, then `charset`, then
/// the page's own <meta> charset decide how the text is decoded (windows-1252 when nothing
/// says and the text is not UTF-8).
WorkbookInfo ReadWebPage(Bytes page, std::string_view charset = {},
                         const ReadOptions& options = ReadOptions{});
/// True when the file begins with MIME headers whose Content-Type is multipart with a boundary.
bool LooksLikeMimeArchive(Bytes file);
/// Reads the first text/html part (nested multiparts included, a few levels down) as a web
/// page, after undoing its quoted-printable or base64 transfer encoding, with the character set
/// its header names.
WorkbookInfo ReadMimeArchive(Bytes file, const ReadOptions& options = ReadOptions{});
}  // namespace web

/// Excel 2, 3 and 4 files (oldbiff/).
namespace oldbiff {
/// True when the file begins with a BIFF2, BIFF3 or BIFF4 BOF record (0x0009, 0x0209, 0x0409)
/// of a known sheet type.
bool LooksLikeOldBiff(Bytes file);
/// A worksheet file has one worksheet; a chart or macro sheet file none; a BIFF4 workbook the
/// worksheets among the sheets it bundles. These formats have no document properties.
WorkbookInfo ReadOldBiff(Bytes file);
}  // namespace oldbiff

/// Plain text (text/): CSV, tab-separated, SYLK, DIF.
namespace text {
/// True for text a spreadsheet application opens as one sheet: no NUL bytes (or a UTF-16 or
/// UTF-32 byte-order mark), and not markup (the markup formats are tried before this).
bool LooksLikeText(Bytes file);
/// One sheet, no properties.
WorkbookInfo ReadText(Bytes file);
}  // namespace text

}  // namespace tess::workbook::detail
