// XML parts and documents: in-place parsing without DTDs, and names matched by namespace URI.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::workbook::detail::xml {

/// Parses an XML part in place (the buffer is modified and must outlive the document). The text
/// is UTF-8, as AsUtf8 makes a part's bytes: no encoding is guessed here.
/// Refuses malformed XML, a document type declaration, and markup so dense that its tree
/// would take far more memory than the part. Returns the document element.
/// `role` names the part in error messages.
pugi::xml_node ParseXmlPart(pugi::xml_document& doc, char* data, std::size_t size, const char* role);

/// The local part of a qualified name: "x:sheet" gives "sheet".
std::string_view LocalName(const char* qualifiedName);

/// The namespace URI of an element: its prefix (or the default namespace) looked up in the
/// declarations of the element and its ancestors; empty when unbound.
std::string_view NamespaceOf(pugi::xml_node element);

/// The namespace URI of a prefixed attribute of an element; empty for unprefixed attributes.
std::string_view NamespaceOf(pugi::xml_node owner, pugi::xml_attribute attribute);

/// The namespaces of the child elements of one parent, looked up once per prefix: the children
/// of an element with very many declarations in scope, or very many children, cost no more than
/// their own attributes.
class ChildNamespaces {
 public:
  explicit ChildNamespaces(pugi::xml_node parent) : parent_(parent) {}
  /// NamespaceOf(child) for a child element of the parent.
  std::string_view Of(pugi::xml_node child);

 private:
  pugi::xml_node parent_;
  std::vector<std::pair<std::string, std::string_view>> known_;  // prefix, URI
};

/// True when the element's local name is `local` and its namespace is one of `uris`.
bool IsElement(pugi::xml_node node, std::string_view local, std::initializer_list<std::string_view> uris);

/// The first child element with that local name in one of the namespaces, or a null node.
pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view local,
                            std::initializer_list<std::string_view> uris);

/// The element's own text (text and CDATA children, in order).
std::string OwnText(pugi::xml_node element);

}  // namespace tess::workbook::detail::xml
