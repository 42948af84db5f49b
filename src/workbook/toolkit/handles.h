// Owners of operating-system handles (file descriptors) that close them when they go out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace tess::workbook::toolkit {

/// Owns one handle and closes it once: on destruction, on Reset, or never after Release. Movable,
/// not copyable. `kNone` is the value that owns nothing.
template <typename Handle, Handle kNone, int (*Close)(Handle)>
class UniqueHandle {
 public:
  /// Owns nothing.
  UniqueHandle() = default;
  /// Takes ownership of handle (which may be kNone, as a failed open returns).
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  /// Takes over what other owns; other then owns nothing.
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  /// Closes what this owns and takes over what other owns.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  /// Closes the handle, if any.
  ~UniqueHandle() { Reset(); }

  /// The handle, still owned.
  Handle get() const { return handle_; }
  /// True when a handle is owned.
  explicit operator bool() const { return handle_ != kNone; }
  /// Gives up ownership without closing; returns the handle.
  Handle Release() { return std::exchange(handle_, kNone); }
  /// Closes the handle owned (errors ignored: nothing is left to do about them) and owns handle.
  void Reset(Handle handle = kNone) {
    const Handle old = std::exchange(handle_, handle);
    if (old != kNone) Close(old);
  }

 private:
  Handle handle_ = kNone;
};

/// An open file descriptor, closed with close().
using FileDescriptor = UniqueHandle<int, -1, ::close>;

}  // namespace tess::workbook::toolkit
