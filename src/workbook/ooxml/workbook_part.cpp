// Reading <sheets> from the workbook part while it is inflated, without reading what follows it.
#include "ooxml/workbook_part.h"

#include "detail.h"
#include "ooxml/package.h"

namespace tess::workbook::detail::ooxml {
SheetListReader::SheetListReader(xml::PartReaderMemory& memory) : reader_(window_, "workbook part", memory) {
  ids_.reserve(8);  // a workbook usually has a few sheets: one allocation, not one per doubling
}

bool SheetListReader::Take(const char* data, std::size_t size) {
  if (state_ == State::Complete) return true;
  window_.Feed(data, size);
  return Drain();
}

void SheetListReader::Finish() {
  if (state_ == State::Complete) return;
  window_.Finish();
  Drain();
}

bool SheetListReader::Drain() {
  using Token = xml::PartReader::Token;
  for (Token token = reader_.Next(); token != Token::More; token = reader_.Next()) {
    if (token == Token::Done) {  // no sheet list, or one that ends with the document
      state_ = State::Complete;
      return true;
    }
    switch (state_) {
      case State::Root:
        if (token != Token::Start) break;
        if (!reader_.Is("workbook", {ns::kSpreadsheet, ns::kSpreadsheetStrict})) NotAWorkbook();
        state_ = State::BeforeList;
        break;
      case State::BeforeList:
        if (token == Token::Start && reader_.depth() == 2 &&
            reader_.Is("sheets", {ns::kSpreadsheet, ns::kSpreadsheetStrict}))
          state_ = State::InList;
        break;
      case State::InList: {
        if (token == Token::End && reader_.depth() == 2) {
          state_ = State::Complete;
          return true;
        }
        if (token != Token::Start || reader_.depth() != 3 ||
            !reader_.Is("sheet", {ns::kSpreadsheet, ns::kSpreadsheetStrict}))
          break;
        bool found = false;
        std::string_view id = reader_.Attribute(ns::kOfficeRelationships, "id", found);
        if (!found) id = reader_.Attribute(ns::kOfficeRelationshipsStrict, "id", found);
        if (!found) Damaged("sheet without a relationship id");
        // An empty id names no part: a module or macro sheet carried over from an older book,
        // which the application keeps in the list. It is no worksheet.
        if (!id.empty()) ids_.emplace_back(id);
        break;
      }
      case State::Complete:
        return true;
    }
  }
  return false;
}

}  // namespace tess::workbook::detail::ooxml
