// Public interface of the workbook engine: reads the built-in document properties
// and the worksheet count of a spreadsheet workbook file. No Qt; no exceptions escape.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tess::workbook {

/// A point in time in UTC, in whole seconds since 1970-01-01T00:00:00Z (may be negative).
struct UtcDateTime {
  std::int64_t unixSeconds = 0;
  friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
};

/// A property value: no value, text (UTF-8), a whole number, or a date-time. Every text the
/// engine returns (values, custom names, the label) is well-formed UTF-8 whatever the format:
/// a byte sequence the file's text does not decode to a character becomes U+FFFD, one for
/// each maximal ill-formed subpart (as Unicode recommends).
using PropertyValue = std::variant<std::monostate, std::string, std::int64_t, UtcDateTime>;

/// The built-in document properties, in the order of their source names below.
enum class Property : int {
  Title,
  Subject,
  Author,
  Manager,
  Company,
  Category,
  Keywords,
  Comments,
  HyperlinkBase,
  Template,
  CreationDate,
  LastSaveTime,
  LastPrintDate,
  LastAuthor,
  RevisionNumber,
  TotalEditingTime,  // whole minutes
};
inline constexpr std::size_t kBuiltinPropertyCount = 16;

/// The names by which the properties are asked for ("Title", ..., "Total Editing Time").
std::string_view PropertyName(Property p);
/// The property with the given name, or nothing for an unknown name (exact match).
std::optional<Property> PropertyByName(std::string_view name);

/// A custom (user-defined) property's value, with the type the file gives it: text (UTF-8),
/// a whole number, a real number, true or false, or a date-time. Other types read as text.
using CustomValue = std::variant<std::string, std::int64_t, double, bool, UtcDateTime>;

/// One custom property: its name as written (decoded to UTF-8) and its value.
struct CustomProperty {
  std::string name;
  CustomValue value;
  friend bool operator==(const CustomProperty&, const CustomProperty&) = default;
};

/// The sensitivity label applied to a workbook: its id (a GUID as written) and, when the file
/// says it, its name.
struct SensitivityLabel {
  std::string id;
  std::string name;
  friend bool operator==(const SensitivityLabel&, const SensitivityLabel&) = default;
};

/// At most this many custom properties are kept per file (the first ones); a name or text
/// value longer than kMaxCustomLength bytes is cut there (at a character boundary).
inline constexpr std::size_t kMaxCustomProperties = 4096;
inline constexpr std::size_t kMaxCustomLength = 64u << 10;

/// What the engine found in one workbook.
struct WorkbookInfo {
  std::array<PropertyValue, kBuiltinPropertyCount> properties{};
  std::int64_t worksheetCount = 0;
  /// The format its content was read as ("Office Open XML", "Excel 97-2003", ...): a name of
  /// static storage.
  std::string_view format;
  /// Only when asked for (FileHints::customProperties): the custom properties in the file's
  /// order, the first of each name kept, and the sensitivity label.
  std::vector<CustomProperty> custom;
  std::optional<SensitivityLabel> label;

  const PropertyValue& get(Property p) const { return properties[static_cast<int>(p)]; }
  PropertyValue& get(Property p) { return properties[static_cast<int>(p)]; }
};

/// What sort of failure kept a file from being read, for those who count or sort failures
/// rather than read their messages.
enum class ErrorKind {
  None,               ///< the file was read
  Damaged,            ///< "damaged workbook: <what>"
  PasswordProtected,  ///< "password-protected workbook"
  NotAWorkbook,       ///< "not a workbook", an empty file, a folder
  Unreadable,         ///< the file could not be opened or read: an I/O error text, not a regular file
  TooLarge,           ///< a part or stream over the engine's limits ("damaged workbook: <what> is too large")
  OutOfMemory,        ///< "damaged workbook: out of memory"
};

/// The outcome of reading one file: either info, or an error message that names only the
/// file's own problem ("not a workbook", "password-protected workbook",
/// "damaged workbook: <what>", or an I/O error text; the caller adds the path) and its kind.
struct ReadResult {
  std::optional<WorkbookInfo> info;
  std::string error;
  ErrorKind errorKind = ErrorKind::None;
  bool ok() const { return info.has_value(); }
};

/// Reads a workbook file. Never throws; never follows links inside the file.
/// Folders, FIFOs and devices are refused without blocking.
ReadResult ReadWorkbook(const std::string& path);

/// What the caller already knows of a file, so that reading it costs fewer requests to the
/// file system (each one a round trip on a network share).
struct FileHints {
  /// The caller's listing or stat says it is a regular file, or the caller would rather learn
  /// its type from reading it (a folder then fails as one, a pipe gives nothing): its type is
  /// not asked, and a small file's size is learnt from reading it.
  bool regularFile = false;
  /// It lies on a network file system: files of up to a few hundred kilobytes are read whole
  /// in one request, larger ones in large pieces.
  bool remote = false;
  /// Read the custom properties and the sensitivity label too (off: they are not looked for,
  /// and reading costs what it did without them).
  bool customProperties = false;
};

/// Reads the file \p name relative to the open folder \p folder (AT_FDCWD: the working
/// folder; an absolute name ignores it), as ReadWorkbook does.
ReadResult ReadWorkbookAt(int folder, const char* name, FileHints hints);

/// True when the open file or folder \p fd lies on a network file system (NFS, SMB, FUSE and
/// their kin), where every request waits for the network.
bool IsOnNetworkFileSystem(int fd);
/// The same for the device \p device that \p fd lies on, asked of the system once per device
/// (each asking is a round trip on a share). Safe on any thread.
bool IsOnNetworkDevice(dev_t device, int fd);

/// A folder kept open while files in it are read with ReadWorkbookAt: each file then costs one
/// lookup of its name instead of one per folder of its path. Closed with its last owner.
struct OpenFolder {
  /// Takes \p descriptor (an open folder, O_PATH will do) and asks its file system once.
  explicit OpenFolder(int descriptor);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  const int fd;
  const bool remote;  ///< on a network file system
};

/// Reads a workbook held in memory (used by fuzzing and tests).
ReadResult ReadWorkbookFromMemory(const void* data, std::size_t size);
/// The same, with the custom properties and label when hints.customProperties asks for them
/// (the other hints do not apply to memory).
ReadResult ReadWorkbookFromMemory(const void* data, std::size_t size, FileHints hints);

}  // namespace tess::workbook
