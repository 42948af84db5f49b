// Fuzz target: the engine's XML reader against pugixml, an independent parser, on the same
// bytes (UTF-8; no DTD, which the engine refuses). Both read the document element; the target
// fails when the engine accepts what pugixml refuses, or when both accept and they disagree on
// an element's name, namespace URI, attributes or text. The engine's reader is also run
// streamed, in chunks of a size the first byte chooses, and must give the same answer as when
// the text is held whole.
//
// Accepted differences, where pugixml is laxer or does more: pugixml accepts some markup the
// engine refuses (the engine's refusals are checked by its unit tests), reads on after the
// document element (the engine stops there), decodes character references to characters
// that are not XML characters (the engine leaves those as written), and ends the text at a NUL
// byte (which the engine reads as a character like any other).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "detail.h"
#include "xml/markup.h"
#include "xml/part_reader.h"
#include "xml/text_source.h"

namespace {

namespace xml = tess::workbook::detail::xml;
using tess::workbook::detail::FormatError;
using Token = xml::PartReader::Token;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

struct Outcome {
  bool ok = false;
  bool dtd = false;
  std::uint64_t rootEnd = 0;  // where the document element ended
  std::vector<std::string> events;
  std::string error;
};

// --- The engine's reader --------------------------------------------------------------------

void Record(xml::PartReader& reader, Token t, Outcome& out, std::string& text) {
  if (t == Token::Text) {
    text.append(reader.text());
    return;
  }
  if (!text.empty()) {
    out.events.push_back("T" + text);
    text.clear();
  }
  if (t == Token::Start) {
    std::string e = "S{" + std::string(reader.uri()) + "}" + std::string(reader.local());
    for (std::size_t i = 0; i < reader.attributeCount(); ++i)
      e += " " + std::string(reader.AttributeName(i)) + "=" + std::string(reader.AttributeValue(i));
    out.events.push_back(e);
  } else if (t == Token::End) {
    out.events.push_back("E");
  }
}

Outcome Ours(std::string text) {
  Outcome out;
  xml::PartReaderMemory memory;
  try {
    xml::PartReader reader(xml::Utf8Text{text.data(), text.size()}, "part", memory);
    std::string pending;
    for (Token t = reader.Next(); t != Token::Done; t = reader.Next()) Record(reader, t, out, pending);
    out.rootEnd = reader.offset();
    out.ok = true;
  } catch (const FormatError& e) {
    out.dtd = std::strstr(e.what(), "declares a DTD") != nullptr;
    out.error = e.what();
  }
  return out;
}

Outcome OursStreamed(const std::string& text, std::size_t chunk) {
  Outcome out;
  xml::TextWindow window(nullptr, {}, false);
  xml::PartReaderMemory memory;
  try {
    xml::PartReader reader(window, "part", memory);
    std::string pending;
    std::size_t pos = 0;
    for (Token t = reader.Next(); t != Token::Done; t = reader.Next()) {
      if (t == Token::More) {
        if (pos == text.size()) {
          window.Finish();
        } else {
          const std::size_t n = std::min(chunk, text.size() - pos);
          window.Feed(text.data() + pos, n);
          pos += n;
        }
        continue;
      }
      Record(reader, t, out, pending);
    }
    out.rootEnd = reader.offset();
    out.ok = true;
  } catch (const FormatError& e) {
    out.dtd = std::strstr(e.what(), "declares a DTD") != nullptr;
    out.error = e.what();
  }
  return out;
}

// --- pugixml, with namespaces resolved here from the xmlns attributes in scope ---------------

std::string_view LookUp(pugi::xml_node node, std::string_view prefix) {
  if (prefix == "xml") return kXmlNamespace;
  for (; node; node = node.parent()) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (prefix.empty() ? name == "xmlns"
                         : (name.size() == 6 + prefix.size() && name.substr(0, 6) == "xmlns:" &&
                            name.substr(6) == prefix))
        return a.value();
    }
  }
  return {};
}

bool IsDeclaration(std::string_view name) { return name == "xmlns" || name.substr(0, 6) == "xmlns:"; }

void Walk(pugi::xml_node element, Outcome& out) {
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  std::string e = "S{" + std::string(LookUp(element, prefix)) + "}" + std::string(local);
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    if (!IsDeclaration(a.name())) e += " " + std::string(a.name()) + "=" + a.value();
  out.events.push_back(e);
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    if (!text.empty()) out.events.push_back("T" + text);
    text.clear();
    Walk(child, out);
  }
  if (!text.empty()) out.events.push_back("T" + text);
  out.events.push_back("E");
}

Outcome Pugi(std::string text, std::ptrdiff_t& errorOffset) {
  Outcome out;
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  errorOffset = result.offset;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) out.dtd = true;
  if (!result) return out;
  pugi::xml_node root = doc.first_child();
  while (root && root.type() != pugi::node_element) root = root.next_sibling();
  if (!root) return out;  // no element: the engine refuses it as empty
  out.ok = true;
  Walk(root, out);
  return out;
}

// Character references to characters that are no XML characters, which pugixml decodes and
// the engine keeps as written.
bool HasOddReference(std::string_view text) {
  for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    const std::size_t semi = text.find(';', at);
    if (semi == std::string_view::npos) continue;
    if (semi - at > 12) return true;  // too long for any character
    const bool hex = at + 2 < text.size() && (text[at + 2] == 'x');
    const std::string digits(text.substr(at + (hex ? 3 : 2), semi - at - (hex ? 3 : 2)));
    if (digits.empty()) return true;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return true;
  }
  return false;
}

// With XML_DIFFERENTIAL_VERBOSE set, a finding prints both readings before it stops.
[[noreturn]] void Disagree(const char* what, const Outcome& a, const Outcome& b) {
  if (std::getenv("XML_DIFFERENTIAL_VERBOSE") != nullptr) {
    std::fprintf(stderr, "%s\n", what);
    for (const Outcome* o : {&a, &b}) {
      std::fprintf(stderr, "--- ok=%d rootEnd=%llu %s\n", o->ok ? 1 : 0,
                   static_cast<unsigned long long>(o->rootEnd), o->error.c_str());
      for (const auto& e : o->events) std::fprintf(stderr, "  [%s]\n", e.c_str());
    }
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // UTF-8 only: the streamed reader's decoder would take other first bytes for another encoding.
  std::size_t mark = 0;
  if (xml::DetectEncoding(data + 1, size - 1, mark) != xml::TextEncoding::Bytes || mark != 0) return 0;

  const Outcome ours = Ours(text);
  const Outcome streamed = OursStreamed(text, chunk);
  // Held whole or streamed: the same tokens, or the same error at the same place.
  if (ours.ok != streamed.ok || (ours.ok ? ours.events != streamed.events : ours.error != streamed.error))
    Disagree("held whole and streamed", ours, streamed);

  std::ptrdiff_t pugiError = 0;
  const Outcome pugi = Pugi(text, pugiError);
  if (ours.dtd || pugi.dtd || !ours.ok || HasOddReference(text) || text.find('\0') != std::string::npos)
    return 0;
  // pugixml refuses what follows the document element, which the engine does not read.
  if (!pugi.ok && pugiError >= 0 && static_cast<std::uint64_t>(pugiError) >= ours.rootEnd) return 0;
  if (!pugi.ok) Disagree("accepted, and refused by pugixml", ours, pugi);
  if (ours.events != pugi.events) Disagree("read otherwise by pugixml", ours, pugi);
  return 0;
}
