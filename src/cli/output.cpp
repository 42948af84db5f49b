#include "cli/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tess::cli {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file the signal handler removes; empty when there is none.
char interruptedPath[4096 + 64];

extern "C" void RemoveAndReraise(int signal) {
  if (interruptedPath[0] != '\0') ::unlink(interruptedPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void ForgetTemporaryFile() { interruptedPath[0] = '\0'; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Whether this process may write \p path (by its effective ids, as open() decides); errno
/// says why not.
bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

/// Whether a file owned by \p owner may be renamed over in \p folder: writable, and not
/// sticky (/tmp) unless we own the folder or the file.
bool MayReplaceIn(const std::string& folder, uid_t owner) {
  struct stat st {};
  if (!MayWrite(folder) || ::stat(folder.c_str(), &st) != 0) return false;
  const uid_t me = ::geteuid();
  return (st.st_mode & S_ISVTX) == 0 || me == 0 || me == owner || me == st.st_uid;
}

/// Follows the symbolic links of the last part of \p path, also to a target that does not
/// exist yet (made there, as the shell's `>` makes it). False with \p err on a loop.
bool FollowLinks(std::string& path, int& err) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      err = errno;
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : FolderOf(path) + "/" + target;
  }
  err = ELOOP;
  return false;
}

/// The folder for a temporary file that is copied, not renamed.
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

}  // namespace

std::unique_ptr<Output> Output::Open(const std::string& path, bool namedFile, std::string& error) {
  if (path.empty()) return std::unique_ptr<Output>(new Output(Mode::Stdout, STDOUT_FILENO, {}));
  const auto fail = [&](int err) {
    error = "cannot write the output " + path + ": " + std::strerror(err);
    return nullptr;
  };
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && S_ISDIR(st.st_mode)) {
    error = "cannot write the output " + path + ": it is a folder";
    return nullptr;
  }

  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO is opened as the shell's `>` opens it, never replaced. A writer that
    // needs a file by name writes a temporary file that is copied into it at the end.
    if (!MayWrite(path)) return fail(errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    if (!namedFile) {
      std::unique_ptr<Output> out(new Output(Mode::Direct, fd, path));
      out->target_ = path;
      return out;
    }
    std::unique_ptr<Output> out(new Output(Mode::Copy, -1, path));
    out->target_ = path;
    out->targetFd_ = fd;
    if (!out->CreateTemporary(TemporaryFolder())) return fail(errno);
    return out;
  }

  // A symbolic link is written through: its target changes, the link stays.
  std::string target = path;
  int err = 0;
  if (!FollowLinks(target, err)) return fail(err);
  const std::string folder = FolderOf(target);
  std::unique_ptr<Output> out(new Output(Mode::Replace, -1, path));
  out->target_ = target;

  if (!exists) {
    if (!MayWrite(folder) || !out->CreateTemporary(folder)) return fail(errno);
    // mkstemp makes the file private; the output gets the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out->fd_, 0666 & ~mask);
    return out;
  }

  // An existing file: only if we may write it, as `>` would.
  if (!MayWrite(target)) return fail(errno);
  out->existed_ = true;
  out->device_ = st.st_dev;
  out->inode_ = st.st_ino;
  if (st.st_nlink == 1 && MayReplaceIn(folder, st.st_uid)) {
    if (!out->CreateTemporary(folder)) return fail(errno);
    // The new file takes the old one's owner and group where we may give them (before the
    // mode: a change of owner clears the set-id bits), and its mode.
    const bool ownerKept = ::fchown(out->fd_, st.st_uid, st.st_gid) == 0;
    if (!ownerKept) ::fchown(out->fd_, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(out->fd_, st.st_mode & (ownerKept ? 07777 : 0777));
    return out;
  }

  // Other hard links would keep the old content after a rename, and a folder we may not write
  // (or a sticky one of another owner) lets us write the file but not rename over it: the
  // file itself is rewritten at the end, from a temporary file beside it or in TMPDIR.
  out->mode_ = Mode::Copy;
  out->targetFd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out->targetFd_ < 0 || !out->CreateTemporary(MayWrite(folder) ? folder : TemporaryFolder()))
    return fail(errno);
  return out;
}

Output::Output(Mode mode, int fd, std::string path) : mode_(mode), fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kBlock);
}

Output::~Output() { Discard(); }

bool Output::CreateTemporary(const std::string& folder) {
  std::string temporary = folder + "/." + NameOf(target_) + ".XXXXXX";
  fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd_ >= 0) temporaryPath_ = std::move(temporary);
  return fd_ >= 0;
}

bool Output::Is(const struct stat& st) const {
  return existed_ && st.st_dev == device_ && st.st_ino == inode_;
}

bool Output::IsFileAt(int folder, const char* name) const {
  struct stat st {};
  return existed_ && ::fstatat(folder, name, &st, 0) == 0 && Is(st);
}

void Output::Fail(const std::string& what, int err) {
  if (err == EPIPE && (mode_ == Mode::Stdout || mode_ == Mode::Direct)) {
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

bool Output::CopyIntoTarget() {
  const std::string what = "cannot write the output " + path_;
  // Read by name: a writer that writes the file by its name may have made a new one.
  const int in = ::open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Fail(what, errno);
    return false;
  }
  // An interrupt now would leave the file half written: it waits until the copy is done.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (const int s : kInterrupts) sigaddset(&interrupts, s);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  std::string block(kBlock, '\0');
  off_t total = 0;
  for (bool end = false; !end && !failed();) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(what, errno);
    end = n <= 0;
    for (ssize_t done = 0; done < n && !failed();) {
      const ssize_t w = ::write(targetFd_, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail(what, errno);
      done += w > 0 ? w : 0;
    }
    total += n > 0 ? n : 0;
  }
  ::close(in);
  // A regular file loses what is left of its old content; a device has none.
  struct stat st {};
  if (!failed() && ::fstat(targetFd_, &st) == 0 && S_ISREG(st.st_mode)) {
    if (::ftruncate(targetFd_, total) != 0 || ::fsync(targetFd_) != 0) Fail(what, errno);
  }
  if (::close(targetFd_) != 0 && !failed()) Fail(what, errno);
  targetFd_ = -1;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return !failed();
}

bool Output::Commit() {
  Flush();
  const std::string what = "cannot write the output " + path_;
  switch (mode_) {
    case Mode::Stdout:
      return !failed();
    case Mode::Direct:
      if (::close(fd_) != 0 && !failed()) Fail(what, errno);
      fd_ = -1;
      return !failed();
    case Mode::Replace:
      if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL) Fail(what, errno);
      if (::close(fd_) != 0 && !failed()) Fail(what, errno);
      fd_ = -1;
      if (!failed() && ::rename(temporaryPath_.c_str(), target_.c_str()) != 0) Fail(what, errno);
      break;
    case Mode::Copy:
      if (::close(fd_) != 0 && !failed()) Fail(what, errno);
      fd_ = -1;
      if (!failed()) CopyIntoTarget();
      break;
  }
  if (failed()) {
    Discard();
    return false;
  }
  // Renamed: nothing of it is left to remove. Copied: the temporary file goes.
  if (mode_ == Mode::Copy) ::unlink(temporaryPath_.c_str());
  ForgetTemporaryFile();
  temporaryPath_.clear();
  return true;
}

void Output::Discard() {
  if (fd_ >= 0 && mode_ != Mode::Stdout) ::close(fd_);
  fd_ = -1;
  if (targetFd_ >= 0) ::close(targetFd_);
  targetFd_ = -1;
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
  for (const int s : kInterrupts) {
    // A signal ignored by whoever started us (nohup, `trap "" INT`) stays ignored.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace tess::cli
