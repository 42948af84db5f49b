// .xls and kin: a compound file whose root holds the BIFF workbook stream and the two property-set
// streams. An encrypted OOXML package is a compound file too, holding "EncryptedPackage".
#include <string_view>

#include "biff/biff.h"
#include "cfb/compound_file.h"
#include "detail.h"
#include "propset/property_set.h"

namespace tess::workbook::detail {
namespace {

enum RootStream { kWorkbook, kBook, kSummary, kDocSummary, kEncryptedPackage, kEncryptionInfo, kStreamCount };
constexpr std::string_view kRootStreamNames[kStreamCount] = {
    "Workbook",         "Book",           "\005SummaryInformation", "\005DocumentSummaryInformation",
    "EncryptedPackage", "EncryptionInfo",
};

}  // namespace

WorkbookInfo ReadCompoundWorkbook(Bytes file) {
  CompoundFile cfb(file);
  const auto found = cfb.FindRootStreams(kRootStreamNames);
  if (found[kEncryptedPackage] || found[kEncryptionInfo]) PasswordProtected();
  // BIFF8 ("Workbook") before BIFF5/7 ("Book"): files saved for both versions hold both.
  const auto& workbook = found[kWorkbook] ? found[kWorkbook] : found[kBook];
  if (!workbook) NotAWorkbook();

  WorkbookInfo info;
  CfbStreamReader reader(&cfb, *workbook);
  info.worksheetCount = CountBiffWorksheets(reader);

  if (found[kSummary]) {
    const auto bytes = cfb.ReadAll(*found[kSummary], kMaxPartSize);
    ReadPropertySet(bytes.data(), bytes.size(), PropertySetStream::Summary, info);
  }
  if (found[kDocSummary]) {
    const auto bytes = cfb.ReadAll(*found[kDocSummary], kMaxPartSize);
    ReadPropertySet(bytes.data(), bytes.size(), PropertySetStream::DocumentSummary, info);
  }
  return info;
}

}  // namespace tess::workbook::detail
