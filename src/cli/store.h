// The results store of tessarine-cli (--db): one row per file, keyed by its path, with the
// values read from it and the size and modification time it had then, and one row per run.
// SQLite (a file path) or PostgreSQL (a postgresql:// URL), with one schema for both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/sql_connection.h"
#include "tessarine/workbook.h"

namespace tess::cli {

/// The version of the schema this program writes; a store of a later one is refused.
inline constexpr int kStoreSchemaVersion = 1;

/// One file as the store holds it.
struct StoredFile {
  std::string path;
  std::int64_t size = -1;  ///< -1: unknown (the file could not be looked at)
  std::int64_t mtimeNs = 0;
  std::optional<workbook::WorkbookInfo> info;  ///< null: not read, error says why
  std::string error;
  workbook::ErrorKind errorKind = workbook::ErrorKind::None;
  bool customRead = false;  ///< its custom properties and label were asked for and are stored
};

/// One difference a run found: "added", "removed" or "changed" (with the property, the old
/// and the new value; an absent value is null).
struct StoredChange {
  std::int64_t run = 0;
  std::string change;
  std::string path;
  std::string property;
  std::optional<std::string> oldValue, newValue;
};

/// What the run is, for its row in the store.
struct RunDescription {
  std::vector<std::string> arguments;  ///< passwords already masked
  int shardIndex = 1, shardCount = 1;
};

/// The counts a run ends with.
struct RunCounts {
  std::int64_t seen = 0, read = 0, unchanged = 0, failed = 0, removed = 0;
};

class Store {
 public:
  /// Opens the store \p target (a path: SQLite, created when missing and \p create; a
  /// postgresql:// URL), checks or creates its schema. Waits up to \p waitSeconds for another writer's lock
  /// or for the server. Null with \p error set (naming the target with its password masked); \p busy tells a
  /// store held by another writer.
  static std::unique_ptr<Store> Open(const std::string& target, bool create, int waitSeconds,
                                     std::string& error, bool& busy);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  /// The target as messages show it (password masked).
  const std::string& shown() const { return shown_; }

  /// Records the start of a run and learns the stored size and time of every file not
  /// removed. False with \p error set (\p busy: another writer holds the store).
  bool BeginRun(const RunDescription& run, std::string& error, bool& busy);
  std::int64_t runId() const { return runId_; }

  /// What the store knows of a file it holds (not removed).
  struct Stamp {
    std::int64_t size = 0, mtimeNs = 0;
    bool customRead = false;
    bool mayPass = false;       ///< a failure that may pass without a change of the file
    mutable bool seen = false;  ///< by this run (set on the handing-over thread only)
  };
  /// The stamp of \p path, or null when it is not stored. Safe on any thread.
  const Stamp* Find(const std::string& path) const {
    const auto found = stamps_.find(path);
    return found == stamps_.end() ? nullptr : &found->second;
  }
  /// True when the file of \p stamp (may be null) need not be read again: stored with this
  /// size and time, its custom properties stored when \p wantCustom, and not a failure that
  /// may pass (such as a file that could not be opened).
  static bool Unchanged(const Stamp* stamp, std::int64_t size, std::int64_t mtimeNs, bool wantCustom) {
    return stamp != nullptr && size >= 0 && stamp->size == size && stamp->mtimeNs == mtimeNs &&
           !stamp->mayPass && (stamp->customRead || !wantCustom);
  }
  /// True when \p path is stored with this size and time and need not be read again (its
  /// custom properties stored when \p wantCustom, and not a failure that may pass, such as a
  /// file that could not be opened). Safe on any thread once the run has begun.
  bool Unchanged(const std::string& path, std::int64_t size, std::int64_t mtimeNs, bool wantCustom) const;
  /// Reads the stored row of \p path (its custom properties when \p withCustom) on a
  /// connection of its own. Safe on any thread.
  bool Load(const std::string& path, bool withCustom, StoredFile& out, std::string& error);

  /// Hands over a file read by this run, or one found unchanged (in input order, on one
  /// thread). They are written in batches, each in a transaction, on a thread of the store.
  void Add(StoredFile file);
  void AddUnchanged(const std::string& path);
  /// The same for a file whose stamp is known.
  void AddUnchanged(const Stamp& stamp) { stamp.seen = true; }
  /// A batch could not be written: the run should stop. error() says why.
  bool failed() const { return failed_.load(); }
  std::string error() const;

  /// Which stored files the run looked at: a file not seen there has gone.
  struct Scope {
    std::vector<std::string> folders;                          ///< folder prefixes ending with "/"
    std::vector<std::string> files;                            ///< paths named one by one
    std::function<bool(const std::string& name)> nameMatches;  ///< the walk's pattern
  };
  /// Writes what is left, marks the files of \p scope (when given) that were not seen as
  /// removed by this run, and records the run's end. False with \p error set.
  bool EndRun(const Scope* scope, bool completed, RunCounts& counts, std::string& error);

  /// Every stored file not removed, in path order, to \p each (false stops).
  bool ForEachFile(bool withCustom, const std::function<bool(StoredFile&)>& each, std::string& error);
  /// The differences run \p run found (when null: the last run that ended), to \p each.
  /// \p shownRun is the run chosen.
  bool ForEachChange(std::optional<std::int64_t> run, const std::function<bool(const StoredChange&)>& each,
                     std::int64_t& shownRun, std::string& error);

 private:
  struct Batch {
    std::vector<StoredFile> read;
    std::vector<bool> existed;  // per read file: stored before, with custom properties
    std::vector<bool> hadCustom;
  };

  Store(std::unique_ptr<SqlConnection> connection, std::string target, std::string shown, int waitSeconds);
  bool CheckSchema(std::string& error, bool& busy);
  bool LoadOn(SqlConnection& connection, const std::string& path, bool withCustom, StoredFile& out,
              std::string& error);
  bool WriteBatch(Batch& batch, std::string& error);
  void WriterLoop();
  void Flush();
  void Fail(const std::string& why);
  std::string Epoch(const char* column) const;
  std::string SelectFile() const;

  std::unique_ptr<SqlConnection> connection_;  // the writer's (its thread's while the run goes)
  std::unique_ptr<SqlConnection> reader_;      // for Load
  std::mutex readerMutex_;
  const std::string target_, shown_;
  const int waitSeconds_;
  std::int64_t runId_ = 0;
  std::unordered_map<std::string, Stamp> stamps_;

  Batch pending_;  // being filled on the handing-over thread
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<Batch> queue_;
  bool ending_ = false;
  bool writing_ = false;
  std::thread writer_;
  std::atomic<bool> failed_{false};
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace tess::cli
