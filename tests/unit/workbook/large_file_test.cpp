// Files larger than the single-read limit are read in pieces from disk; the result must be
// exactly what the same bytes give when read from memory.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tessarine/workbook.h"

namespace {

namespace fs = std::filesystem;
using tess::workbook::ReadWorkbook;
using tess::workbook::ReadWorkbookFromMemory;

// Reads the whole file in binary mode; a path that cannot be opened gives an empty vector, which
// the size check in ExpectSameAsMemory then rejects.
std::vector<char> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spill(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Seed 7 makes the letters the same on every run, so padded fixtures are reproducible.
std::string Noise(std::size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

void ExpectSameAsMemory(const fs::path& path) {
  const std::vector<char> bytes = Slurp(path);
  // Fails unless the padding took effect: the file must exceed 300 KiB, which is 307200 bytes.
  ASSERT_GT(bytes.size(), 300u * 1024) << path;
  const auto fromDisk = ReadWorkbook(path.string());
  const auto fromMemory = ReadWorkbookFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(fromMemory.ok()) << fromMemory.error;
  ASSERT_TRUE(fromDisk.ok()) << fromDisk.error;
  EXPECT_EQ(fromDisk.info->worksheetCount, fromMemory.info->worksheetCount);
  EXPECT_EQ(fromDisk.info->properties, fromMemory.info->properties);
}

class EngineLargeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once out of each other's directory; TearDown
    // removes it with its contents.
    dir_ = fs::temp_directory_path() / ("tessarine-large-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(EngineLargeFiles, PackageWithALargeStoredPartReadsAsFromMemory) {
  const fs::path copy = dir_ / "big.xlsx";
  fs::copy_file(fs::path(TESSARINE_TEST_DATA) / "ooxml/all_properties.xlsx", copy);
  int err = 0;
  zip_t* z = zip_open(copy.string().c_str(), 0, &err);
  ASSERT_NE(z, nullptr);
  // libzip reads this buffer only when zip_close writes the archive and, given a zero free flag,
  // never frees it, so the buffer must outlive that call.
  static const std::string noise = Noise(400 * 1024);  // stored uncompressed: the file grows by as much
  zip_source_t* src = zip_source_buffer(z, noise.data(), noise.size(), 0);
  const zip_int64_t index = zip_file_add(z, "xl/media/noise.bin", src, ZIP_FL_OVERWRITE);
  ASSERT_GE(index, 0);
  // Lowercase letters compress well, so only a stored entry grows the file by the full 400 KiB and
  // takes it past the 300 KiB check.
  ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  ASSERT_EQ(zip_close(z), 0);

  ExpectSameAsMemory(copy);
  // The added entry must leave every property as it is in the untouched fixture.
  const auto original = ReadWorkbook((fs::path(TESSARINE_TEST_DATA) / "ooxml/all_properties.xlsx").string());
  const auto big = ReadWorkbook(copy.string());
  ASSERT_TRUE(original.ok() && big.ok());
  EXPECT_EQ(big.info->properties, original.info->properties);
}

TEST_F(EngineLargeFiles, CompoundFileWithTrailingBytesReadsAsFromMemory) {
  std::vector<char> bytes = Slurp(fs::path(TESSARINE_TEST_DATA) / "cfb/shared_strings.xls");
  // Appending 307200 bytes to a nonempty file puts it strictly above the 300 KiB check.
  const std::string noise = Noise(300 * 1024);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  const fs::path big = dir_ / "big.xls";
  Spill(big, bytes);
  ExpectSameAsMemory(big);
}

}  // namespace
