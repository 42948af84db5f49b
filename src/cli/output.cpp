#include "cli/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tess::cli {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// The temporary file the signal handler removes; empty when there is none.
char interruptedPath[4096 + 64];

extern "C" void RemoveAndReraise(int signal) {
  if (interruptedPath[0] != '\0') ::unlink(interruptedPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void ForgetTemporaryFile() { interruptedPath[0] = '\0'; }

}  // namespace

std::unique_ptr<Output> Output::Open(const std::string& path, std::string& error) {
  if (path.empty()) return std::unique_ptr<Output>(new Output(STDOUT_FILENO, {}, {}));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot write the output " + path + ": it is a folder";
    return nullptr;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write the output " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // mkstemp makes the file private; the output gets the mode a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return std::unique_ptr<Output>(new Output(fd, path, temporary));
}

Output::Output(int fd, std::string path, std::string temporaryPath)
    : fd_(fd), path_(std::move(path)), temporaryPath_(std::move(temporaryPath)) {
  buffer_.reserve(kBlock);
}

Output::~Output() {
  if (!temporaryPath_.empty()) Discard();
}

void Output::Fail(const std::string& what, int err) {
  if (err == EPIPE && temporaryPath_.empty()) {
    readerGone_ = true;
    return;
  }
  if (error_.empty()) error_ = what + ": " + std::strerror(err);
}

void Output::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) Flush();
}

void Output::Flush() {
  if (readerGone_ || failed()) {
    buffer_.clear();
    return;
  }
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail("cannot write the output" + (path_.empty() ? std::string() : " " + path_), errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

bool Output::Commit() {
  Flush();
  if (temporaryPath_.empty()) return !failed();
  if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL) Fail("cannot write the output " + path_, errno);
  if (::close(fd_) != 0 && !failed()) Fail("cannot write the output " + path_, errno);
  fd_ = -1;
  if (!failed() && ::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
    Fail("cannot write the output " + path_, errno);
  if (failed()) {
    Discard();
    return false;
  }
  ForgetTemporaryFile();
  temporaryPath_.clear();
  return true;
}

void Output::Discard() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
    ForgetTemporaryFile();
    temporaryPath_.clear();
  }
}

void RemoveTemporaryFileOnInterrupt(const Output& output) {
  const std::string& path = output.temporaryPath();
  if (path.empty() || path.size() >= sizeof interruptedPath) return;
  std::memcpy(interruptedPath, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveAndReraise;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored by whoever started us (nohup, `trap "" INT`) stays ignored.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace tess::cli
