// Reads files on several threads and hands the results back in the order the files came,
// holding only a small window of files at a time, so memory does not grow with their number.
#pragma once

#include <QStringList>
#include <QVariantList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/folder_walk.h"
#include "tessarine/workbook.h"

namespace tess::cli {

/// One file of the run and what became of it.
struct FileRow {
  std::string path;       ///< as given or found (bytes of the file system)
  FileOrigin origin;      ///< where the walk found it
  std::string error;      ///< why it could not be read; empty when it was
  std::string record;     ///< the record to write (machine formats)
  QStringList cells;      ///< the cells after "Filename" (table formats)
  QVariantList values;    ///< the numbers and dates behind those cells (invalid for texts)
  bool isOutput = false;  ///< the file is the run's output file; it was not read
  /// What the engine read the file as and its worksheet count (html, which counts them).
  std::string_view format;
  std::int64_t worksheets = 0;
  /// The file's custom properties, for formats whose custom columns are known only at the end.
  std::vector<workbook::CustomProperty> custom;
  /// The kind of failure when error is set.
  workbook::ErrorKind errorKind = workbook::ErrorKind::None;
  /// For the results store: the file's size (-1: unknown) and modification time, whether it
  /// was found stored unchanged (and not read), and what the engine read from it.
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
  bool unchanged = false;
  std::optional<workbook::WorkbookInfo> info;

  /// Marks the file as not read: \p text is the reason the "Error" field and the line on
  /// standard error give, \p kind its "ErrorKind". The writer's Fill(row, nullptr) then
  /// makes the row's record from them.
  void SetError(std::string text, workbook::ErrorKind kind) {
    error = std::move(text);
    errorKind = kind;
  }

  /// Empties the row for the next file, keeping its storage.
  void Clear() {
    path.clear();
    origin = FileOrigin{};
    error.clear();
    errorKind = workbook::ErrorKind::None;
    record.clear();
    custom.clear();
    cells.clear();
    values.clear();
    isOutput = false;
    format = {};
    worksheets = 0;
    size = -1;
    mtimeNs = 0;
    unchanged = false;
    info.reset();
  }
};

class OrderedReader {
 public:
  /// Fills a row from its path; runs on the worker threads (or the caller's, for one job).
  using Work = std::function<void(FileRow&)>;
  /// Takes a finished row; runs on the caller's thread, in input order. False stops the run.
  using Deliver = std::function<bool(FileRow&)>;

  OrderedReader(int jobs, Work work, Deliver deliver);
  ~OrderedReader();
  OrderedReader(const OrderedReader&) = delete;
  OrderedReader& operator=(const OrderedReader&) = delete;

  /// Hands over the next file, with the reason it cannot be read when that is known already;
  /// delivers the rows that are ready meanwhile, and waits while the window is full. False
  /// once a delivery has stopped the run.
  bool Add(std::string path, FileOrigin origin, std::string error);
  /// Delivers every row still outstanding. False when a delivery stopped the run.
  bool Finish();
  /// Reads \p jobs files at a time from now on, if that is more than now (for files on a
  /// network share, where reading waits rather than computes). Called between Adds. False
  /// once a delivery has stopped the run.
  bool Widen(int jobs);
  /// Rows in flight at most (0 without workers, when each row is read and delivered in Add).
  std::size_t window() const { return slots_.size(); }

 private:
  struct Slot {
    FileRow row;
    bool done = false;
  };
  void WorkerLoop();
  /// Delivers ready rows from the head until at least \p freeWanted slots are free, waiting
  /// for the head row where needed. Called with the lock held; releases it while delivering.
  bool DeliverReady(std::unique_lock<std::mutex>& lock, std::uint64_t freeWanted);
  void Stop();

  Work work_;
  Deliver deliver_;
  bool stopped_ = false;  // a delivery said stop

  // Shared with the workers, under mutex_.
  std::mutex mutex_;
  std::condition_variable workReady_;  // a slot was filled, or the workers must end
  std::condition_variable rowDone_;    // the head row was finished
  std::vector<Slot> slots_;
  FileRow row_;                // the one row of a run without workers
  std::uint64_t head_ = 0;     // next row to deliver
  std::uint64_t claimed_ = 0;  // next row a worker takes
  std::uint64_t tail_ = 0;     // next row to be added
  bool ending_ = false;
  std::vector<std::thread> workers_;
  std::size_t workerCount_ = 0;  // workers_.size(), for the workers (under mutex_)
};

}  // namespace tess::cli
