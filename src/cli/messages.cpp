/*
 * Writes the tool's messages through its own copy of the standard error, so they still arrive
 * while StandardErrorMuted points descriptor 2 at /dev/null. Every message passes through line,
 * which erases a progress line still shown, adds the program's name and replaces control
 * characters. progress redraws one unwrapped line in place at most every 100 ms, and endProgress
 * erases it.
 */
#include "cli/messages.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace tess::cli {
namespace {

constexpr auto kUpdateEvery = std::chrono::milliseconds(100);

/// \p text with control characters shown as "?", so that a file name cannot move the
/// terminal's cursor or change its state.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

int TerminalWidth(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

// The copy is the lowest free descriptor from 3 up and is closed on exec. Whether to show progress
// is decided once, here, from whether standard error is a terminal at this moment.
Messages::Messages(bool quiet, bool rowsCarryErrors)
    : fd_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)),
      quiet_(quiet),
      rowsCarryErrors_(rowsCarryErrors),
      showProgress_(!quiet && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      nextUpdate_(start_ + kUpdateEvery) {}

Messages::~Messages() {
  if (fd_ >= 0) ::close(fd_);
}

void Messages::write(std::string_view bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // nowhere to say it
    done += static_cast<std::size_t>(n);
  }
}

void Messages::line(std::string_view text) {
  // A carriage return followed by erase-to-end makes the message overwrite the progress line
  // instead of following it.
  std::string out = progressShown_ ? "\r\033[K" : "";
  progressShown_ = false;
  out += "tessarine-cli: ";
  out += Printable(text);
  out += '\n';
  write(out);
}

void Messages::fileFailed(std::string_view path, std::string_view reason) {
  if (quiet_ && rowsCarryErrors_) return;
  std::string text(path);
  text += ": ";
  text += reason;
  line(text);
}

void Messages::problem(std::string_view text) { line(text); }

void Messages::notice(std::string_view text) {
  if (!quiet_) line(text);
}

void Messages::fatal(std::string_view text) { line(text); }

void Messages::progress(std::int64_t done, std::int64_t total, std::string_view path) {
  if (!showProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextUpdate_) return;
  nextUpdate_ = now + kUpdateEvery;
  // nextUpdate_ starts 100 ms after start_, so seconds is at least 0.1 and never zero. For
  // example, 250 files after 2.5 s show as 100 files/s.
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char head[96];
  if (total >= 0)
    std::snprintf(head, sizeof head, "%lld/%lld files, %.0f files/s, ", static_cast<long long>(done),
                  static_cast<long long>(total), done / seconds);
  else
    std::snprintf(head, sizeof head, "%lld files, %.0f files/s, ", static_cast<long long>(done),
                  done / seconds);
  std::string name =
      Printable(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  // One line, never wrapped: the name is cut to what fits.
  const std::size_t width = static_cast<std::size_t>(TerminalWidth(fd_)) - 1;
  std::string text = "\r\033[K";
  text += head;
  // With 80 columns, width is 79, which keeps the line off the last column. A 30-byte head then
  // leaves 49 bytes for the name.
  const std::size_t room = width > std::string_view(head).size() ? width - std::string_view(head).size() : 0;
  if (name.size() > room) {
    name.resize(room);
    // Not in the middle of a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    // A lead byte (0xC0 and up) left at the end starts a sequence whose rest was cut, so it is
    // dropped too.
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  text += name;
  write(text);
  progressShown_ = true;
}

void Messages::endProgress() {
  if (progressShown_) write("\r\033[K");
  progressShown_ = false;
}

StandardErrorMuted::StandardErrorMuted() {
  std::fflush(stderr);
  // If /dev/null cannot be opened, nothing is muted and saved_ stays -1, so the destructor does
  // nothing.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(null);
}

StandardErrorMuted::~StandardErrorMuted() {
  if (saved_ < 0) return;
  // Output that stdio buffered while muted is flushed to /dev/null before the real standard error
  // is put back.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace tess::cli
