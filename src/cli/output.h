// Where tessarine-cli writes: standard output, or a file that changes only when the run has
// ended. A regular file is written as a temporary file beside it that is renamed over it at
// the end, with the old file's mode and owner; a file with other hard links, or in a folder
// that does not let us rename, gets the temporary file's content copied into it at the end;
// a device or FIFO is written directly. A symbolic link is followed to its target.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

struct stat;

namespace tess::cli {

class Output {
 public:
  /// Standard output when \p path is empty; otherwise the file \p path as said above.
  /// \p namedFile: the writer needs a regular file it opens by name (temporaryPath()), so a
  /// device gets a temporary file too. Returns null and sets \p error when \p path is a
  /// folder, may not be written, or the temporary file cannot be created.
  static std::unique_ptr<Output> Open(const std::string& path, bool namedFile, std::string& error);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// Appends bytes; they are written in blocks. Nothing is written once writing has failed or
  /// the reader of standard output has gone.
  void Write(std::string_view bytes);
  /// Writes what is buffered.
  void Flush();

  /// The reader of standard output (or of a FIFO) closed it: the run may end quietly.
  bool readerGone() const { return readerGone_; }
  /// A write failed for another reason; error() says why.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  /// The temporary file that becomes the output (empty for standard output and a device
  /// written directly), for writers that write a file by its name.
  const std::string& temporaryPath() const { return temporaryPath_; }
  /// The final name as given (empty for standard output).
  const std::string& path() const { return path_; }

  /// Whether the output is a regular file that existed before the run: only then can a file
  /// to read be the output, and writing it lose that file.
  bool existed() const { return existed_; }
  /// True when \p st is that file (same device and inode). Safe on any thread.
  bool Is(const struct stat& st) const;
  /// Is() of the file \p name in the open folder \p folder (AT_FDCWD: a path), links
  /// followed; false when there is none.
  bool IsFileAt(int folder, const char* name) const;

  /// Ends the output: flushes, and for a file puts the temporary file's content in place.
  /// False (with error() set) when that fails; the temporary file is then removed.
  bool Commit();
  /// Removes the temporary file, if any (the run did not complete).
  void Discard();

 private:
  enum class Mode {
    Stdout,   // standard output
    Replace,  // temporary file renamed over target_
    Copy,     // temporary file copied into targetFd_
    Direct,   // target opened and written as it comes
  };
  Output(Mode mode, int fd, std::string path);
  /// Makes the temporary file in \p folder, named after the target; false with errno set.
  bool CreateTemporary(const std::string& folder);
  void Fail(const std::string& what, int err);
  bool CopyIntoTarget();

  Mode mode_;
  int fd_;
  int targetFd_ = -1;
  std::string path_;
  std::string target_;  // path_ with its symbolic links followed
  std::string temporaryPath_;
  std::string buffer_;
  std::string error_;
  bool readerGone_ = false;
  bool existed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

/// Removes the temporary file of the output when the process is interrupted (SIGINT,
/// SIGTERM, SIGHUP), then ends it as the signal would. A signal the process was started
/// with ignored (nohup, `trap "" INT`) stays ignored.
void RemoveTemporaryFileOnInterrupt(const Output& output);

}  // namespace tess::cli
