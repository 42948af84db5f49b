#include "extraction/read_ahead.h"

#include <algorithm>

namespace tess {

ReadAhead::ReadAhead(Read read, int threads, int window)
    : read_(std::move(read)), window_(static_cast<std::size_t>(std::max(window, 1))) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    DropFrom(0);
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadAhead::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    const std::shared_ptr<Entry> entry = queue_.front();
    queue_.pop_front();
    entry->started = true;
    lock.unlock();
    workbook::ReadResult result = read_(entry->path);
    lock.lock();
    entry->result = std::move(result);
    entry->done = true;
    done_.notify_all();
  }
}

void ReadAhead::DropFrom(std::size_t first) {
  for (std::size_t i = first; i < expected_.size(); ++i) expected_[i]->dropped = true;
  expected_.erase(expected_.begin() + static_cast<std::ptrdiff_t>(std::min(first, expected_.size())),
                  expected_.end());
  std::erase_if(queue_, [](const std::shared_ptr<Entry>& e) { return e->dropped; });
}

void ReadAhead::Want(const QStringList& upcoming) {
  const std::size_t n = std::min(window_, static_cast<std::size_t>(upcoming.size()));
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    std::size_t same = 0;
    while (same < n && same < expected_.size() && expected_[same]->path == upcoming[static_cast<qsizetype>(same)])
      ++same;
    // What follows the common part is no longer what the run will take.
    if (same < expected_.size() && same < n) DropFrom(same);
    for (std::size_t i = expected_.size(); i < n; ++i) {
      auto entry = std::make_shared<Entry>();
      entry->path = upcoming[static_cast<qsizetype>(i)];
      expected_.push_back(entry);
      queue_.push_back(entry);
      added = true;
    }
  }
  if (added) work_.notify_all();
}

workbook::ReadResult ReadAhead::Take(const QString& path) {
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(expected_.begin(), expected_.end(),
                                 [&](const std::shared_ptr<Entry>& e) { return e->path == path; });
    if (it != expected_.end()) {
      entry = *it;
      // Files expected before it were removed from the run's list: they are not used.
      const std::size_t skipped = static_cast<std::size_t>(it - expected_.begin());
      for (std::size_t i = 0; i < skipped; ++i) expected_[i]->dropped = true;
      expected_.erase(expected_.begin(), it + 1);
      std::erase_if(queue_, [&](const std::shared_ptr<Entry>& e) { return e->dropped || e == entry; });
      if (entry->started) {
        done_.wait(lock, [&] { return entry->done; });
        return std::move(entry->result);
      }
    }
  }
  // Not under way (or not yet started): read here, at once.
  return read_(path);
}

int ReadAhead::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(expected_.size());
}

}  // namespace tess
