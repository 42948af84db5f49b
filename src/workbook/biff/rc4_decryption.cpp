// RC4 with the built-in default password ([MS-OFFCRYPTO] RC4 and CryptoAPI RC4 as a BIFF8 FilePass
// record holds them). Hashes and the cipher come from Nettle.
#include "biff/rc4_decryption.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tess::workbook::detail {
namespace {

// The only password tried; PasswordBytes turns it into the UTF-16LE bytes that both key
// derivations hash.
constexpr std::u16string_view kDefaultPassword = u"VelvetSweatshop";
// Every 1024 bytes of the workbook stream get a fresh key, so the key-stream position restarts at
// each multiple of this size.
constexpr std::size_t kBlockSize = 1024;
constexpr std::uint16_t kEncryptionRc4 = 0x0001;  // wEncryptionType; 0 is XOR obfuscation
constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kAlgSha1 = 0x8004;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kVerifierSize = 16;
// Caps how many descriptors DecryptSummaryStreams reads, whatever count the decrypted array
// claims.
constexpr std::size_t kMaxSummaryEntries = 64;

// The password as UTF-16LE bytes.
std::vector<unsigned char> PasswordBytes() {
  // Low byte first for each code unit, so 'V' (0x0056) becomes 0x56, 0x00.
  std::vector<unsigned char> out;
  for (const char16_t c : kDefaultPassword) {
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>(c >> 8));
  }
  return out;
}

// Hashes the parts in order as if they were one buffer, so callers can hash salt and password
// without joining them.
void Md5(std::initializer_list<toolkit::ByteSpan> parts, unsigned char (&out)[MD5_DIGEST_SIZE]) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (const toolkit::ByteSpan p : parts) md5_update(&ctx, p.size(), p.data());
  md5_digest(&ctx, MD5_DIGEST_SIZE, out);
}

void Sha1(std::initializer_list<toolkit::ByteSpan> parts, unsigned char (&out)[SHA1_DIGEST_SIZE]) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  for (const toolkit::ByteSpan p : parts) sha1_update(&ctx, p.size(), p.data());
  sha1_digest(&ctx, SHA1_DIGEST_SIZE, out);
}

// Moves the key stream on by n bytes.
void Skip(arcfour_ctx& ctx, std::size_t n) {
  // Zeros pass through arcfour_crypt and the output is thrown away, which only advances the cipher
  // state; working in 256-byte pieces keeps the buffer small for any n.
  unsigned char scratch[256];
  while (n > 0) {
    const std::size_t step = std::min(n, sizeof scratch);
    std::memset(scratch, 0, step);
    arcfour_crypt(&ctx, step, scratch, scratch);
    n -= step;
  }
}

}  // namespace

std::optional<Rc4Decryption> Rc4Decryption::ForDefaultPassword(toolkit::ByteSpan filePass) {
  toolkit::ByteReader r(filePass);
  if (r.Le16() != kEncryptionRc4) return std::nullopt;
  const std::uint16_t major = r.Le16();
  const std::uint16_t minor = r.Le16();
  const std::vector<unsigned char> password = PasswordBytes();
  Rc4Decryption d;
  const unsigned char* salt = nullptr;
  const unsigned char* verifier = nullptr;
  const unsigned char* verifierHash = nullptr;
  std::size_t hashSize = 0;

  if (major == 1 && minor == 1) {
    // RC4: salt, encrypted verifier, encrypted MD5 of the verifier; keys from MD5.
    salt = r.Take(kSaltSize);
    verifier = r.Take(kVerifierSize);
    verifierHash = r.Take(MD5_DIGEST_SIZE);
    // Checked once after all three takes and before any of the pointers is read.
    if (!r.ok()) return std::nullopt;
    unsigned char h0[MD5_DIGEST_SIZE];
    Md5({password}, h0);
    std::vector<unsigned char> intermediate;
    for (int i = 0; i < 16; ++i) {
      // Sixteen copies of the first 5 hash bytes followed by the salt: 16 × (5 + 16) = 336 bytes,
      // hashed again into h1.
      intermediate.insert(intermediate.end(), h0, h0 + 5);
      intermediate.insert(intermediate.end(), salt, salt + kSaltSize);
    }
    unsigned char h1[MD5_DIGEST_SIZE];
    Md5({intermediate}, h1);
    // Only 5 bytes of h1 are kept; KeyFor hashes them with each block number, and keyBytes_ stays
    // 16, so all of that block hash is used as the key.
    std::memcpy(d.base_, h1, 5);
    hashSize = MD5_DIGEST_SIZE;
  } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    // CryptoAPI RC4: flags, header size, EncryptionHeader, EncryptionVerifier; keys from SHA-1.
    r.Skip(4);
    const std::uint32_t headerSize = r.Le32();
    toolkit::ByteReader header = r.Sub(headerSize);
    header.Skip(8);  // Flags, SizeExtra
    const std::uint32_t algId = header.Le32();
    const std::uint32_t algIdHash = header.Le32();
    std::uint32_t keyBits = header.Le32();
    if (!r.ok() || !header.ok() || algId != kAlgRc4 || algIdHash != kAlgSha1) return std::nullopt;
    // A key size of zero is treated as 40 bits.
    if (keyBits == 0) keyBits = 40;
    // Limits keyBytes_ to 5 to 16, so it fits the 20-byte key buffer in KeyFor and its memset
    // length there never goes negative.
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0) return std::nullopt;
    if (r.Le32() != kSaltSize) return std::nullopt;
    salt = r.Take(kSaltSize);
    verifier = r.Take(kVerifierSize);
    if (r.Le32() != SHA1_DIGEST_SIZE) return std::nullopt;
    verifierHash = r.Take(SHA1_DIGEST_SIZE);
    if (!r.ok()) return std::nullopt;
    unsigned char h0[SHA1_DIGEST_SIZE];
    Sha1({{salt, kSaltSize}, password}, h0);
    // The whole 20-byte H0 is kept, unlike the 5 bytes of the MD5 path.
    std::memcpy(d.base_, h0, sizeof h0);
    d.cryptoApi_ = true;
    d.keyBytes_ = keyBits / 8;
    // Example: 40 bits keep 5 hash bytes and set a 16-byte RC4 key with 11 zeros; 56 bits keep 7
    // bytes and set a 7-byte key.
    d.keyLength_ = keyBits == 40 ? 16 : d.keyBytes_;  // a 40-bit key is padded with zeros
    hashSize = SHA1_DIGEST_SIZE;
  } else {
    return std::nullopt;
  }

  // The verifier and its hash are one RC4 stream under the key of block 0.
  unsigned char check[kVerifierSize + SHA1_DIGEST_SIZE];
  std::memcpy(check, verifier, kVerifierSize);
  std::memcpy(check + kVerifierSize, verifierHash, hashSize);
  // Both parts are copied into one buffer because the hash continues the key stream right after
  // the verifier; decrypting them separately would restart it and give a wrong hash.
  d.DecryptWithBlockKey(0, check, kVerifierSize + hashSize);
  unsigned char expected[SHA1_DIGEST_SIZE];
  if (d.cryptoApi_) {
    Sha1({{check, kVerifierSize}}, expected);
  } else {
    unsigned char md5[MD5_DIGEST_SIZE];
    Md5({{check, kVerifierSize}}, md5);
    std::memcpy(expected, md5, sizeof md5);
  }
  // Only hashSize bytes are compared, so the MD5 path compares its 16 digest bytes and ignores the
  // rest of expected.
  if (std::memcmp(expected, check + kVerifierSize, hashSize) != 0) return std::nullopt;
  return d;
}

// The block number is hashed as 4 little-endian bytes after base_, giving each block its own key.
arcfour_ctx Rc4Decryption::KeyFor(std::uint32_t block) const {
  const unsigned char blockBytes[4] = {
      static_cast<unsigned char>(block), static_cast<unsigned char>(block >> 8),
      static_cast<unsigned char>(block >> 16), static_cast<unsigned char>(block >> 24)};
  unsigned char key[SHA1_DIGEST_SIZE] = {};
  if (cryptoApi_) {
    Sha1({{base_, SHA1_DIGEST_SIZE}, blockBytes}, key);
  } else {
    unsigned char md5[MD5_DIGEST_SIZE];
    Md5({{base_, 5}, blockBytes}, md5);
    std::memcpy(key, md5, sizeof md5);
  }
  // Zeroes the hash bytes past keyBytes_, which is the padding used for 40-bit CryptoAPI keys.
  std::memset(key + keyBytes_, 0, sizeof key - keyBytes_);
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, keyLength_, key);
  return ctx;
}

void Rc4Decryption::DecryptWithBlockKey(std::uint32_t block, unsigned char* data, std::size_t n) const {
  arcfour_ctx ctx = KeyFor(block);
  arcfour_crypt(&ctx, n, data, data);
}

// Keeps the key stream between calls in current_, block_ and used_, so reading forward costs no
// new key and no skipping.
void Rc4Decryption::DecryptStreamBytes(std::uint64_t offset, unsigned char* data, std::size_t n) {
  while (n > 0) {
    const std::uint64_t block = offset / kBlockSize;
    const std::size_t within = static_cast<std::size_t>(offset % kBlockSize);
    // A new block, a first call (block_ empty) or a position behind what was already used needs a
    // fresh key, because RC4 cannot run backwards.
    if (block_ != block || used_ > within) {
      current_ = KeyFor(static_cast<std::uint32_t>(block));
      block_ = block;
      used_ = 0;
    }
    // Example: 100 bytes read at offset 0 leave used_ at 100; a read at 150 skips 50 bytes, while
    // a read at 50 sets a new key and skips 50 from its start.
    Skip(current_, within - used_);
    // Stops at the block end, so offset 1020 with n = 10 decrypts 4 bytes in block 0 and 6 bytes
    // in block 1 from its start.
    const std::size_t take = std::min(n, kBlockSize - within);
    arcfour_crypt(&current_, take, data, data);
    used_ = within + take;
    data += take;
    offset += take;
    n -= take;
  }
}

SummaryStreams DecryptSummaryStreams(toolkit::ByteSpan stream, const Rc4Decryption& decryption,
                                     std::size_t maxSize) {
  // StreamDescriptorArrayOffset and StreamDescriptorArraySize, then the streams' data; the
  // descriptor array (a count, then the descriptors) at that offset. The head and the array are
  // each encrypted from their first byte under the key of block 0, each stream under its own block.
  SummaryStreams out;
  unsigned char head[8];
  // Too short for the two offsets: both property streams are left empty.
  if (stream.size() < sizeof head) return out;
  std::memcpy(head, stream.data(), sizeof head);
  decryption.DecryptWithBlockKey(0, head, sizeof head);
  const std::uint32_t arrayOffset = toolkit::Le32(head);
  const std::uint32_t arraySize = toolkit::Le32(head + 4);
  // An array shorter than 4 bytes cannot hold its count.
  if (!toolkit::Fits(arrayOffset, arraySize, stream.size()) || arraySize < 4) return out;
  // Copied because decryption works in place and the input span is not written.
  std::vector<unsigned char> array(stream.begin() + arrayOffset, stream.begin() + arrayOffset + arraySize);
  decryption.DecryptWithBlockKey(0, array.data(), array.size());

  toolkit::ByteReader r(array.data(), array.size());
  const std::uint32_t count = r.Le32();
  for (std::uint32_t i = 0; i < count && i < kMaxSummaryEntries && r.ok(); ++i) {
    // StreamOffset, StreamSize, Block, NameSize, flags, Reserved2, then the name and a NUL.
    const std::uint32_t offset = r.Le32();
    const std::uint32_t size = r.Le32();
    const std::uint16_t block = r.Le16();
    const std::uint8_t nameChars = r.U8();
    r.Skip(1 + 4);
    // nameChars UTF-16 units plus the terminating NUL, two bytes each.
    const unsigned char* name = r.Take((std::size_t{nameChars} + 1) * 2);
    if (!r.ok()) break;
    std::vector<unsigned char>* target = nullptr;
    auto named = [&](std::u16string_view want) {
      if (want.size() != nameChars) return false;
      for (std::size_t k = 0; k < want.size(); ++k)
        if (toolkit::Le16(name + 2 * k) != want[k]) return false;
      return true;
    };
    if (named(u"\u0005SummaryInformation")) target = &out.summary;
    if (named(u"\u0005DocumentSummaryInformation")) target = &out.documentSummary;
    // Unknown names, oversized streams and streams lying outside the input are skipped while the
    // loop goes on; a later entry with a matching name replaces an earlier one's bytes.
    if (target == nullptr || size > maxSize || !toolkit::Fits(offset, size, stream.size())) continue;
    target->assign(stream.begin() + offset, stream.begin() + offset + size);
    // Each stream is a single RC4 run keyed with its own descriptor's block number, not with the
    // 1024-byte stepping of DecryptStreamBytes.
    decryption.DecryptWithBlockKey(block, target->data(), target->size());
  }
  return out;
}

}  // namespace tess::workbook::detail
