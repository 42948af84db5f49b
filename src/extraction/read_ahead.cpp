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
    for (const std::shared_ptr<Entry>& e : expected_) e->dropped = true;
    expected_.clear();
    queue_.clear();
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

void ReadAhead::Want(const QStringList& upcoming) {
  const std::size_t n = std::min(window_, static_cast<std::size_t>(upcoming.size()));
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    // The files wanted now, in their order: those already under way are kept (in the order
    // they still come in), the others are dropped, and new ones are queued (after those
    // waiting already: the order of reading matters little, that of taking is kept).
    std::deque<std::shared_ptr<Entry>> wanted;
    std::size_t from = 0;  // old entries before this one are passed over
    for (std::size_t i = 0; i < n; ++i) {
      const QString& path = upcoming[static_cast<qsizetype>(i)];
      std::size_t k = from;
      while (k < expected_.size() && expected_[k]->path != path) ++k;
      if (k < expected_.size()) {
        wanted.push_back(expected_[k]);
        expected_[k] = nullptr;
        from = k + 1;
        continue;
      }
      auto entry = std::make_shared<Entry>();
      entry->path = path;
      wanted.push_back(entry);
      queue_.push_back(entry);
      added = true;
    }
    for (const std::shared_ptr<Entry>& e : expected_)
      if (e) e->dropped = true;
    expected_ = std::move(wanted);
    std::erase_if(queue_, [](const std::shared_ptr<Entry>& e) { return e->dropped; });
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
