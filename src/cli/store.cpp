/*
 * Keeps the results of runs in an SQLite or PostgreSQL database: files with their properties,
 * custom properties, runs, and the changes between reads. Open connects and makes or checks the
 * schema; BeginRun records the run, loads a stamp per stored file and starts a writer thread. Add
 * collects files into a pending batch of up to 2000, and Flush queues batches, at most two at a
 * time, for the writer, which writes each in one transaction. EndRun flushes, joins the writer,
 * marks unseen files in scope removed and closes the run's row.
 */
#include "cli/store.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "cli/postgres_connection.h"
#include "cli/records.h"
#include "cli/sqlite_connection.h"

namespace tess::cli {
namespace {

/// Files per batch: each batch is one transaction.
constexpr std::size_t kBatchFiles = 2000;
/// Batches handed over and not yet written, at most.
constexpr std::size_t kQueuedBatches = 2;
/// Rows per INSERT statement.
constexpr std::size_t kRowsPerStatement = 200;
/// Serialises the making of the schema between runs that start at once (PostgreSQL).
constexpr std::int64_t kSchemaLockKey = 0x7465737361726e;

// How a value column is typed in the store, and so how ValueParameter turns the engine's value
// into a parameter and FileFromRow turns it back.
enum class Kind { Text, Date, Number };

/// A stored value: its column, the name the outputs give it, and the engine's property
/// (none: the worksheet count). Accessed is the same value as Modified and is not stored twice.
struct ValueColumn {
  const char* column;
  const char* header;
  std::optional<workbook::Property> property;
  Kind kind;
};

using P = workbook::Property;
// This order is the order of the value columns in every SELECT, INSERT and parameter list below,
// so FileFromRow's column indices and kFileParams depend on it; there are 17 entries.
const ValueColumn kValueColumns[] = {
    {"title", "Title", P::Title, Kind::Text},
    {"subject", "Subject", P::Subject, Kind::Text},
    {"author", "Author", P::Author, Kind::Text},
    {"manager", "Manager", P::Manager, Kind::Text},
    {"company", "Company", P::Company, Kind::Text},
    {"category", "Category", P::Category, Kind::Text},
    {"keywords", "Keywords", P::Keywords, Kind::Text},
    {"comments", "Comments", P::Comments, Kind::Text},
    {"hyperlink_base", "Hyperlink Base", P::HyperlinkBase, Kind::Text},
    {"template", "Template", P::Template, Kind::Text},
    {"created", "Created", P::CreationDate, Kind::Date},
    {"modified", "Modified", P::LastSaveTime, Kind::Date},
    {"printed", "Printed", P::LastPrintDate, Kind::Date},
    {"last_saved_by", "Last Saved By", P::LastAuthor, Kind::Text},
    {"revision_number", "Revision Number", P::RevisionNumber, Kind::Text},
    {"total_editing_time", "Total Editing Time", P::TotalEditingTime, Kind::Number},
    {"sheets", "Sheets", std::nullopt, Kind::Number},
};

/// The schema; {ID} and {REAL} are the dialect's words. Dates are ISO 8601 texts in SQLite
/// (what its date functions read) and timestamps with time zone in PostgreSQL.
const char* const kSchema[] = {
    "CREATE TABLE tessarine_store (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE runs ("
    " id {ID} PRIMARY KEY, started TIMESTAMP WITH TIME ZONE NOT NULL, ended TIMESTAMP WITH TIME ZONE,"
    " state TEXT NOT NULL, arguments TEXT NOT NULL, host TEXT NOT NULL,"
    " shard_index INTEGER NOT NULL, shard_count INTEGER NOT NULL,"
    " files_seen BIGINT, files_read BIGINT, files_unchanged BIGINT, files_failed BIGINT, files_removed "
    "BIGINT)",
    "CREATE TABLE files ("
    " path TEXT PRIMARY KEY, size BIGINT NOT NULL, mtime_ns BIGINT NOT NULL,"
    " format TEXT, error TEXT, error_kind TEXT,"
    " title TEXT, subject TEXT, author TEXT, manager TEXT, company TEXT, category TEXT, keywords TEXT,"
    " comments TEXT, hyperlink_base TEXT, template TEXT,"
    " created TIMESTAMP WITH TIME ZONE, modified TIMESTAMP WITH TIME ZONE, printed TIMESTAMP WITH TIME ZONE,"
    " last_saved_by TEXT, revision_number TEXT, total_editing_time BIGINT, sheets BIGINT,"
    " label_id TEXT, label_name TEXT, custom_read SMALLINT NOT NULL,"
    " read_by BIGINT NOT NULL REFERENCES runs (id), added_by BIGINT NOT NULL REFERENCES runs (id),"
    " removed_by BIGINT REFERENCES runs (id)){WITHOUT_ROWID}",
    "CREATE TABLE custom_properties ("
    " path TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " text_value TEXT, number_value BIGINT, real_value {REAL}, date_value TIMESTAMP WITH TIME ZONE,"
    " PRIMARY KEY (path, position))",
    "CREATE TABLE changes ("
    " run BIGINT NOT NULL REFERENCES runs (id), path TEXT NOT NULL, change TEXT NOT NULL,"
    " property TEXT, old_value TEXT, new_value TEXT)",
    "CREATE INDEX changes_by_run ON changes (run)",
};

// Replaces every occurrence; the search resumes after the inserted text, so a replacement that
// contains from is not scanned again.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string IsoText(workbook::UtcDateTime t) {
  std::string s;
  AppendIsoUtc(s, t);
  return s;
}

// The current time in whole seconds, as the same ISO text that stored dates use.
std::string NowText() { return IsoText({static_cast<std::int64_t>(std::time(nullptr))}); }

workbook::ErrorKind ErrorKindByName(const std::string& name) {
  using workbook::ErrorKind;
  for (const ErrorKind k : {ErrorKind::Damaged, ErrorKind::PasswordProtected, ErrorKind::NotAWorkbook,
                            ErrorKind::Unreadable, ErrorKind::TooLarge, ErrorKind::OutOfMemory})
    if (ErrorKindName(k) == name) return k;
  // The inverse of ErrorKindName: an empty name means no error, and a name it does not know is
  // taken as Damaged.
  return name.empty() ? ErrorKind::None : ErrorKind::Damaged;
}

/// The engine gives formats as names of static storage; so does the store.
std::string_view InternedFormat(const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> names;
  std::lock_guard lock(mutex);
  // Nodes of a std::set never move, so the returned view stays valid for the rest of the program;
  // the mutex is needed because FileFromRow runs on the writer thread as well as the caller's.
  return *names.insert(name).first;
}

/// The value of \p c in \p info as a parameter.
SqlValue ValueParameter(const ValueColumn& c, const workbook::WorkbookInfo& info) {
  // The worksheet count has no property and is stored as a number.
  if (!c.property) return info.worksheetCount;
  const workbook::PropertyValue& v = info.get(*c.property);
  switch (c.kind) {
    // A text column also takes a number or a date as text, so the column keeps what the engine
    // gave whatever its type; any other value becomes NULL.
    case Kind::Text:
      if (const auto* t = std::get_if<std::string>(&v)) return *t;
      if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
      if (const auto* d = std::get_if<workbook::UtcDateTime>(&v)) return IsoText(*d);
      return {};
    // Dates are bound as ISO 8601 text in both dialects.
    case Kind::Date:
      if (const auto* d = std::get_if<workbook::UtcDateTime>(&v)) return IsoText(*d);
      return {};
    case Kind::Number:
      if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
      return {};
  }
  return {};
}

/// A custom value's type name in the store and its text for the changes.
const char* CustomType(const workbook::CustomValue& v) {
  // Goes by the variant's position: 0 to 3 are named, and any later alternative is called date;
  // LoadOn reads these names back to choose the column to fill.
  switch (v.index()) {
    case 0:
      return "text";
    case 1:
      return "number";
    case 2:
      return "real";
    case 3:
      return "bool";
    default:
      return "date";
  }
}

/// Every value of \p f as the changes show it, by name: the columns, the label and the
/// custom properties (when read), the error.
std::vector<std::pair<std::string, std::string>> ValueTexts(const StoredFile& f) {
  std::vector<std::pair<std::string, std::string>> out;
  // A file that was not read gives only its error; NULL values are left out, so a value that
  // appears or goes shows as a change from or to nothing.
  if (f.info) {
    for (const ValueColumn& c : kValueColumns) {
      const SqlValue v = ValueParameter(c, *f.info);
      if (const auto* t = std::get_if<std::string>(&v)) out.emplace_back(c.header, *t);
      if (const auto* n = std::get_if<std::int64_t>(&v)) out.emplace_back(c.header, std::to_string(*n));
    }
    if (f.customRead) {
      // The label is listed only with custom properties, so it is compared only when both reads
      // asked for them.
      if (f.info->label) out.emplace_back("label", std::string(LabelText(*f.info)));
      for (const workbook::CustomProperty& p : f.info->custom) {
        std::string text;
        AppendCustomText(text, p.value);
        out.emplace_back("custom:" + p.name, text);
      }
    }
  }
  if (!f.error.empty()) out.emplace_back("Error", f.error);
  return out;
}

std::string HostName() {
  char name[256] = {};
  // The buffer is zeroed and one byte held back, so the name ends in a NUL even when gethostname
  // truncates it; an error gives an empty host.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

std::unique_ptr<Store> Store::Open(const std::string& target, bool create, int waitSeconds,
                                   std::string& error, bool& busy) {
  busy = false;
  // Messages use the masked form of the target, never the target itself.
  const std::string shown = MaskedTarget(target);
  std::string why;
  // A PostgreSQL URL goes to the server connection, anything else is an SQLite path, whose wait is
  // given in milliseconds.
  std::unique_ptr<SqlConnection> connection = IsPostgresUrl(target)
                                                  ? OpenPostgres(target, waitSeconds, why)
                                                  : OpenSqlite(target, create, waitSeconds * 1000, why);
  if (!connection) {
    error = "cannot open the store " + shown + ": " + why;
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store(std::move(connection), target, shown, waitSeconds));
  // A schema check that failed on another writer's lock gets its own message, naming the wait that
  // was spent.
  if (!store->CheckSchema(why, busy)) {
    error = busy ? "the store " + shown + " is held by another writer; gave up after " +
                       std::to_string(waitSeconds) + " s (--db-wait)"
                 : "the store " + shown + ": " + why;
    return nullptr;
  }
  return store;
}

Store::Store(std::unique_ptr<SqlConnection> connection, std::string target, std::string shown,
             int waitSeconds)
    : connection_(std::move(connection)),
      target_(std::move(target)),
      shown_(std::move(shown)),
      waitSeconds_(waitSeconds) {}

// Setting ending_ under the queue lock and waking the writer lets WriterLoop write what is still
// queued and return; joining keeps the thread from outliving the connection it uses.
Store::~Store() {
  {
    std::lock_guard lock(queueMutex_);
    ending_ = true;
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// Turns a timestamp column into whole seconds since the epoch in the dialect's SQL; SQLite's
// unixepoch reads the ISO text stored there.
std::string Store::Epoch(const char* column) const {
  return connection_->dialect() == SqlDialect::Sqlite
             ? std::string("unixepoch(") + column + ")"
             : std::string("CAST(EXTRACT(EPOCH FROM ") + column + ") AS BIGINT)";
}

// Makes the schema in a store that has none, or checks the version of one that has it, inside one
// write transaction; busy tells the caller that a failure came from another writer's lock.
bool Store::CheckSchema(std::string& error, bool& busy) {
  SqlConnection& db = *connection_;
  const bool sqlite = db.dialect() == SqlDialect::Sqlite;
  std::int64_t ours = 0, others = 0;
  if (sqlite) {
    // Whether the file is ours is asked before anything is written to it.
    if (!db.Run(
            "SELECT name = 'tessarine_store' FROM sqlite_master WHERE type = 'table'", {},
            [&](const SqlRow& r) {
              (r.Int(0) != 0 ? ours : others) += 1;
              return true;
            },
            error))
      return false;
    // A file with no tables is taken as a new store; a database with tables but none named
    // tessarine_store is refused before the journal mode is changed.
    if (ours == 0 && others > 0) {
      error = "an SQLite database of another program (it has no tessarine_store table); left as it was";
      return false;
    }
    // Readers do not wait for the writer, nor the writer for readers; commits are made
    // durable at checkpoints.
    if (!db.Run("PRAGMA journal_mode = WAL", error) || !db.Run("PRAGMA synchronous = NORMAL", error)) {
      busy = db.lastFailureWasBusy();
      return false;
    }
  }
  if (!db.Begin(error)) {
    busy = db.lastFailureWasBusy();
    return false;
  }
  // Reads the busy flag before the ROLLBACK, whose own result would overwrite it.
  const auto fail = [&] {
    busy = db.lastFailureWasBusy();
    std::string ignored;
    db.Run("ROLLBACK", ignored);
    return false;
  };
  if (sqlite) {
    // Asked again under the write lock: another run may have made the schema meanwhile.
    ours = 0;
    if (!db.Value("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tessarine_store'", {},
                  ours, error))
      return fail();
  } else {
    // PostgreSQL has no file lock to take, so a transaction-scoped advisory lock on a fixed key
    // serialises runs that would create the schema at once; it is released at COMMIT or ROLLBACK.
    if (!db.Run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey}, error)) return fail();
    ours = 0;
    if (!db.Value("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"
                  " AND table_name = 'tessarine_store'",
                  {}, ours, error))
      return fail();
  }
  if (ours == 0) {
    for (const char* statement : kSchema) {
      // {ID} becomes an auto-numbered key in each dialect: INTEGER PRIMARY KEY in SQLite,
      // BIGSERIAL in PostgreSQL.
      std::string sql = Replaced(statement, "{ID}", sqlite ? "INTEGER" : "BIGSERIAL");
      sql = Replaced(sql, "{REAL}", sqlite ? "REAL" : "DOUBLE PRECISION");
      // One b-tree keyed by path in SQLite, not a table and an index beside it.
      sql = Replaced(sql, "{WITHOUT_ROWID}", sqlite ? " WITHOUT ROWID" : "");
      if (!db.Run(sql, error)) return fail();
    }
    if (!db.Run("INSERT INTO tessarine_store (name, value) VALUES ('schema_version', $1)",
                {std::to_string(kStoreSchemaVersion)}, error))
      return fail();
  } else {
    std::string version;
    if (!db.Value("SELECT value FROM tessarine_store WHERE name = 'schema_version'", {}, version, error))
      return fail();
    // A missing version row leaves version empty, strtol gives 0, and the store is refused below
    // as unknown.
    const long v = std::strtol(version.c_str(), nullptr, 10);
    if (v > kStoreSchemaVersion) {
      error = "made by a later release (schema " + version + "; this program knows " +
              std::to_string(kStoreSchemaVersion) + "); left as it was";
      return fail();
    }
    if (v < 1) {
      error = "its schema version '" + version + "' is not one this program knows; left as it was";
      return fail();
    }
    // Version 1 is the first; a later schema migrates older stores here, in this transaction.
  }
  if (!db.Run("COMMIT", error)) return fail();
  return true;
}

// Inserts the run's row and reads its id into runId_, then loads a stamp of every file not marked
// removed, and only then starts the writer thread, which uses runId_ in every batch.
bool Store::BeginRun(const RunDescription& run, std::string& error, bool& busy) {
  SqlConnection& db = *connection_;
  busy = false;
  std::string arguments;
  // Arguments are joined with single spaces for showing, not for splitting again.
  for (const std::string& a : run.arguments) arguments += (arguments.empty() ? "" : " ") + a;
  if (!db.Value("INSERT INTO runs (started, state, arguments, host, shard_index, shard_count)"
                " VALUES ($1, 'running', $2, $3, $4, $5) RETURNING id",
                {NowText(), arguments, HostName(), std::int64_t{run.shardIndex}, std::int64_t{run.shardCount}},
                runId_, error)) {
    busy = db.lastFailureWasBusy();
    return false;
  }
  // A stored file that failed with one of these kinds gets mayPass from the result of the IN test.
  const std::string unchangedKinds = "'unreadable', 'out-of-memory'";
  std::int64_t stored = 0;
  if (!db.Value("SELECT count(*) FROM files WHERE removed_by IS NULL", {}, stored, error)) return false;
  stamps_.reserve(static_cast<std::size_t>(stored));
  if (!db.Run(
          "SELECT path, size, mtime_ns, custom_read, error_kind IN (" + unchangedKinds +
              ") FROM files WHERE removed_by IS NULL",
          {},
          [&](const SqlRow& r) {
            Stamp& s = stamps_[r.Text(0)];
            s.size = r.Int(1);
            s.mtimeNs = r.Int(2);
            s.customRead = r.Int(3) != 0;
            // The IN test comes back as 1 or 0 from SQLite and as a boolean from PostgreSQL, so
            // both a nonzero number and the text "t" count as true.
            s.mayPass = !r.IsNull(4) && (r.Int(4) != 0 || r.Text(4) == "t");
            return true;
          },
          error))
    return false;
  // Started last, so a BeginRun that fails leaves no thread to join.
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

bool Store::Unchanged(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                      bool wantCustom) const {
  return Unchanged(Find(path), size, mtimeNs, wantCustom);
}

// Columns 0 to 6 are path, size, mtime_ns, format, error, error_kind and custom_read; the 17 value
// columns follow from 7, then label_id at 24 and label_name at 25; dates come back as epoch
// seconds.
std::string Store::SelectFile() const {
  std::string sql = "SELECT path, size, mtime_ns, format, error, error_kind, custom_read";
  for (const ValueColumn& c : kValueColumns)
    sql += std::string(", ") + (c.kind == Kind::Date ? Epoch(c.column) : c.column);
  sql += ", label_id, label_name FROM files";
  return sql;
}

namespace {

/// The stored file of a row of SelectFile.
void FileFromRow(const SqlRow& r, StoredFile& f) {
  f.path = r.Text(0);
  f.size = r.Int(1);
  f.mtimeNs = r.Int(2);
  f.error = r.IsNull(4) ? std::string() : r.Text(4);
  f.errorKind = ErrorKindByName(r.IsNull(5) ? std::string() : r.Text(5));
  f.customRead = r.Int(6) != 0;
  f.info.reset();
  // A file whose read failed keeps info empty, so callers tell a failed file by info alone.
  if (!f.error.empty()) return;
  workbook::WorkbookInfo& info = f.info.emplace();
  // The format is interned so that its view stays valid once the row's text is gone.
  info.format = r.IsNull(3) ? std::string_view() : InternedFormat(r.Text(3));
  int column = 7;
  for (const ValueColumn& c : kValueColumns) {
    const int at = column++;
    if (r.IsNull(at)) continue;
    if (!c.property) {
      info.worksheetCount = r.Int(at);
      continue;
    }
    workbook::PropertyValue& v = info.get(*c.property);
    if (c.kind == Kind::Text)
      v = r.Text(at);
    else if (c.kind == Kind::Date)
      v = workbook::UtcDateTime{r.Int(at)};
    else
      v = r.Int(at);
  }
  // A label exists when either of its columns is set; the missing one becomes an empty text.
  if (!r.IsNull(column) || !r.IsNull(column + 1))
    info.label = workbook::SensitivityLabel{r.IsNull(column) ? "" : r.Text(column),
                                            r.IsNull(column + 1) ? "" : r.Text(column + 1)};
}

}  // namespace

// Reads one stored file on db, which is either the writer's connection inside its transaction or
// the reader connection; "not stored" is the exact error for a path with no row, and WriteBatch
// tests for that text.
bool Store::LoadOn(SqlConnection& db, const std::string& path, bool withCustom, StoredFile& out,
                   std::string& error) {
  bool found = false;
  if (!db.Run(
          SelectFile() + " WHERE path = $1", {path},
          [&](const SqlRow& r) {
            FileFromRow(r, out);
            found = true;
            return false;
          },
          error))
    return false;
  if (!found) {
    error = "not stored";
    return false;
  }
  // Custom properties are read only when asked for, when the stored read included them, and when
  // the file was read at all.
  if (!withCustom || !out.customRead || !out.info) return true;
  return db.Run(
      "SELECT name, type, text_value, number_value, real_value, " + Epoch("date_value") +
          " FROM custom_properties WHERE path = $1 ORDER BY position",
      {path},
      [&](const SqlRow& r) {
        workbook::CustomProperty p{r.Text(0), std::string()};
        const std::string type = r.Text(1);
        if (type == "number")
          p.value = r.Int(3);
        else if (type == "real")
          p.value = r.IsNull(4) ? std::nan("") : r.Real(4);
        else if (type == "bool")
          p.value = r.Int(3) != 0;
        else if (type == "date")
          p.value = workbook::UtcDateTime{r.Int(5)};
        else
          p.value = r.Text(2);
        out.info->custom.push_back(std::move(p));
        return true;
      },
      error);
}

bool Store::Load(const std::string& path, bool withCustom, StoredFile& out, std::string& error) {
  std::lock_guard lock(readerMutex_);
  // The reader connection is opened on first use, never with create, under readerMutex_, so loads
  // do not go through the writer's connection.
  if (!reader_) {
    std::string why;
    reader_ = IsPostgresUrl(target_) ? OpenPostgres(target_, waitSeconds_, why)
                                     : OpenSqlite(target_, false, waitSeconds_ * 1000, why);
    if (!reader_) {
      error = why;
      return false;
    }
  }
  return LoadOn(*reader_, path, withCustom, out, error);
}

// Runs on the caller's thread and touches only pending_ and stamps_; existed and hadCustom are
// kept index by index with read, and a full batch is handed to the writer at once.
void Store::Add(StoredFile file) {
  if (pending_.read.empty()) pending_.read.reserve(kBatchFiles);
  const auto found = stamps_.find(file.path);
  const bool existed = found != stamps_.end();
  // Marking the stamp seen keeps the file out of EndRun's removals.
  if (existed) found->second.seen = true;
  pending_.existed.push_back(existed);
  // A file whose stored row had custom properties has them deleted before the new ones are
  // inserted.
  pending_.hadCustom.push_back(existed && found->second.customRead);
  pending_.read.push_back(std::move(file));
  if (pending_.read.size() >= kBatchFiles) Flush();
}

void Store::AddUnchanged(const std::string& path) {
  // Its row stays as it is: the run's count of unchanged files says it was seen, and not
  // being marked removed by a run that looked at its folder.
  if (const auto found = stamps_.find(path); found != stamps_.end()) found->second.seen = true;
}

void Store::Flush() {
  if (pending_.read.empty()) return;
  std::unique_lock lock(queueMutex_);
  // Blocks while two batches are queued, so at most two queued, one being written and the pending
  // one are held; after a failure the wait ends and the batch is dropped.
  queueChanged_.wait(lock, [&] { return queue_.size() < kQueuedBatches || failed_.load(); });
  if (!failed_.load()) queue_.push_back(std::move(pending_));
  // pending_ is reset in both cases, so Add starts a fresh batch.
  pending_ = Batch{};
  lock.unlock();
  queueChanged_.notify_all();
}

// Keeps only the first reason; the notify wakes a Flush blocked on a full queue so it can drop its
// batch.
void Store::Fail(const std::string& why) {
  {
    std::lock_guard lock(errorMutex_);
    if (error_.empty()) error_ = why;
  }
  failed_ = true;
  queueChanged_.notify_all();
}

std::string Store::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void Store::WriterLoop() {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    // Wakes when a batch is queued or ending_ is set; with ending_ set the loop still empties the
    // queue before it returns.
    queueChanged_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    // The lock is released while writing so Flush can queue the next batch meanwhile.
    lock.unlock();
    queueChanged_.notify_all();
    std::string why;
    // After a failure, later batches are taken off the queue without being written.
    if (!failed_.load() && !WriteBatch(batch, why)) {
      Fail("cannot write to the store " + shown_ + ": " + why +
           " (every batch written before is kept; the next run reads only what is missing)");
    }
    lock.lock();
    writing_ = false;
    queueChanged_.notify_all();
  }
}

// Writes one batch in one transaction on the main connection: the changes against the stored
// values, the file rows, the custom properties, then the change rows; any failure rolls all of it
// back.
bool Store::WriteBatch(Batch& batch, std::string& error) {
  SqlConnection& db = *connection_;
  // A file named twice in a batch is written once, as it was last read.
  {
    // Maps each path to its last index; when the sizes differ, some path came more than once, and
    // only the last of each is kept, with the parallel flags kept in step: for paths a, b, a the
    // kept batch is b, a.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < batch.read.size(); ++i) last[batch.read[i].path] = i;
    if (last.size() != batch.read.size()) {
      Batch kept;
      for (std::size_t i = 0; i < batch.read.size(); ++i) {
        if (last[batch.read[i].path] != i) continue;
        kept.existed.push_back(batch.existed[i]);
        kept.hadCustom.push_back(batch.hadCustom[i]);
        kept.read.push_back(std::move(batch.read[i]));
      }
      batch = std::move(kept);
    }
  }
  if (!db.Begin(error)) return false;
  const auto fail = [&] {
    std::string ignored;
    db.Run("ROLLBACK", ignored);
    return false;
  };
  const SqlValue run = runId_;
  std::vector<SqlValue> params;

  // What changed in the files read again: their stored values against the new ones.
  std::vector<StoredChange> changes;
  for (std::size_t i = 0; i < batch.read.size(); ++i) {
    if (!batch.existed[i]) continue;
    StoredFile old;
    std::string why;
    // Reads the stored row inside this transaction; a row that is gone is treated as new and gives
    // no changes.
    if (!LoadOn(db, batch.read[i].path, true, old, why)) {
      if (why == "not stored") continue;
      error = why;
      return fail();
    }
    StoredFile& now = batch.read[i];
    // Custom properties are compared when both reads asked for them.
    const bool nowCustom = now.customRead;
    // For the comparison both sides claim custom properties only when both reads had them; now's
    // flag is restored right after, since it decides what is stored.
    old.customRead = now.customRead = old.customRead && now.customRead;
    const auto before = ValueTexts(old), after = ValueTexts(now);
    now.customRead = nowCustom;
    std::vector<std::string> names;
    for (const auto& [name, text] : before) names.push_back(name);
    for (const auto& [name, text] : after)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    const auto find = [](const auto& values, const std::string& name) -> std::optional<std::string> {
      for (const auto& [n, t] : values)
        if (n == name) return t;
      return std::nullopt;
    };
    // Names follow the order of the old values, then any new names; a name present on one side
    // only is a change from or to NULL.
    for (const std::string& name : names) {
      auto o = find(before, name), n = find(after, name);
      if (o != n) changes.push_back({runId_, "changed", now.path, name, std::move(o), std::move(n)});
    }
  }

  // The files read: inserted, or their rows replaced (keyed by path).
  static const std::string kUpsertHead = [] {
    std::string sql = "INSERT INTO files (path, size, mtime_ns, format, error, error_kind, custom_read";
    for (const ValueColumn& c : kValueColumns) sql += std::string(", ") + c.column;
    sql += ", label_id, label_name, read_by, added_by) VALUES ";
    return sql;
  }();
  // A conflicting path is updated in place; added_by keeps the run that first added the file
  // unless the row was marked removed, in which case this run adds it again and removed_by is
  // cleared.
  static const std::string kUpsertTail = [] {
    std::string sql =
        " ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime_ns = excluded.mtime_ns,"
        " format = excluded.format, error = excluded.error, error_kind = excluded.error_kind,"
        " custom_read = excluded.custom_read";
    for (const ValueColumn& c : kValueColumns)
      sql += std::string(", ") + c.column + " = excluded." + c.column;
    sql +=
        ", label_id = excluded.label_id, label_name = excluded.label_name, read_by = excluded.read_by,"
        " added_by = CASE WHEN files.removed_by IS NULL THEN files.added_by ELSE excluded.added_by END,"
        " removed_by = NULL";
    return sql;
  }();
  // Per file row: 7 leading columns, 17 value columns, label id and name, read_by and added_by, 28
  // in all; the second row of a statement starts at $29, and 200 rows make 5600 parameters.
  constexpr std::size_t kFileParams = 7 + std::size(kValueColumns) + 4;
  for (std::size_t first = 0; first < batch.read.size(); first += kRowsPerStatement) {
    const std::size_t count = std::min(kRowsPerStatement, batch.read.size() - first);
    std::string sql = kUpsertHead;
    params.clear();
    for (std::size_t i = first; i < first + count; ++i) {
      sql += i == first ? "(" : ", (";
      for (std::size_t k = 0; k < kFileParams; ++k)
        sql += (k == 0 ? "$" : ", $") + std::to_string(params.size() + k + 1);
      sql += ')';
      const StoredFile& f = batch.read[i];
      params.emplace_back(f.path);
      // A negative size is stored as -1.
      params.emplace_back(f.size < 0 ? std::int64_t{-1} : f.size);
      params.emplace_back(f.mtimeNs);
      params.emplace_back(f.info ? SqlValue(std::string(f.info->format)) : SqlValue());
      params.emplace_back(f.error.empty() ? SqlValue() : SqlValue(f.error));
      params.emplace_back(f.error.empty() ? SqlValue() : SqlValue(std::string(ErrorKindName(f.errorKind))));
      params.emplace_back(std::int64_t{f.customRead ? 1 : 0});
      for (const ValueColumn& c : kValueColumns)
        params.push_back(f.info ? ValueParameter(c, *f.info) : SqlValue());
      const bool label = f.info && f.info->label;
      params.push_back(label ? SqlValue(f.info->label->id) : SqlValue());
      params.push_back(label ? SqlValue(f.info->label->name) : SqlValue());
      params.push_back(run);
      params.push_back(run);
    }
    if (!db.Run(sql + kUpsertTail, params, error)) return fail();
  }

  // Custom properties: those stored before go, those read now come.
  std::vector<const std::string*> stale;
  // Old custom rows are deleted for the files that had them, up to 200 paths per statement.
  for (std::size_t i = 0; i < batch.read.size(); ++i)
    if (batch.hadCustom[i]) stale.push_back(&batch.read[i].path);
  for (std::size_t first = 0; first < stale.size(); first += kRowsPerStatement) {
    const std::size_t count = std::min(kRowsPerStatement, stale.size() - first);
    std::string sql = "DELETE FROM custom_properties WHERE path IN (";
    params.clear();
    for (std::size_t i = 0; i < count; ++i) {
      sql += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
      params.emplace_back(*stale[first + i]);
    }
    if (!db.Run(sql + ")", params, error)) return fail();
  }
  {
    std::string sql;
    std::size_t rows = 0;
    params.clear();
    // Sends the rows gathered so far and resets, so each INSERT holds at most 200 rows of 8
    // parameters.
    const auto send = [&] {
      if (rows == 0) return true;
      const bool ok = db.Run(
          "INSERT INTO custom_properties (path, position, name, type, text_value, number_value,"
          " real_value, date_value) VALUES " +
              sql,
          params, error);
      sql.clear();
      params.clear();
      rows = 0;
      return ok;
    };
    for (const StoredFile& f : batch.read) {
      if (!f.customRead || !f.info) continue;
      // Positions number each file's properties from 0 in their order, which LoadOn's ORDER BY
      // position restores.
      std::int64_t position = 0;
      for (const workbook::CustomProperty& p : f.info->custom) {
        const std::size_t at = params.size();
        sql += rows == 0 ? "(" : ", (";
        for (std::size_t k = 0; k < 8; ++k) sql += (k == 0 ? "$" : ", $") + std::to_string(at + k + 1);
        sql += ')';
        params.emplace_back(f.path);
        params.emplace_back(position++);
        params.emplace_back(p.name);
        params.emplace_back(std::string(CustomType(p.value)));
        SqlValue text, number, real, date;
        if (const auto* t = std::get_if<std::string>(&p.value)) text = *t;
        if (const auto* n = std::get_if<std::int64_t>(&p.value)) number = *n;
        // A bool goes into number_value as 1 or 0; its type name tells it apart from a number when
        // loaded.
        if (const auto* b = std::get_if<bool>(&p.value)) number = std::int64_t{*b ? 1 : 0};
        // A real that is not finite has no number in SQL: it is kept as its text.
        if (const auto* r = std::get_if<double>(&p.value)) {
          if (std::isfinite(*r))
            real = *r;
          else
            AppendCustomText(std::get<std::string>(text = std::string()), p.value);
        }
        if (const auto* d = std::get_if<workbook::UtcDateTime>(&p.value)) date = IsoText(*d);
        params.push_back(std::move(text));
        params.push_back(std::move(number));
        params.push_back(std::move(real));
        params.push_back(std::move(date));
        if (++rows == kRowsPerStatement && !send()) return fail();
      }
    }
    // Sends the last partial chunk; send does nothing when no rows are left.
    if (!send()) return fail();
  }

  // Change rows go in last, one statement each, in the same transaction, so they commit only
  // together with the rows they describe.
  for (const StoredChange& c : changes) {
    if (!db.Run("INSERT INTO changes (run, path, change, property, old_value, new_value) VALUES ($1, $2, $3, "
                "$4, $5, $6)",
                {run, c.path, c.change, c.property, c.oldValue ? SqlValue(*c.oldValue) : SqlValue(),
                 c.newValue ? SqlValue(*c.newValue) : SqlValue()},
                error))
      return fail();
  }
  if (!db.Run("COMMIT", error)) return fail();
  return true;
}

// Flushes the last batch, stops and joins the writer, then in one transaction on the same
// connection marks removed files and closes the run's row with its counts.
bool Store::EndRun(const Scope* scope, bool completed, RunCounts& counts, std::string& error) {
  Flush();
  {
    std::unique_lock lock(queueMutex_);
    ending_ = true;
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
  SqlConnection& db = *connection_;
  const SqlValue run = runId_;
  std::string why;
  // A batch that failed to write ends the run here: batches committed before stay, and the run's
  // row is marked failed, with that update's own result ignored.
  if (failed_.load()) {
    error = this->error();
    // The run's row says it failed, when the store still answers.
    db.Run("UPDATE runs SET ended = $1, state = 'failed' WHERE id = $2", {NowText(), run}, why);
    return false;
  }
  std::vector<std::string> removed;
  // Removals are decided only for a completed run with a scope: an unseen file is removed when it
  // is one of the scope's files, or its path begins with one of its folders and nameMatches holds
  // for its last component.
  if (scope != nullptr && completed) {
    for (const auto& [path, stamp] : stamps_) {
      if (stamp.seen) continue;
      bool inScope = std::find(scope->files.begin(), scope->files.end(), path) != scope->files.end();
      for (const std::string& folder : scope->folders) {
        if (inScope) break;
        inScope = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                  scope->nameMatches(path.substr(path.rfind('/') + 1));
      }
      if (inScope) removed.push_back(path);
    }
    // Sorted so the removals and their change rows are written in path order.
    std::sort(removed.begin(), removed.end());
  }
  counts.removed = static_cast<std::int64_t>(removed.size());
  if (!db.Begin(why)) {
    error = "cannot write to the store " + shown_ + ": " + why;
    return false;
  }
  const auto fail = [&] {
    error = "cannot write to the store " + shown_ + ": " + why;
    std::string ignored;
    db.Run("ROLLBACK", ignored);
    return false;
  };
  for (const std::string& path : removed) {
    // The removed_by IS NULL test keeps a row already marked removed by an earlier run from being
    // marked again.
    if (!db.Run("UPDATE files SET removed_by = $1 WHERE path = $2 AND removed_by IS NULL", {run, path},
                why) ||
        !db.Run("INSERT INTO changes (run, path, change) VALUES ($1, $2, 'removed')", {run, path}, why))
      return fail();
  }
  // The state is "ended" for a completed run and "stopped" otherwise.
  if (!db.Run(
          "UPDATE runs SET ended = $1, state = $2, files_seen = $3, files_read = $4, files_unchanged = $5,"
          " files_failed = $6, files_removed = $7 WHERE id = $8",
          {NowText(), std::string(completed ? "ended" : "stopped"), counts.seen, counts.read,
           counts.unchanged, counts.failed, counts.removed, run},
          why) ||
      !db.Run("COMMIT", why))
    return fail();
  return true;
}

bool Store::ForEachFile(bool withCustom, const std::function<bool(StoredFile&)>& each, std::string& error) {
  // PostgreSQL's "C" collation orders by bytes, as SQLite's default does, so both dialects list
  // files in the same order.
  const std::string order =
      connection_->dialect() == SqlDialect::Postgres ? " ORDER BY path COLLATE \"C\"" : " ORDER BY path";
  StoredFile f;
  std::string why;
  bool ok = true;
  const bool ran = connection_->Run(
      SelectFile() + " WHERE removed_by IS NULL" + order, {},
      [&](const SqlRow& r) {
        FileFromRow(r, f);
        // Custom properties are fetched through Load on the reader connection while this query is
        // still handing over rows on the main one.
        if (withCustom && f.customRead && f.info) {
          StoredFile full;
          if (!Load(f.path, true, full, why)) {
            ok = false;
            return false;
          }
          f.info = std::move(full.info);
        }
        return each(f);
      },
      error);
  // A failure inside the callback is reported with its own reason rather than Run's.
  if (!ok) error = why;
  return ran && ok;
}

bool Store::ForEachChange(std::optional<std::int64_t> run,
                          const std::function<bool(const StoredChange&)>& each, std::int64_t& shownRun,
                          std::string& error) {
  SqlConnection& db = *connection_;
  // With no run given, the latest run that ended is shown; a run given by id must exist, ended or
  // not.
  if (!run) {
    if (!db.Run(
            "SELECT max(id) FROM runs WHERE ended IS NOT NULL", {},
            [&](const SqlRow& r) {
              if (!r.IsNull(0)) run = r.Int(0);
              return false;
            },
            error))
      return false;
    if (!run) {
      error = "the store " + shown_ + " holds no run that ended";
      return false;
    }
  } else {
    bool known = false;
    if (!db.Run(
            "SELECT id FROM runs WHERE id = $1", {*run},
            [&](const SqlRow&) {
              known = true;
              return false;
            },
            error))
      return false;
    if (!known) {
      error = "the store " + shown_ + " holds no run " + std::to_string(*run);
      return false;
    }
  }
  shownRun = *run;
  const std::string order = db.dialect() == SqlDialect::Postgres ? " COLLATE \"C\"" : "";
  // Files the run added (first stored, or back after being removed), then what it recorded.
  StoredChange c;
  c.run = *run;
  c.change = "added";
  // Added files come from added_by in the files table, not from the changes table, so a file added
  // again after removal is listed too.
  if (!db.Run(
          "SELECT path FROM files WHERE added_by = $1 ORDER BY path" + order, {*run},
          [&](const SqlRow& r) {
            c.path = r.Text(0);
            return each(c);
          },
          error))
    return false;
  // Recorded changes are ordered by path, then change kind, then property.
  return db.Run(
      "SELECT change, path, property, old_value, new_value FROM changes WHERE run = $1"
      " ORDER BY path" +
          order + ", change, property" + order,
      {*run},
      [&](const SqlRow& r) {
        StoredChange x;
        x.run = *run;
        x.change = r.Text(0);
        x.path = r.Text(1);
        x.property = r.IsNull(2) ? "" : r.Text(2);
        if (!r.IsNull(3)) x.oldValue = r.Text(3);
        if (!r.IsNull(4)) x.newValue = r.Text(4);
        return each(x);
      },
      error);
}

}  // namespace tess::cli
