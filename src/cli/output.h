// Where tessarine-cli writes: standard output, or a file that appears under its name only
// when the run has ended (a temporary file beside it, renamed over it at the end).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tess::cli {

class Output {
 public:
  /// Standard output when \p path is empty; otherwise a new temporary file beside \p path.
  /// Returns null and sets \p error when the temporary file cannot be created.
  static std::unique_ptr<Output> Open(const std::string& path, std::string& error);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// Appends bytes; they are written in blocks. Nothing is written once writing has failed or
  /// the reader of standard output has gone.
  void Write(std::string_view bytes);
  /// Writes what is buffered.
  void Flush();

  /// The reader of standard output closed it (a pipe into `head`): the run may end quietly.
  bool readerGone() const { return readerGone_; }
  /// A write failed for another reason; error() says why.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  /// The temporary file that becomes the output (empty for standard output), for writers
  /// that write a file by its name.
  const std::string& temporaryPath() const { return temporaryPath_; }
  /// The final name (empty for standard output).
  const std::string& path() const { return path_; }

  /// Ends the output: flushes, and for a file closes it and renames it over the final name.
  /// False (with error() set) when that fails; the temporary file is then removed.
  bool Commit();
  /// Removes the temporary file, if any (the run did not complete).
  void Discard();

 private:
  Output(int fd, std::string path, std::string temporaryPath);
  void Fail(const std::string& what, int err);

  int fd_;
  std::string path_;
  std::string temporaryPath_;
  std::string buffer_;
  std::string error_;
  bool readerGone_ = false;
};

/// Removes the temporary file of the output when the process is interrupted (SIGINT,
/// SIGTERM, SIGHUP), then ends it as the signal would. A signal the process was started
/// with ignored (nohup, `trap "" INT`) stays ignored.
void RemoveTemporaryFileOnInterrupt(const Output& output);

}  // namespace tess::cli
