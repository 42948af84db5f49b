// The outside services the program's logic uses, one interface each. The logic talks to the
// window toolkit, the settings store, the file system, the clipboard and the shell only
// through these; src/platform/qt implements them with Qt, tests/fakes in memory.
//
// A failing service operation throws tess::Failure with the service's own description.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tess {

/// A failure of an operation, carrying its human-readable description.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& description)
      : std::runtime_error(description.toStdString()), description_(description) {}
  const QString& description() const { return description_; }

 private:
  QString description_;
};

// ---- Message box, input box, file and folder dialogs ------------------------------------

/// Warning: something failed; Information: it was done, with something worth knowing.
enum class MessageIcon { None, Warning, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

/// Settings of the open-file dialog, applied on every use.
struct OpenFilesRequest {
  QString title;
  QString filter;  // "Description|pattern|..." as the caption texts give it
  bool multiSelect = true;
  int capacity = 30000;  // characters of the folder-and-names result
};

/// Error raised by the open-file dialog when the selection does not fit its capacity.
class SelectionTooLarge : public Failure {
 public:
  SelectionTooLarge() : Failure(QStringLiteral("The file name buffer is too small.")) {}
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// A modal message box; \p title empty means no caption of its own is given.
  virtual MessageResult message(const QString& text, const QString& title, MessageIcon icon,
                                MessageButtons buttons) = 0;
  /// A text prompt; nothing when cancelled.
  virtual std::optional<QString> input(const QString& prompt, const QString& title,
                                       const QString& initial) = 0;
  /// The open-file dialog. Result: empty when cancelled; otherwise one text per run of chosen
  /// files that lie in one folder, in the order chosen: the full path for a single file, or
  /// the folder, then each name, separated by NUL characters. Files from several folders thus
  /// give several texts. Throws SelectionTooLarge when the texts together exceed the
  /// request's capacity.
  virtual QStringList openFiles(const OpenFilesRequest& request) = 0;
  /// The save-file dialog; empty when cancelled. \p confirmOverwrite asks before replacing.
  virtual QString saveFile(const QString& title, const QString& filter, bool confirmOverwrite) = 0;
  /// The folder chooser opened on \p start; empty when cancelled.
  virtual QString browseForFolder(const QString& title, const QString& start) = 0;
};

// ---- Settings store ----------------------------------------------------------------------

/// Per-user text values under one application and one section.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  /// The stored text, or \p defaultValue when the key is missing. Throws Failure.
  virtual QString read(const QString& key, const QString& defaultValue) = 0;
  /// Stores the text at once. Throws Failure.
  virtual void write(const QString& key, const QString& value) = 0;
};

// ---- File system -------------------------------------------------------------------------

/// Attribute bits as the folder walk and the admission rule use them.
namespace attr {
inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kFolder = 16;
inline constexpr int kArchive = 32;
inline constexpr int kLink = 1024;
}  // namespace attr

/// A text file being written line by line; made by FileSystem::createTextFile.
class TextFile {
 public:
  virtual ~TextFile() = default;
  /// Writes \p text followed by CR LF. Throws Failure.
  virtual void writeLine(const QString& text) = 0;
  /// Writes what is still buffered and closes the file. Throws Failure.
  virtual void close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The attribute set of a path (see attr::). Throws Failure when it cannot be read.
  virtual int attributes(const QString& path) = 0;
  /// The names of the direct subfolders of \p folder in listing order.
  /// Throws Failure; its errorCode() is 70 for access denied, 76 for path not found.
  virtual QStringList subfolders(const QString& folder) = 0;
  /// Names of the files (never folders) in \p folder matching the wildcard \p pattern,
  /// case-insensitively, hidden files included, in listing order. Throws Failure.
  virtual QStringList files(const QString& folder, const QString& pattern) = 0;
  /// True when the path names an existing file (not a folder) that can be opened.
  virtual bool isExistingFile(const QString& path) = 0;
  /// False when the file at \p path cannot carry the hidden attribute, so that a test for it
  /// needs no look at the file. Services that cannot tell keep this default.
  virtual bool mayBeHidden(const QString& /*path*/) { return true; }
  /// The last-modification time can be read.
  virtual bool hasModificationTime(const QString& path) = 0;
  /// Creates or replaces a text file written in UTF-8 without a byte-order mark.
  /// Throws Failure when it cannot be created. Services without text files keep this default.
  virtual std::unique_ptr<TextFile> createTextFile(const QString& path) {
    throw Failure(QStringLiteral("Text files cannot be created here: ") + path);
  }
};

/// A file-system failure with the listing error numbers the folder walk tells apart.
class FileSystemFailure : public Failure {
 public:
  static constexpr int kAccessDenied = 70;
  static constexpr int kPathNotFound = 76;
  FileSystemFailure(const QString& description, int code) : Failure(description), code_(code) {}
  int errorCode() const { return code_; }

 private:
  int code_;
};

// ---- Clipboard, shell, event loop, pointer, progress --------------------------------------

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool clear() = 0;  // false on failure
  virtual bool setText(const QString& text) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  /// Opens a file or folder with the desktop's default application; false on failure.
  virtual bool open(const QString& path) = 0;
  /// Opens a file as a new, untitled document of the desktop's application for it, where that
  /// application can do so, so that saving asks where to; elsewhere as open() does.
  virtual bool openAsUntitled(const QString& path) { return open(path); }
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  /// Lets the window repaint and other handlers run.
  virtual void yield() = 0;
};

enum class Pointer { Default, Busy, Custom };

class PointerDisplay {
 public:
  virtual ~PointerDisplay() = default;
  virtual void set(Pointer p) = 0;
  virtual Pointer current() const = 0;
  bool busy() const { return current() == Pointer::Busy; }
};

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void setValue(double percent) = 0;
  virtual void setText(const QString& text) = 0;
};

/// The services, handed to the logic as one bundle. Pointers are never null when used.
struct Platform {
  Dialogs* dialogs = nullptr;
  SettingsStore* settings = nullptr;
  FileSystem* files = nullptr;
  Clipboard* clipboard = nullptr;
  Shell* shell = nullptr;
  EventLoop* events = nullptr;
  PointerDisplay* pointer = nullptr;
  ProgressDisplay* progress = nullptr;
  /// Folder of the running executable (no trailing separator). The files the program keeps
  /// beside itself are found from it by BesideProgram (base/shell_helpers.h).
  QString programFolder;
  /// Title of message boxes that name none of their own.
  QString applicationTitle;
};

}  // namespace tess
