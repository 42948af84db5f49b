// The fixed, ordered table of the eighteen properties the program can extract.
#pragma once

#include <QString>
#include <array>

namespace tess {

struct PropertyEntry {
  int index;             ///< 1 to 18
  const char* caption;   ///< text beside the check box in the selection dialog
  const char* header;    ///< column header in the results table
  const char* source;    ///< built-in document property name; nullptr for the worksheet count

  bool isSheetCount() const { return source == nullptr; }
  /// "Column" + index ("Column1" ... "Column18").
  QString settingsKey() const { return QStringLiteral("Column") + QString::number(index); }
};

inline constexpr int kCatalogueSize = 18;

inline constexpr std::array<PropertyEntry, kCatalogueSize> kPropertyCatalogue = {{
    {1, "Title", "Title", "Title"},
    {2, "Subject", "Subject", "Subject"},
    {3, "Author", "Author", "Author"},
    {4, "Manager", "Manager", "Manager"},
    {5, "Company", "Company", "Company"},
    {6, "Category", "Category", "Category"},
    {7, "Keywords", "Keywords", "Keywords"},
    {8, "Comments", "Comments", "Comments"},
    {9, "Hyperlink Base", "Hyperlink Base", "Hyperlink Base"},
    {10, "Template", "Template", "Template"},
    {11, "Date Created", "Created", "Creation Date"},
    {12, "Date Modified", "Modified", "Last Save Time"},
    {13, "Date Accessed", "Accessed", "Last Save Time"},
    {14, "Printed", "Printed", "Last Print Date"},
    {15, "Last Saved By", "Last Saved By", "Last Author"},
    {16, "Revision Number", "Revision Number", "Revision Number"},
    {17, "Total Editing Time", "Total Editing Time", "Total Editing Time"},
    {18, "Number Of Sheets", "Sheets", nullptr},
}};

}  // namespace tess
