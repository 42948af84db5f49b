/*
 * Implements the SQLite connection behind the store. OpenSqlite checks the path, opens the file
 * and probes it, then returns a SqliteConnection. Each Run looks up or prepares a statement in a
 * cache keyed by the statement's text, binds the parameters by position and steps the statement.
 * Each row goes to the callback through a SqliteRow, which reads the statement's current row.
 * After every Run the statement is reset and its bindings cleared so the cached statement can run
 * again, and whether the failure was a lock conflict is kept for lastFailureWasBusy.
 */
#include "cli/sqlite_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <unordered_map>

namespace tess::cli {
namespace {

/// A result row of a stepped statement.
class SqliteRow final : public SqlRow {
 public:
  // Holds no row of its own: each getter reads the statement's current row, so it is valid only
  // between a step that returned SQLITE_ROW and the next step or reset.
  explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}
  bool IsNull(int c) const override { return sqlite3_column_type(statement_, c) == SQLITE_NULL; }
  std::int64_t Int(int c) const override { return sqlite3_column_int64(statement_, c); }
  double Real(int c) const override { return sqlite3_column_double(statement_, c); }
  std::string Text(int c) const override {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, c));
    // A NULL column gives an empty string; the byte count is taken after the text call, so a text
    // holding NUL bytes keeps its full length.
    return text == nullptr ? std::string()
                           : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, c)));
  }

 private:
  sqlite3_stmt* statement_;
};

/// \p sql with SQLite's parameters: "$1, $2, ..." each once and in order become plain "?"
/// (SQLite looks numbered ones up in a list, which costs the square of their number in a
/// statement of many rows); otherwise "$N" becomes "?N".
std::string SqliteParameters(const std::string& sql) {
  std::string plain, numbered = sql;
  plain.reserve(sql.size());
  long next = 1;
  bool inOrder = true;
  for (std::size_t i = 0; i < sql.size();) {
    if (sql[i] == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
      numbered[i] = '?';
      std::size_t end = i + 1;
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      // For "VALUES ($1, $2), ($3, $4)" every number matches the counter, and the result is
      // "VALUES (?, ?), (?, ?)"; for "$2 ... $1" the first number fails the check, and the
      // numbered copy "?2 ... ?1" is returned.
      inOrder = inOrder && std::strtol(sql.c_str() + i + 1, nullptr, 10) == next++;
      plain += '?';
      i = end;
      continue;
    }
    plain += sql[i++];
  }
  return inOrder ? plain : numbered;
}

class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  using SqlConnection::Run;
  SqlDialect dialect() const override { return SqlDialect::Sqlite; }

  bool Run(const std::string& sql, const std::vector<SqlValue>& params, const SqlRowFn& each,
           std::string& error) override {
    // Reuses the cached statement for the same text; when preparing fails, Prepared has already
    // set error and the busy flag.
    sqlite3_stmt* statement = Prepared(sql, error);
    if (statement == nullptr) return false;
    // Parameter i binds to position i + 1; with SQLITE_STATIC SQLite keeps pointers into the
    // strings of params rather than copies, which holds because the bindings are cleared before
    // Run returns.
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const SqlValue& v = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(statement, at, *n);
      else if (const auto* r = std::get_if<double>(&v))
        sqlite3_bind_double(statement, at, *r);
      else if (const auto* t = std::get_if<std::string>(&v))
        sqlite3_bind_text64(statement, at, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
      else
        sqlite3_bind_null(statement, at);
    }
    const SqliteRow row(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      // A callback that returns false stops the statement early, and this counts as success, which
      // is how Value reads just one row.
      if (each && !each(row)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    // Set on every Run, so lastFailureWasBusy reports only the latest statement.
    busy_ = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    // Reset and cleared on every path so the cached statement can be bound and stepped again by
    // the next Run.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE;
  }

  // BEGIN IMMEDIATE takes the write lock now, so a conflict shows up here as busy, after waiting
  // up to the busy timeout, rather than at the first write.
  bool Begin(std::string& error) override { return Run("BEGIN IMMEDIATE", {}, {}, error); }
  bool lastFailureWasBusy() const override { return busy_; }

 private:
  // The statement of \p sql, prepared once: "$N" becomes SQLite's "?N".
  sqlite3_stmt* Prepared(const std::string& sql, std::string& error) {
    // The cache is keyed by the text as given, before the $N rewriting, so a lookup needs no
    // conversion.
    if (const auto found = statements_.find(sql); found != statements_.end()) return found->second;
    std::string text = SqliteParameters(sql);
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
      busy_ = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
      error = sqlite3_errmsg(db_);
      sqlite3_finalize(statement);
      return nullptr;
    }
    // Statements made for one batch size only are not kept for ever.
    if (statements_.size() > 64) {
      for (auto& [s, st] : statements_) sqlite3_finalize(st);
      statements_.clear();
    }
    statements_.emplace(sql, statement);
    return statement;
  }

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, bool create, int waitMilliseconds,
                                          std::string& error) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A directory or any other path that is not a regular file is refused before SQLite sees it.
  if (exists && !S_ISREG(st.st_mode)) {
    error = "not a file";
    return nullptr;
  }
  if (!exists && !create) {
    error = "no such file";
    return nullptr;
  }
  // An existing file is opened without the right to create, so that a wrong path creates
  // nothing; whether it is a database is asked before anything is written.
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX drops SQLite's locking of the connection, so a connection must be used by
  // one thread at a time.
  const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, waitMilliseconds);
  // Primary result codes only, so the SQLITE_BUSY and SQLITE_LOCKED tests in Run and Prepared also
  // catch their extended forms.
  sqlite3_extended_result_codes(db, 0);
  auto connection = std::make_unique<SqliteConnection>(db);
  std::string why;
  // Reading the schema table makes SQLite read the file header, which is when a file that is not a
  // database fails; on failure the connection's destructor closes the handle.
  if (!connection->Run("SELECT count(*) FROM sqlite_master", why)) {
    error = why == "file is not a database" ? "not an SQLite database" : why;
    return nullptr;
  }
  return connection;
}

}  // namespace tess::cli
