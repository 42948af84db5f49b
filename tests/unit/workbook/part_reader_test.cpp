// The pull reader: tokens, decoding, namespaces, encodings, the cut end of a part read in part,
// what it refuses; and the same read streamed through a window at every chunk size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail.h"
#include "xml/part_reader.h"
#include "xml/text_source.h"

namespace {

using tess::workbook::detail::Bytes;
using tess::workbook::detail::FormatError;
using tess::workbook::detail::xml::FileInput;
using tess::workbook::detail::xml::TextWindow;
using tess::workbook::detail::xml::AsUtf8;
using tess::workbook::detail::xml::PartReader;
using tess::workbook::detail::xml::PartReaderMemory;
using Token = PartReader::Token;

// The tokens of a document, one word each: "<uri|local@depth", ">local@depth", "'text'",
// "cut"; or the error message it raises.
std::string Trace(std::string xml, bool mayBeCut = false) {
  std::string converted;
  PartReaderMemory memory;
  std::string out;
  try {
    PartReader reader(AsUtf8(xml.data(), xml.size(), converted), "part", memory, mayBeCut);
    for (Token t = reader.Next(); t != Token::Done; t = reader.Next()) {
      if (!out.empty()) out += ' ';
      switch (t) {
        case Token::Start:
          out += "<" + std::string(reader.uri()) + "|" + std::string(reader.local()) + "@" +
                 std::to_string(reader.depth());
          break;
        case Token::End:
          out += ">" + std::string(reader.local()) + "@" + std::to_string(reader.depth());
          break;
        case Token::Text:
          out += "'" + std::string(reader.text()) + "'";
          break;
        case Token::Cut:
          out += "cut";
          break;
        case Token::Done:
        case Token::More:
          break;
      }
    }
  } catch (const FormatError& e) {
    return e.what();
  }
  return out;
}

TEST(PartReader, TokensTextAndNamespaces) {
  const struct {
    const char* xml;
    const char* tokens;
  } cases[] = {
      {"<a>x&amp;y&#x41;&#66;&lt;&gt;&quot;&apos;</a>", "<|a@1 'x&yAB<>\"'' >a@1"},
      {"<a>1\r\n2\r3\n</a>", "<|a@1 '1\n2\n3\n' >a@1"},
      {"<a><![CDATA[<b>&amp;\r\n]]></a>", "<|a@1 '<b>&amp;\n' >a@1"},
      {"<?xml version='1.0'?><!--c--><a><!-- x -->t<?pi x?>u</a>", "<|a@1 't' 'u' >a@1"},
      // References that are not decoded stay as written.
      {"<a>&foo; &#0; &#xD800; &#x110000; &#; &#x; &amp</a>",
       "<|a@1 '&foo; &#0; &#xD800; &#x110000; &#; &#x; &amp' >a@1"},
      {"<a>&#x10FFFF;&#233;&#x20AC;</a>", "<|a@1 '\xF4\x8F\xBF\xBF\xC3\xA9\xE2\x82\xAC' >a@1"},
      {"<a/>", "<|a@1 >a@1"},
      {"<a ><b\n/></a >", "<|a@1 <|b@2 >b@2 >a@1"},
      // What follows the document element is not read.
      {"<a/>junk<", "<|a@1 >a@1"},
      {"text before <a/>", "<|a@1 >a@1"},
      {"<p:r xmlns:p='urn:p' xmlns=\"urn:d\"><c/><p:c xmlns:p='urn:q'/><p:c/><q:c/></p:r>",
       "<urn:p|r@1 <urn:d|c@2 >c@2 <urn:q|c@2 >c@2 <urn:p|c@2 >c@2 <|c@2 >c@2 >r@1"},
      {"<r xmlns='urn:d'><c xmlns=''/><x:y xmlns:x='a&amp;b'/></r>", "<urn:d|r@1 <|c@2 >c@2 <a&b|y@2 >y@2 >r@1"},
      {"<xml:a/>", "<http://www.w3.org/XML/1998/namespace|a@1 >a@1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trace(c.xml), c.tokens) << c.xml;
}

TEST(PartReader, AttributesByNamespaceDecodedAndNormalised) {
  std::string xml =
      "<s xmlns:r='urn:r' xmlns:o='urn:o' r:id='rId1' id=\"plain\" o:id='other' "
      "v='1&#9;2\t3\r\n4&quot;&lt;'/>";
  std::string converted;
  PartReaderMemory memory;
  PartReader reader(AsUtf8(xml.data(), xml.size(), converted), "part", memory);
  ASSERT_EQ(reader.Next(), Token::Start);
  bool found = false;
  EXPECT_EQ(reader.Attribute("urn:r", "id", found), "rId1");
  EXPECT_TRUE(found);
  EXPECT_EQ(reader.Attribute("", "id", found), "plain");
  EXPECT_EQ(reader.Attribute("urn:o", "id", found), "other");
  EXPECT_EQ(reader.Attribute("urn:x", "id", found), "");
  EXPECT_FALSE(found);
  // A literal tab or line end becomes a space; a character reference stays what it says.
  EXPECT_EQ(reader.Attribute("", "v", found), "1\t2 3 4\"<");
  // Namespace declarations are not among the attributes.
  ASSERT_EQ(reader.attributeCount(), 4u);
  EXPECT_EQ(reader.AttributeName(0), "r:id");
  EXPECT_EQ(reader.AttributeValue(3), "1\t2 3 4\"<");
}

TEST(PartReader, OwnTextSkipsChildren) {
  std::string xml = "<r><k>one <v>two</v><!-- c --> three<![CDATA[ four]]></k><n/></r>";
  std::string converted;
  PartReaderMemory memory;
  PartReader reader(AsUtf8(xml.data(), xml.size(), converted), "part", memory);
  ASSERT_EQ(reader.Next(), Token::Start);
  ASSERT_EQ(reader.Next(), Token::Start);
  std::string text;
  reader.AppendOwnText(text);
  EXPECT_EQ(text, "one  three four");
  ASSERT_EQ(reader.Next(), Token::Start);
  EXPECT_EQ(reader.local(), "n");
}

TEST(PartReader, RefusesWithTheProblemNamed) {
  // Where: the offset of the markup at fault, or the length of a text that ends too early.
  const struct {
    std::string xml;
    std::string error;
  } cases[] = {
      {"", "damaged workbook: part is empty"},
      {"  \n ", "damaged workbook: part is empty"},
      {"<?xml version='1.0'?><!-- only -->", "damaged workbook: part is empty"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "damaged workbook: part declares a DTD"},
      {"<a>", "damaged workbook: part is cut short at byte 3"},
      {"<a></b>", "damaged workbook: part is not well-formed XML at byte 5"},
      {"<a><b></a></b>", "damaged workbook: part is not well-formed XML at byte 8"},
      {"<a><!-- </a>", "damaged workbook: part is cut short at byte 12"},
      {"<a><![CDATA[x</a>", "damaged workbook: part is cut short at byte 17"},
      {"<a><?pi </a>", "damaged workbook: part is cut short at byte 12"},
      {"<a b></a>", "damaged workbook: part is not well-formed XML at byte 4"},
      {"<a b=c/>", "damaged workbook: part is not well-formed XML at byte 5"},
      {"<a b='c/>", "damaged workbook: part is cut short at byte 9"},
      {"<a =''/>", "damaged workbook: part is not well-formed XML at byte 3"},
      {"<a/ >", "damaged workbook: part is not well-formed XML at byte 2"},
      {"</a>", "damaged workbook: part is not well-formed XML at byte 1"},
      {"<1a/>", "damaged workbook: part is not well-formed XML at byte 1"},
      {"< a/>", "damaged workbook: part is not well-formed XML at byte 1"},
      {"<a><!x></a>", "damaged workbook: part is not well-formed XML at byte 4"},
      {"<a><!-", "damaged workbook: part is cut short at byte 6"},
      {"<![CDATA[x]]><a/>", "damaged workbook: part is not well-formed XML at byte 1"},
      {std::string(2000, '<'), "damaged workbook: part is not well-formed XML at byte 1"},
      // Found by the differential fuzz target: markup pugixml refuses.
      {"<a b='1'c='2'/>", "damaged workbook: part is not well-formed XML at byte 8"},
      {"<a 1b='x'/>", "damaged workbook: part is not well-formed XML at byte 3"},
      {"<a\"b/>", "damaged workbook: part is not well-formed XML at byte 2"},
      {"<a b&c='x'/>", "damaged workbook: part is not well-formed XML at byte 4"},
      {"<?)ml?><a/>", "damaged workbook: part is not well-formed XML at byte 2"},
      // An attribute, or a namespace declaration, given twice in one tag.
      {"<a b='1' b='2'/>", "damaged workbook: part is not well-formed XML at byte 9"},
      {"<a xmlns:p='u' xmlns:p='v'/>", "damaged workbook: part is not well-formed XML at byte 15"},
      {"<a xmlns='u' xmlns='v'></a>", "damaged workbook: part is not well-formed XML at byte 13"},
      {"<a xmlns:='u'/>", "damaged workbook: part is not well-formed XML at byte 3"},
      // Offsets in the part: a UTF-8 byte-order mark counts.
      {"\xEF\xBB\xBF<a></b>", "damaged workbook: part is not well-formed XML at byte 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trace(c.xml), c.error) << c.xml;
}

TEST(PartReader, AnAttributeRepeatedAmongManyIsFound) {
  // Past a handful of attributes the check sorts their names: the repeat is still named where
  // it stands, and distinct names still read.
  std::string tag = "<a";
  for (int i = 0; i < 40; ++i) tag += " a" + std::to_string(i) + "='x'";
  EXPECT_EQ(Trace(tag + "/>").substr(0, 6), "<|a@1 ");
  const std::string repeated = tag + " a7='y' a40='z'/>";
  EXPECT_EQ(Trace(repeated), "damaged workbook: part is not well-formed XML at byte " +
                                 std::to_string(repeated.find(" a7='y'") + 1));
  // The same prefix declared again on a child hides the outer one; that is no repeat.
  EXPECT_NE(Trace("<r xmlns:p='u1'><p:e xmlns:p='u2'/></r>").find("<u2|e@2"), std::string::npos);
}

TEST(PartReader, LimitsOnDepthAttributesAndDeclarations) {
  std::string deep;
  for (std::size_t i = 0; i < PartReader::kMaxDepth; ++i) deep += "<a>";
  for (std::size_t i = 0; i < PartReader::kMaxDepth; ++i) deep += "</a>";
  EXPECT_EQ(Trace(deep).substr(0, 6), "<|a@1 ");  // the deepest allowed reads
  EXPECT_EQ(Trace("<a>" + deep + "</a>"), "damaged workbook: part is nested too deeply");

  std::string many = "<a";
  for (std::size_t i = 0; i <= PartReader::kMaxAttributes; ++i) many += " a" + std::to_string(i) + "=''";
  EXPECT_EQ(Trace(many + "/>"), "damaged workbook: part has an element with too many attributes");

  std::string bindings = "<a";
  for (std::size_t i = 0; i <= PartReader::kMaxBindings; ++i) bindings += " xmlns:p" + std::to_string(i) + "='u'";
  EXPECT_EQ(Trace(bindings + "/>"), "damaged workbook: part declares too many namespaces");
}

TEST(PartReader, ManyShortLivedPrefixesKeepOuterBindings) {
  // Every sibling declares a prefix of its own; the table of prefixes is rebuilt many times
  // along the way and must still resolve the outer ones.
  std::string xml = "<r xmlns:o='urn:o' xmlns='urn:d'>";
  for (int i = 0; i < 20000; ++i) xml += "<x" + std::to_string(i) + ":e xmlns:x" + std::to_string(i) + "='urn:n'/>";
  xml += "<o:last/><plain/><x5:gone/></r>";
  const std::string trace = Trace(xml);
  EXPECT_NE(trace.find("<urn:n|e@2"), std::string::npos);
  EXPECT_NE(trace.find("<urn:o|last@2 >last@2 <urn:d|plain@2 >plain@2 <|gone@2"), std::string::npos);
}

TEST(PartReader, EndOfAPartReadInPart) {
  EXPECT_EQ(Trace("<a><b>text</b><c", true), "<|a@1 <|b@2 'text' >b@2 cut");
  EXPECT_EQ(Trace("<a><!-- </b>", true), "<|a@1 cut");
  EXPECT_EQ(Trace("<a x='</sheets>", true), "cut");
  EXPECT_EQ(Trace("<a><!-", true), "<|a@1 cut");
  EXPECT_EQ(Trace("<a><b>text</b><c"), "damaged workbook: part is cut short at byte 16");
  // A complete document reads to its end either way.
  EXPECT_EQ(Trace("<a/>", true), "<|a@1 >a@1");
}

TEST(PartReader, EncodingsByByteOrderMarkAndDeclaration) {
  auto utf16 = [](const std::u16string& s, bool little) {
    std::string out;
    for (char16_t c : s) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  const std::u16string doc = u"<?xml version='1.0' encoding='UTF-16'?><a>\u0162\u6771</a>";
  const std::string expected = "<|a@1 '\xC5\xA2\xE6\x9D\xB1' >a@1";
  EXPECT_EQ(Trace("\xFF\xFE" + utf16(doc, true)), expected);
  EXPECT_EQ(Trace("\xFE\xFF" + utf16(doc, false)), expected);
  EXPECT_EQ(Trace(utf16(doc, true)), expected);   // no mark: told by the first characters
  EXPECT_EQ(Trace(utf16(doc, false)), expected);
  auto utf32 = [](const std::u16string& s, bool little) {
    std::string out;
    for (char16_t c : s) {
      const std::string unit{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), '\0', '\0'};
      out += little ? unit : std::string(unit.rbegin(), unit.rend());
    }
    return out;
  };
  EXPECT_EQ(Trace(std::string("\xFF\xFE\0\0", 4) + utf32(doc, true)), expected);
  EXPECT_EQ(Trace(std::string("\0\0\xFE\xFF", 4) + utf32(doc, false)), expected);
  EXPECT_EQ(Trace(utf32(doc, true)), expected);
  EXPECT_EQ(Trace(utf32(doc, false)), expected);
  EXPECT_EQ(Trace("\xEF\xBB\xBF<a>\xC3\xA9</a>"), "<|a@1 '\xC3\xA9' >a@1");
  EXPECT_EQ(Trace("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"), "<|a@1 '\xC3\xA9' >a@1");
  EXPECT_EQ(Trace("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>"), "<|a@1 '\xE2\x82\xAC' >a@1");
  EXPECT_EQ(Trace("<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>"), "<|a@1 '\xC3\xA9' >a@1");
  // An unknown character set, or UTF-16 named on 8-bit text: read as UTF-8.
  EXPECT_EQ(Trace("<?xml version='1.0' encoding='x-unknown'?><a>\xC3\xA9</a>"), "<|a@1 '\xC3\xA9' >a@1");
  EXPECT_EQ(Trace("<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>"), "<|a@1 '\xC3\xA9' >a@1");
}

// The tokens of a reader as Trace writes them, with adjacent texts joined (a streamed reader
// may give a run of text in pieces, and comments split text even when held whole).
std::string Tokens(PartReader& reader) {
  std::vector<std::string> words;
  bool lastText = false;
  for (Token t = reader.Next(); t != Token::Done && t != Token::Cut; t = reader.Next()) {
    if (t == Token::More) return "more?";  // never, with an input
    if (t == Token::Text) {
      if (lastText) {
        words.back().pop_back();
        words.back() += std::string(reader.text()) + "'";
      } else {
        words.push_back("'" + std::string(reader.text()) + "'");
      }
      lastText = true;
      continue;
    }
    lastText = false;
    if (t == Token::Start) {
      std::string w = "<" + std::string(reader.uri()) + "|" + std::string(reader.local()) + "@" + std::to_string(reader.depth());
      for (std::size_t i = 0; i < reader.attributeCount(); ++i)
        w += " " + std::string(reader.AttributeName(i)) + "=" + std::string(reader.AttributeValue(i));
      words.push_back(w);
    } else {
      words.push_back(">" + std::string(reader.local()) + "@" + std::to_string(reader.depth()));
    }
  }
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string Whole(std::string bytes) {
  std::string converted;
  PartReaderMemory memory;
  try {
    PartReader reader(AsUtf8(bytes.data(), bytes.size(), converted), "part", memory);
    return Tokens(reader);
  } catch (const FormatError& e) {
    return e.what();
  }
}

// The same bytes pulled from an input `chunk` bytes at a time.
class ChunkInput final : public tess::workbook::detail::xml::ByteInput {
 public:
  ChunkInput(const std::string& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::string_view Next() override {
    const std::string_view next = std::string_view(bytes_).substr(std::min(pos_, bytes_.size()), chunk_);
    pos_ += next.size();
    return next;
  }

 private:
  const std::string& bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

std::string Pulled(const std::string& bytes, std::size_t chunk) {
  ChunkInput input(bytes, chunk);
  TextWindow window(&input);
  PartReaderMemory memory;
  try {
    PartReader reader(window, "part", memory);
    return Tokens(reader);
  } catch (const FormatError& e) {
    return e.what();
  }
}

// The same bytes pushed `chunk` bytes at a time, each after the reader asks for more.
std::string Pushed(const std::string& bytes, std::size_t chunk) {
  TextWindow window;
  PartReaderMemory memory;
  std::string out;
  try {
    PartReader reader(window, "part", memory);
    std::size_t pos = 0;
    bool lastText = false;
    for (Token t = reader.Next(); t != Token::Done && t != Token::Cut; t = reader.Next()) {
      if (t == Token::More) {
        if (pos >= bytes.size()) {
          window.Finish();
        } else {
          const std::size_t n = std::min(chunk, bytes.size() - pos);
          window.Feed(bytes.data() + pos, n);
          pos += n;
        }
        continue;
      }
      if (t == Token::Text) {
        if (lastText) out.pop_back();
        else out += out.empty() ? "'" : " '";
        out += std::string(reader.text()) + "'";
        lastText = true;
        continue;
      }
      lastText = false;
      out += out.empty() ? "" : " ";
      if (t == Token::Start) {
        out += "<" + std::string(reader.uri()) + "|" + std::string(reader.local()) + "@" + std::to_string(reader.depth());
        for (std::size_t i = 0; i < reader.attributeCount(); ++i)
          out += " " + std::string(reader.AttributeName(i)) + "=" + std::string(reader.AttributeValue(i));
      } else {
        out += ">" + std::string(reader.local()) + "@" + std::to_string(reader.depth());
      }
    }
  } catch (const FormatError& e) {
    return e.what();
  }
  return out;
}

std::string Utf16(const std::u16string& s, bool little) {
  std::string out;
  for (char16_t c : s) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(PartReaderStreamed, SameTokensAndErrorsAtEveryChunkSize) {
  const std::string docs[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?pi with > inside ?><!-- a comment -- with > and -->"
      "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\" id='1'>"
      "<a:x a:k=\"v>w\" id=\"2\"/>text &amp; more &#x1F600;\r\n<![CDATA[ <not> a ]] tag ]]]>"
      "<y xmlns=\"\"><z xmlns:a=\"urn:o&amp;ther\"><a:w/></z></y >"
      "<keep b=\"1&#9;&lt;\">in<!-- c -->side\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80<deep/></keep>"
      "<a:long-element-name-that-a-refill-must-keep xmlns:a='urn:late'><a:inner/>x</a:long-element-name-that-a-refill-must-keep>"
      "<?x?"
      "?>"
      "</r>\n<!-- trailing -->\n",
      // Refused, with the same place named however the text arrived.
      "<r><a></b></r>",
      "<r>text<a b></a></r>",
      "<r><a b=c/></r>",
      "<r xmlns:a=oops/>",
      "<r><!BOGUS></r>",
      // Two faults in one tag: the first named, whether or not a window ends between them.
      "<r xmlns:x='u' xmlns:x='v'b='1'/>",
      "<r a='1' a='2'b='3'/>",
      "<r a=\"1></r>",
      "<r><a>",
      "<r><!-- open",
      "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>",
      "",
      "  just text ",
      std::string(2000, '<'),
  };
  for (const std::string& doc : docs) {
    const std::string want = Whole(doc);
    for (std::size_t chunk = 1; chunk <= doc.size() + 1; ++chunk) {
      ASSERT_EQ(Pulled(doc, chunk), want) << "pulled, chunk " << chunk << ": " << doc.substr(0, 30);
      ASSERT_EQ(Pushed(doc, chunk), want) << "pushed, chunk " << chunk << ": " << doc.substr(0, 30);
    }
  }
  EXPECT_NE(Whole(docs[0]).find("<urn:late|long-element-name-that-a-refill-must-keep@2 <urn:late|inner@3 >inner@3 'x' >long-element-name-that-a-refill-must-keep@2"), std::string::npos)
      << Whole(docs[0]);
  EXPECT_NE(Whole(docs[0]).find("<urn:o&ther|w@4"), std::string::npos) << Whole(docs[0]);
}

TEST(PartReaderStreamed, EncodingsSplitAnywhere) {
  // A surrogate pair (U+1F600), a CJK character and an accented one, in every wide encoding.
  const std::u16string doc = u"<a t='\U0001F600'>\u00E9\u6771\U0001F600</a>";
  const std::string want = "<|a@1 t=\xF0\x9F\x98\x80 '\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80' >a@1";
  auto utf32 = [](const std::u16string& s, bool little) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      const std::string unit{static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                             static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
      out += little ? unit : std::string(unit.rbegin(), unit.rend());
    }
    return out;
  };
  const std::string encoded[] = {
      "\xFF\xFE" + Utf16(doc, true),
      "\xFE\xFF" + Utf16(doc, false),
      Utf16(doc, true),
      Utf16(doc, false),
      std::string("\xFF\xFE\0\0", 4) + utf32(doc, true),  // not big-endian for its zeros
      std::string("\0\0\xFE\xFF", 4) + utf32(doc, false),
      utf32(doc, true),
  };
  for (const std::string& bytes : encoded) {
    ASSERT_EQ(Whole(bytes), want);
    for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
      EXPECT_EQ(Pulled(bytes, chunk), want) << chunk;
      EXPECT_EQ(Pushed(bytes, chunk), want) << chunk;
    }
  }
  // 8-bit character sets named by the declaration, a character split between chunks in one
  // with two-byte characters.
  const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?><a>\x93\x8C\x8B\x9E</a>";
  const std::string cp1252 = "<?xml version='1.0' encoding='windows-1252'?><a>Caf\xE9 \x80</a>";
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
    EXPECT_EQ(Pulled(sjis, chunk), "<|a@1 '\xE6\x9D\xB1\xE4\xBA\xAC' >a@1") << chunk;
    EXPECT_EQ(Pushed(cp1252, chunk), "<|a@1 'Caf\xC3\xA9 \xE2\x82\xAC' >a@1") << chunk;
  }
}

TEST(PartReaderStreamed, WindowStaysSmallOverALongDocument) {
  // 8 MiB of elements and a 2 MiB run of text: the window holds a token and a chunk or so,
  // never the document.
  std::string doc = "<r>";
  for (int i = 0; i < 200000; ++i) doc += "<row n='" + std::to_string(i) + "'><c>v</c></row>";
  doc += std::string(2u << 20, 't') + "&amp;</r>";
  FileInput input(Bytes{reinterpret_cast<const unsigned char*>(doc.data()), doc.size()});
  TextWindow window(&input);
  PartReaderMemory memory;
  PartReader reader(window, "part", memory);
  std::size_t largest = 0;
  std::size_t rows = 0;
  std::size_t text = 0;
  for (Token t = reader.Next(); t != Token::Done; t = reader.Next()) {
    largest = std::max(largest, window.size());
    if (t == Token::Start && reader.local() == "row") ++rows;
    if (t == Token::Text && reader.depth() == 1) text += reader.text().size();
  }
  EXPECT_EQ(rows, 200000u);
  EXPECT_EQ(text, (2u << 20) + 1);
  EXPECT_LE(largest, 2 * TextWindow::kChunk);
}

}  // namespace
