// What tessarine-cli says on standard error: one line per problem, and on a terminal a
// progress line that the next message or the end of the run clears.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tess::cli {

class Messages {
 public:
  /// \p quiet drops the progress line, notices, and the lines about files that could not be
  /// read when \p rowsCarryErrors (the output's row of such a file says why).
  Messages(bool quiet, bool rowsCarryErrors);

  /// "tessarine-cli: PATH: REASON" for a file that could not be read.
  void fileFailed(std::string_view path, std::string_view reason);
  /// A problem that no row of the output carries (a folder not walked, a list not read, a
  /// writer's failure): always said.
  void problem(std::string_view text);
  /// Something worth knowing that is not a failure (not when quiet).
  void notice(std::string_view text);
  /// A problem that ends the run or spoils the output: always said.
  void fatal(std::string_view text);

  /// Progress after a file: files done, the total (negative when not known) and the file's
  /// path. Shown at most ten times a second, and only on a terminal.
  void progress(std::int64_t done, std::int64_t total, std::string_view path);
  /// Clears the progress line.
  void endProgress();

  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  ~Messages();

 private:
  void line(std::string_view text);
  void write(std::string_view bytes) const;

  /// A copy of the standard error taken at the start: the lines still get there while
  /// StandardErrorMuted sends the standard error itself nowhere.
  int fd_;
  bool quiet_;
  bool rowsCarryErrors_;
  bool showProgress_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextUpdate_;
};

/// While it lives, whatever else writes to the standard error goes nowhere; Messages still
/// write their lines. The workbook library prints lines of its own ("[ERROR] ...") there
/// when it fails, which our own message says instead.
class StandardErrorMuted {
 public:
  StandardErrorMuted();
  ~StandardErrorMuted();
  StandardErrorMuted(const StandardErrorMuted&) = delete;
  StandardErrorMuted& operator=(const StandardErrorMuted&) = delete;

 private:
  int saved_ = -1;  // the standard error, put back at the end
};

}  // namespace tess::cli
