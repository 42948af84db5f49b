#include "cli/ordered_reader.h"

#include <algorithm>
#include <utility>

namespace tess::cli {
namespace {

/// Rows in flight per job: enough that a slow file (a large one) does not hold up the
/// others, few enough that memory stays flat.
constexpr std::size_t kSlotsPerJob = 256;
/// Rows a worker takes at a time, and rows added before the workers are woken: handing files
/// over one by one costs a wake-up and a lock round trip each, as much as reading a small file.
constexpr std::uint64_t kBatch = 64;
/// Beyond this many jobs (files waiting on a network share, not processors busy) the slots
/// stop growing: the workers then take a few rows each.
constexpr std::size_t kManyJobs = 16;

}  // namespace

OrderedReader::OrderedReader(int jobs, Work work, Deliver deliver)
    : work_(std::move(work)), deliver_(std::move(deliver)) {
  Widen(jobs);
}

bool OrderedReader::Widen(int jobs) {
  const auto wanted = static_cast<std::size_t>(jobs);
  if (jobs <= 1 || wanted <= workers_.size() || stopped_) return !stopped_;
  // The rows in flight are delivered before the ring of slots changes its size, since a row's
  // slot follows from its number.
  const std::size_t slotCount = kSlotsPerJob * std::min(wanted, kManyJobs);
  std::unique_lock lock(mutex_);
  if (slotCount > slots_.size()) {
    if (!workers_.empty() && !DeliverReady(lock, slots_.size())) return false;
    slots_.clear();
    slots_.resize(slotCount);
    head_ = claimed_ = tail_ = 0;
  }
  workers_.reserve(wanted);
  while (workers_.size() < wanted) workers_.emplace_back([this] { WorkerLoop(); });
  workerCount_ = wanted;
  return true;
}

OrderedReader::~OrderedReader() { Stop(); }

void OrderedReader::Stop() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void OrderedReader::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return ending_ || claimed_ < tail_; });
    if (ending_) return;  // Finish has delivered everything, or the run was stopped
    // Each worker takes its share of what waits, up to a batch: with many workers on a share,
    // rows spread over all of them instead of queueing behind a few.
    const std::uint64_t first = claimed_;
    const std::uint64_t waiting = tail_ - claimed_;
    const std::uint64_t count = std::clamp<std::uint64_t>(waiting / workerCount_, 1, std::min(kBatch, waiting));
    claimed_ += count;
    lock.unlock();
    for (std::uint64_t i = first; i < first + count; ++i) work_(slots_[i % slots_.size()].row);
    lock.lock();
    for (std::uint64_t i = first; i < first + count; ++i) slots_[i % slots_.size()].done = true;
    if (head_ >= first && head_ < first + count) rowDone_.notify_one();
  }
}

bool OrderedReader::DeliverReady(std::unique_lock<std::mutex>& lock, std::uint64_t freeWanted) {
  const std::uint64_t capacity = slots_.size();
  for (;;) {
    while (head_ < tail_ && slots_[head_ % capacity].done) {
      // The head row is delivered where it is: no worker touches a finished row, and only
      // this thread (in Add or Finish) refills slots. It is then emptied with its storage kept,
      // so that rows are not allocated on one thread and freed on another.
      Slot& slot = slots_[head_ % capacity];
      lock.unlock();
      const bool goOn = deliver_(slot.row);
      lock.lock();
      slot.row.Clear();
      slot.done = false;
      ++head_;
      if (!goOn) {
        stopped_ = true;
        return false;
      }
    }
    if (capacity - (tail_ - head_) >= freeWanted) return true;
    // Rows added since the last batch are handed over before waiting for the head row.
    if (claimed_ < tail_) workReady_.notify_all();
    rowDone_.wait(lock, [&] { return slots_[head_ % capacity].done; });
  }
}

bool OrderedReader::Add(std::string path, FileOrigin origin, std::string error) {
  if (stopped_) return false;
  if (workers_.empty()) {
    row_.Clear();
    row_.path = std::move(path);
    row_.origin = std::move(origin);
    row_.error = std::move(error);
    work_(row_);
    if (!deliver_(row_)) stopped_ = true;
    return !stopped_;
  }
  std::unique_lock lock(mutex_);
  if (!DeliverReady(lock, 1)) return false;
  FileRow& row = slots_[tail_ % slots_.size()].row;
  row.path = std::move(path);
  row.origin = std::move(origin);
  row.error = std::move(error);
  ++tail_;
  const bool batchReady = tail_ - claimed_ >= kBatch;
  lock.unlock();
  if (batchReady) workReady_.notify_all();
  return true;
}

bool OrderedReader::Finish() {
  if (stopped_) return false;
  if (workers_.empty()) return true;
  std::unique_lock lock(mutex_);
  return DeliverReady(lock, slots_.size());
}

}  // namespace tess::cli
