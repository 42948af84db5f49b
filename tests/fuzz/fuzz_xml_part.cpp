// Fuzz target: the pull reader of small package parts over arbitrary bytes, read to the end
// with every question a property reader asks. The first byte chooses whether the end may be
// cut. Any outcome but a crash, a hang or a view outside the text is fine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "detail.h"
#include "xml/part_reader.h"

using tess::workbook::detail::FormatError;
using tess::workbook::detail::xml::AsUtf8;
using tess::workbook::detail::xml::PartReader;
using tess::workbook::detail::xml::PartReaderMemory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool mayBeCut = (data[0] & 1) != 0;
  std::vector<char> text(data + 1, data + size);
  std::string converted;
  PartReaderMemory memory;
  try {
    PartReader reader(AsUtf8(text.data(), text.size(), converted), "part", memory, mayBeCut);
    std::string own;
    for (PartReader::Token t = reader.Next(); t != PartReader::Token::Done; t = reader.Next()) {
      if (t == PartReader::Token::Cut && !mayBeCut) __builtin_trap();
      if (t == PartReader::Token::Text) own.append(reader.text());
      if (t != PartReader::Token::Start) continue;
      (void)reader.uri();
      (void)reader.Is("sheet", {"urn:a", ""});
      bool found = false;
      own.append(reader.Attribute("", "Id", found));
      own.append(reader.Attribute("urn:r", "id", found));
      for (std::size_t i = 0; i < reader.attributeCount(); ++i) own.append(reader.AttributeValue(i));
      if (reader.depth() == 2 && (data[0] & 2) != 0) reader.AppendOwnText(own);
    }
  } catch (const FormatError&) {
  }
  return 0;
}
