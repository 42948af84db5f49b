// Reads a written .xlsx package back as a spreadsheet reader sees it: cell texts and numbers,
// cell types, number formats and column widths.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace tess::fixtures {

/// One member of a zip package, or nothing when it is missing.
inline std::optional<std::string> ZipMember(const std::string& path, const char* name) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) return std::nullopt;
  std::optional<std::string> out;
  zip_stat_t st;
  if (zip_stat(zip, name, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(zip, name, 0)) {
      std::string bytes(st.size, '\0');
      if (zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = bytes;
      zip_fclose(f);
    }
  }
  zip_close(zip);
  return out;
}

/// Decodes the "_xHHHH_" escapes of a stored text as ECMA-376 (ST_Xstring) defines them.
inline std::string DecodeEscapes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_' &&
        s.substr(i + 2, 4).find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      const unsigned cp = std::stoul(s.substr(i + 2, 4), nullptr, 16);
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      i += 7;
    } else {
      out += s[i++];
    }
  }
  return out;
}

/// The written sheet as a spreadsheet reader sees it.
struct ReadBack {
  std::map<std::string, std::string> cells;  ///< by reference ("B2"), decoded text
  std::map<std::string, std::string> types;  ///< by reference, the cell type attribute
  std::map<int, double> widths;              ///< by column number (from 1)
  /// By reference, the number format of cells that have one other than General: its format
  /// code, or "builtin N" for a built-in format.
  std::map<std::string, std::string> formats;
};

inline ReadBack Read(const std::string& path) {
  ReadBack out;
  const auto sheetXml = ZipMember(path, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(sheetXml.has_value()) << "no worksheet in " << path;
  if (!sheetXml) return out;
  std::vector<std::string> strings;
  if (const auto sst = ZipMember(path, "xl/sharedStrings.xml")) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(sst->c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    for (pugi::xml_node si : doc.child("sst").children("si")) {
      std::string text = si.child("t").text().get();
      for (pugi::xml_node run : si.children("r")) text += run.child("t").text().get();
      strings.push_back(DecodeEscapes(text));
    }
  }
  // Number formats by cell style index.
  std::vector<std::string> styleFormats;
  if (const auto styles = ZipMember(path, "xl/styles.xml")) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(styles->c_str()));
    std::map<int, std::string> codes;
    for (pugi::xml_node f : doc.child("styleSheet").child("numFmts").children("numFmt"))
      codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    for (pugi::xml_node xf : doc.child("styleSheet").child("cellXfs").children("xf")) {
      const int id = xf.attribute("numFmtId").as_int();
      styleFormats.push_back(id == 0 ? "" : codes.count(id) ? codes[id] : "builtin " + std::to_string(id));
    }
  }
  pugi::xml_document sheet;
  EXPECT_TRUE(sheet.load_string(sheetXml->c_str()));
  const pugi::xml_node ws = sheet.child("worksheet");
  for (pugi::xml_node col : ws.child("cols").children("col"))
    for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
      out.widths[c] = col.attribute("width").as_double();
  for (pugi::xml_node row : ws.child("sheetData").children("row")) {
    for (pugi::xml_node c : row.children("c")) {
      const std::string ref = c.attribute("r").value();
      const std::string type = c.attribute("t").value();
      out.types[ref] = type;
      if (c.attribute("s")) {
        const std::size_t style = c.attribute("s").as_uint();
        if (style < styleFormats.size() && !styleFormats[style].empty())
          out.formats[ref] = styleFormats[style];
      }
      if (type == "s") {
        const std::size_t index = c.child("v").text().as_uint();
        out.cells[ref] = index < strings.size() ? strings[index] : "<bad index>";
      } else if (type == "inlineStr") {
        out.cells[ref] = DecodeEscapes(c.child("is").child("t").text().get());
      } else {
        out.cells[ref] = c.child("v").text().get();
      }
    }
  }
  return out;
}

}  // namespace tess::fixtures
