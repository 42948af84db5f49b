// XML helpers shared by the readers. pugixml knows no namespaces, so prefixes are resolved here
// from the xmlns declarations in scope; names are compared by URI and local name only.
#include "xml/xml_part.h"

#include <cstring>

#include "detail.h"

namespace tess::workbook::detail::xml {
namespace {

// pugixml builds a node of 64 bytes per element and 40 per attribute; markup beyond this
// many '<' and '=' would need a tree of over 128 MiB and is refused before parsing.
constexpr std::size_t kMaxMarkup = 2u << 20;

std::size_t CountByte(const char* data, std::size_t size, char c) {
  std::size_t n = 0;
  const char* end = data + size;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, c, end - p))) != nullptr; ++p) ++n;
  return n;
}

const char* ParseProblem(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory:
      throw std::bad_alloc();
    case pugi::status_no_document_element:
      return " is empty";
    default:
      return " is not well-formed XML";
  }
}

// The URI bound to `prefix` ("" for the default namespace) in scope at `node`.
std::string_view LookUpPrefix(pugi::xml_node node, std::string_view prefix) {
  for (; node; node = node.parent()) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (name[0] != 'x' || std::strncmp(name, "xmlns", 5) != 0) continue;
      if (prefix.empty() ? name[5] == '\0' : (name[5] == ':' && prefix == name + 6)) return a.value();
    }
  }
  return {};
}

}  // namespace

pugi::xml_node ParseXmlPart(pugi::xml_document& doc, char* data, std::size_t size, const char* role) {
  // A part no larger than the limit cannot hold more markup than that: counting is skipped.
  if (size > kMaxMarkup && CountByte(data, size, '<') + CountByte(data, size, '=') > kMaxMarkup)
    TooLarge(role);
  // parse_doctype keeps a DOCTYPE as a node so that it can be refused; pugixml never expands
  // entities declared in a DTD. Whitespace-only text is kept where it is an element's only text.
  const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result result = doc.load_buffer_inplace(data, size, options, pugi::encoding_utf8);
  if (!result) Damaged(std::string(role) + ParseProblem(result.status));
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) Damaged(std::string(role) + " declares a DTD");
  return doc.document_element();
}

std::string_view LocalName(const char* qualifiedName) {
  const char* colon = std::strchr(qualifiedName, ':');
  return colon != nullptr ? std::string_view(colon + 1) : std::string_view(qualifiedName);
}

std::string_view NamespaceOf(pugi::xml_node element) {
  const char* name = element.name();
  const char* colon = std::strchr(name, ':');
  return LookUpPrefix(element, colon != nullptr ? std::string_view(name, colon - name) : std::string_view());
}

std::string_view NamespaceOf(pugi::xml_node owner, pugi::xml_attribute attribute) {
  const char* name = attribute.name();
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr) return {};
  return LookUpPrefix(owner, std::string_view(name, colon - name));
}

std::string_view ChildNamespaces::Of(pugi::xml_node child) {
  for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
    if (std::strncmp(a.name(), "xmlns", 5) == 0) return NamespaceOf(child);  // declares its own
  const char* name = child.name();
  const char* colon = std::strchr(name, ':');
  const std::string_view prefix =
      colon != nullptr ? std::string_view(name, colon - name) : std::string_view();
  for (const auto& [p, uri] : known_)
    if (p == prefix) return uri;
  const std::string_view uri = LookUpPrefix(parent_, prefix);
  if (known_.size() < 64) known_.emplace_back(std::string(prefix), uri);
  return uri;
}

bool IsElement(pugi::xml_node node, std::string_view local, std::initializer_list<std::string_view> uris) {
  if (node.type() != pugi::node_element || LocalName(node.name()) != local) return false;
  const std::string_view ns = NamespaceOf(node);
  for (std::string_view uri : uris)
    if (ns == uri) return true;
  return false;
}

pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view local,
                            std::initializer_list<std::string_view> uris) {
  ChildNamespaces namespaces(parent);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || LocalName(child.name()) != local) continue;
    const std::string_view ns = namespaces.Of(child);
    for (std::string_view uri : uris)
      if (ns == uri) return child;
  }
  return {};
}

std::string OwnText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace tess::workbook::detail::xml
