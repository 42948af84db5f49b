// .xls and kin: a compound file whose root holds the BIFF workbook stream and the two property-set
// streams. An encrypted OOXML package is a compound file too, holding "EncryptedPackage".
#include <optional>
#include <string_view>

#include "biff/biff.h"
#include "biff/rc4_decryption.h"
#include "cfb/compound_file.h"
#include "detail.h"
#include "propset/property_set.h"

namespace tess::workbook::detail {
namespace {

enum RootStream {
  kWorkbook,
  kBook,
  kSummary,
  kDocSummary,
  kEncryptedPackage,
  kEncryptionInfo,
  kEncryptedSummary,
  kStreamCount
};
constexpr std::string_view kRootStreamNames[kStreamCount] = {
    "Workbook",
    "Book",
    "\005SummaryInformation",
    "\005DocumentSummaryInformation",
    "EncryptedPackage",
    "EncryptionInfo",
    "encryption",
};

}  // namespace

WorkbookInfo ReadCompoundWorkbook(Bytes file, const ReadOptions& options) {
  CompoundFile cfb(file);
  const auto found = cfb.FindRootStreams(kRootStreamNames);
  if (found[kEncryptedPackage] || found[kEncryptionInfo]) PasswordProtected();
  // BIFF8 ("Workbook") before BIFF5/7 ("Book"): files saved for both versions hold both.
  const auto& workbook = found[kWorkbook] ? found[kWorkbook] : found[kBook];
  if (!workbook) NotAWorkbook();

  WorkbookInfo info;
  // Names of the user-defined section are compared without regard to case.
  std::optional<CustomCollector> collector;
  if (options.customProperties) collector.emplace(info, true);
  CustomCollector* custom = collector ? &*collector : nullptr;
  CfbStreamReader reader(&cfb, *workbook);
  std::optional<Rc4Decryption> decryption;
  info.worksheetCount = CountBiffWorksheets(reader, &decryption);

  // Under CryptoAPI RC4 the property streams may be encrypted into the "encryption" stream (the
  // plain ones are then a placeholder or absent); read those first.
  if (decryption && decryption->cryptoApi() && found[kEncryptedSummary]) {
    const auto bytes = cfb.ReadAll(*found[kEncryptedSummary], kMaxPartSize);
    const SummaryStreams streams = DecryptSummaryStreams(bytes, *decryption, kMaxPartSize);
    ReadPropertySet(streams.summary.data(), streams.summary.size(), PropertySetStream::Summary, info);
    ReadPropertySet(streams.documentSummary.data(), streams.documentSummary.size(),
                    PropertySetStream::DocumentSummary, info, custom);
  }

  if (found[kSummary]) {
    const auto bytes = cfb.ReadAll(*found[kSummary], kMaxPartSize);
    ReadPropertySet(bytes.data(), bytes.size(), PropertySetStream::Summary, info);
  }
  if (found[kDocSummary]) {
    const auto bytes = cfb.ReadAll(*found[kDocSummary], kMaxPartSize);
    ReadPropertySet(bytes.data(), bytes.size(), PropertySetStream::DocumentSummary, info, custom);
  }
  if (custom != nullptr) LabelFromCustomProperties(info);
  return info;
}

}  // namespace tess::workbook::detail
