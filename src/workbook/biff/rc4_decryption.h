// Workbooks encrypted with the spreadsheet application's built-in default password: RC4 and
// CryptoAPI RC4 as a FilePass record describes them, and the encrypted summary stream that
// CryptoAPI encryption may hold the document properties in.
#pragma once

#include <nettle/arcfour.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/bytes.h"

namespace tess::workbook::detail {

/// The key stream of a workbook encrypted with the password "VelvetSweatshop", which the
/// application uses when a workbook's structure is protected and no password to open was set.
class Rc4Decryption {
 public:
  /// The decryption that a FilePass record's payload describes, when it is RC4 (MD5 keys) or
  /// CryptoAPI RC4 (SHA-1 keys) and the default password passes its verifier; nothing for XOR
  /// obfuscation, other algorithms, damaged headers and any other password.
  static std::optional<Rc4Decryption> ForDefaultPassword(toolkit::ByteSpan filePass);

  /// True for CryptoAPI RC4, whose document properties may sit in an encrypted summary stream.
  bool cryptoApi() const { return cryptoApi_; }

  /// Decrypts in place n bytes found at `offset` of the workbook stream: the key changes every
  /// 1024 bytes with the block number, and the key stream runs from each block's first byte.
  /// Reading forward through the stream costs one key per block.
  void DecryptStreamBytes(std::uint64_t offset, unsigned char* data, std::size_t n);

  /// Decrypts in place n bytes that form one RC4 stream keyed with the block number `block`.
  void DecryptWithBlockKey(std::uint32_t block, unsigned char* data, std::size_t n) const;

 private:
  Rc4Decryption() = default;
  // The RC4 state after setting the key of a block.
  arcfour_ctx KeyFor(std::uint32_t block) const;

  bool cryptoApi_ = false;
  unsigned char base_[20] = {};  // MD5: the truncated intermediate hash; SHA-1: H0
  std::size_t keyLength_ = 16;   // RC4 key bytes (CryptoAPI 40-bit keys are padded to 16)
  std::size_t keyBytes_ = 16;    // bytes of the block hash that the key keeps
  // Where DecryptStreamBytes left the key stream, so that reading on needs no new key.
  std::optional<std::uint64_t> block_;
  std::size_t used_ = 0;
  arcfour_ctx current_{};
};

/// The property streams that an encrypted summary stream (the compound file's "encryption"
/// stream under CryptoAPI RC4) holds, decrypted: "\005SummaryInformation" and
/// "\005DocumentSummaryInformation", each empty when absent. Entries that overrun the stream are
/// skipped; nothing larger than maxSize is copied.
struct SummaryStreams {
  std::vector<unsigned char> summary;
  std::vector<unsigned char> documentSummary;
};
SummaryStreams DecryptSummaryStreams(toolkit::ByteSpan stream, const Rc4Decryption& decryption,
                                     std::size_t maxSize);

}  // namespace tess::workbook::detail
