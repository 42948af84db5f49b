// The streaming tag scanner: the same tags whatever the chunk boundaries, namespaces in scope,
// markup that holds '>' or the start of a terminator, and what it refuses.
#include "xml/tag_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail.h"

namespace {

using tess::workbook::detail::FormatError;
namespace xml = tess::workbook::detail::xml;

// Test handler that turns each start tag into "<depth {uri}local" and each end tag into "/depth
// {uri}local", and adds the "id" attribute with no namespace and the "k" attribute in "urn:a" when
// the scanner has them. When the element named by `recordOn` starts, it asks the scanner to
// record, and keeps what was recorded when that element ends.
struct Recorder final : xml::TagHandler {
  std::vector<std::string> events;
  xml::TagScanner* scanner = nullptr;
  std::string recordOn;  // local name of an element to record
  std::string recorded;
  bool OnStart(const xml::Tag& t) override {
    std::string e = "<" + std::to_string(t.depth) + " {" + std::string(t.uri) + "}" + std::string(t.local);
    if (const auto id = scanner->Attribute("", "id")) e += " id=" + std::string(*id);
    if (const auto a = scanner->Attribute("urn:a", "k")) e += " a:k=" + std::string(*a);
    events.push_back(e);
    // Recording begins at the start tag just reported, so the recorded text holds that whole start
    // tag.
    if (t.local == recordOn) scanner->StartRecording(1 << 20);
    return true;
  }
  bool OnEnd(const xml::Tag& t) override {
    events.push_back("/" + std::to_string(t.depth) + " {" + std::string(t.uri) + "}" + std::string(t.local));
    if (t.local == recordOn) {
      scanner->StopRecording();
      recorded = scanner->recorded();
    }
    return true;
  }
};

// Events and recorded text when fed `chunk` bytes at a time; "error: ..." on refusal.
std::vector<std::string> Scan(const std::string& doc, std::size_t chunk, std::string* recorded = nullptr,
                              const char* recordOn = "") {
  // The handler and the scanner point at each other, so `scanner` is set only after both exist. A
  // FormatError becomes the last event, which lets a test check the refusal message and the events
  // that came before it.
  Recorder r;
  r.recordOn = recordOn;
  xml::TagScanner scanner(r, "doc");
  r.scanner = &scanner;
  try {
    // The last chunk may be shorter than `chunk`, and Finish runs only after every byte has been
    // fed.
    for (std::size_t i = 0; i < doc.size(); i += chunk)
      scanner.Feed(doc.data() + i, std::min(chunk, doc.size() - i));
    scanner.Finish();
  } catch (const FormatError& e) {
    r.events.push_back(std::string("error: ") + e.what());
  }
  if (recorded != nullptr) *recorded = r.recorded;
  return r.events;
}

TEST(TagScanner, SameTagsAtEveryChunkSize) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?pi with > inside ?><!-- a comment -- with > and -->"
      "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\" id='1'>"
      "<a:x a:k=\"v>w\" id=\"2\"/>text &amp; more<![CDATA[ <not> a ]] tag ]]]>"
      "<y xmlns=\"\"><z xmlns:a=\"urn:other\"><a:w/></z></y >"
      "<keep b=\"1\">in<!-- c -->side<deep/></keep>"
      "<?x?"
      "?>"
      "</r>\n<!-- trailing -->\n";
  // Depth counts from 1 at the root. The empty xmlns on y clears the default namespace for y and
  // z, and z rebinds the prefix a to urn:other. Once y closes, keep is back in urn:d, and text,
  // comments, CDATA and PIs produce no events.
  const std::vector<std::string> want = {
      "<1 {urn:d}r id=1", "<2 {urn:a}x id=2 a:k=v>w", "/2 {urn:a}x",    "<2 {}y",      "<3 {}z",
      "<4 {urn:other}w",  "/4 {urn:other}w",          "/3 {}z",         "/2 {}y",      "<2 {urn:d}keep",
      "<3 {urn:d}deep",   "/3 {urn:d}deep",           "/2 {urn:d}keep", "/1 {urn:d}r",
  };
  // Every chunk size from 1 byte up to the whole document is tried, so every boundary falls inside
  // every construct at least once.
  for (std::size_t chunk = 1; chunk <= doc.size(); ++chunk) {
    std::string recorded;
    EXPECT_EQ(Scan(doc, chunk, &recorded, "keep"), want) << "chunk " << chunk;
    // The recorded text is the raw markup from keep's start tag through its end tag, with the
    // comment left in.
    EXPECT_EQ(recorded, "<keep b=\"1\">in<!-- c -->side<deep/></keep>") << "chunk " << chunk;
  }
}

TEST(TagScanner, Refusals) {
  struct Case {
    std::string doc;
    const char* error;
  } cases[] = {
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", "damaged workbook: doc declares a DTD"},
      {"<r><a></b></r>", "damaged workbook: doc is not well-formed XML"},
      {"<r/><r/>", "damaged workbook: doc is not well-formed XML"},
      {"</r>", "damaged workbook: doc is not well-formed XML"},
      {"<r><!BOGUS></r>", "damaged workbook: doc is not well-formed XML"},
      {"<r a=\"1></r>", "damaged workbook: doc is cut short"},
      {"<r><a>", "damaged workbook: doc is cut short"},
      {"<r><!-- open", "damaged workbook: doc is cut short"},
      {"", "damaged workbook: doc is empty"},
      {"  just text ", "damaged workbook: doc is empty"},
      {"<r xmlns:a=oops/>", "damaged workbook: doc is not well-formed XML"},
      {std::string(2000, '<'), "damaged workbook: doc is cut short"},
      {"<r " + std::string(xml::TagScanner::kMaxTagLength, 'a') + "/>",
       "damaged workbook: doc has a tag that is too long"},
  };
  for (const auto& c : cases) {
    // A 7-byte chunk means the longer refusals are only found after several Feed calls.
    const auto events = Scan(c.doc, 7);
    ASSERT_FALSE(events.empty()) << c.doc.substr(0, 40);
    EXPECT_EQ(events.back(), std::string("error: ") + c.error) << c.doc.substr(0, 40);
  }
  std::string deep;
  // Exactly kMaxDepth nested elements are accepted. One more is refused as too deep, while the
  // document without it ends in some other error because it is never closed.
  for (int i = 0; i < xml::TagScanner::kMaxDepth; ++i) deep += "<a>";
  EXPECT_EQ(Scan(deep + "<a>", 4096).back(), "error: damaged workbook: doc is nested too deeply");
  EXPECT_NE(Scan(deep, 4096).back(), "error: damaged workbook: doc is nested too deeply");
}

TEST(TagScanner, StopsWhenTheHandlerSaysSo) {
  struct StopAtB final : xml::TagHandler {
    int starts = 0;
    // Returning false from OnStart at "b" is meant to stop the scan, so "c" and the text after it
    // that is not XML should never be read.
    bool OnStart(const xml::Tag& t) override {
      ++starts;
      return t.local != "b";
    }
    bool OnEnd(const xml::Tag&) override { return true; }
  } handler;
  xml::TagScanner scanner(handler, "doc");
  const std::string doc = "<r><a/><b/><c/>this is <<< not XML";
  // Feed returns false once the handler has stopped the scan, and it keeps returning false when
  // given more bytes.
  EXPECT_FALSE(scanner.Feed(doc.data(), doc.size()));
  EXPECT_FALSE(scanner.Feed("<d/>", 4));
  // Finish sits outside any try block here, so if it threw over the unclosed root or the trailing
  // text, the test would fail.
  scanner.Finish();  // no complaint about what was never read
  EXPECT_EQ(handler.starts, 3);
}

}  // namespace
