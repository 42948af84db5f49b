// Reading ahead: the files a run will open next are read on background threads, a bounded
// number at a time, and handed over in the order the run asks for them.
#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tessarine/workbook.h"

namespace tess {

class ReadAhead {
 public:
  using Read = std::function<workbook::ReadResult(const QString& path)>;

  /// Reads with \p read on \p threads threads, at most \p window files ahead.
  ReadAhead(Read read, int threads, int window);
  /// Waits for the reads under way (their results are dropped).
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The files the run will take next, in order (the first is taken next); only the first
  /// window count. Files already under way that are still wanted are kept, those no longer
  /// wanted (the list changed) are dropped, and the new ones are queued.
  void Want(const QStringList& upcoming);
  /// The result for \p path: the one read ahead if it is the next under way (waiting for it to
  /// end), else read now. Files under way before it were not taken and are dropped.
  workbook::ReadResult Take(const QString& path);

  /// Files read ahead or under way and not yet taken.
  int pending() const;

 private:
  struct Entry {
    QString path;
    bool started = false;
    bool done = false;
    bool dropped = false;
    workbook::ReadResult result;
  };
  void WorkerLoop();

  const Read read_;
  const std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable work_;  // an entry to read, or the end
  std::condition_variable done_;  // an entry was read
  std::deque<std::shared_ptr<Entry>> expected_;  // in the order the run will take them
  std::deque<std::shared_ptr<Entry>> queue_;     // not yet started, in that order
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tess
