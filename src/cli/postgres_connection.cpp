/*
 * Opens and queries a PostgreSQL store through libpq, which is loaded at run time with dlopen on
 * the first open instead of being linked. LoadLibpq fills one table of function pointers once per
 * process, and every other call goes through Pq(), so the load must have succeeded first;
 * OpenPostgres makes sure of that before it connects. OpenPostgres connects with the URL, silences
 * notices and sets UTC and UTF-8 for the session. PostgresConnection then sends each statement
 * with text parameters and streams its rows, one at a time, to a callback as PostgresRow views.
 * Every message it returns has the URL's password masked.
 */
#include "cli/postgres_connection.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "cli/records.h"

namespace tess::cli {
namespace {

// libpq is loaded when a PostgreSQL store is first opened, not when the program starts: with
// Kerberos, LDAP and TLS behind it, linking it would double the start-up of every run, most of
// which never use it.
// The functions called, each once here: declared in the table and looked up by name.
#define TESS_LIBPQ_FUNCTIONS(X)                                                                  \
  X(PQclear) X(PQconnectdbParams) X(PQerrorMessage) X(PQfinish) X(PQgetResult) X(PQgetisnull)   \
  X(PQgetlength) X(PQgetvalue) X(PQresultErrorMessage) X(PQresultStatus) X(PQsendQueryParams)  \
  X(PQsetNoticeProcessor) X(PQsetSingleRowMode) X(PQstatus)

// One pointer per listed function, each typed by decltype of libpq's own declaration, so a call
// through the table is type-checked the way a direct call would be.
struct Libpq {
#define TESS_LIBPQ_SLOT(name) decltype(&::name) name;
  TESS_LIBPQ_FUNCTIONS(TESS_LIBPQ_SLOT)
#undef TESS_LIBPQ_SLOT
};

// Set only once every function has been found; it stays null after any failure, and that null is
// what LoadLibpq returns.
const Libpq* loadedLibpq = nullptr;

// The loaded library, or null with \p error set.
const Libpq* LoadLibpq(std::string& error) {
  // A function-local static runs the load once per process, even with several threads; later calls
  // reuse its result, so a failure is reported the same way each time and dlopen is never retried.
  static const std::string failure = [] {
    // RTLD_NOW resolves every symbol at once, so a broken library fails here and not in the middle
    // of a query; RTLD_LOCAL keeps its symbols away from other code.
    void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      return "PostgreSQL needs its client library, libpq.so.5 (Debian package libpq5): " +
             std::string(why != nullptr ? why : "not found");
    }
    static Libpq table;
    bool complete = true;
    // Casts dlsym's void* to the slot's own pointer type; a single missing name marks the whole
    // table incomplete, and loadedLibpq is then never set.
    const auto take = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
      if (slot == nullptr) complete = false;
    };
#define TESS_LIBPQ_TAKE(name) take(table.name, #name);
    TESS_LIBPQ_FUNCTIONS(TESS_LIBPQ_TAKE)
#undef TESS_LIBPQ_TAKE
    if (!complete) return std::string("the PostgreSQL client library libpq.so.5 lacks a function this program calls");
    loadedLibpq = &table;
    return std::string();
  }();
  // Empty on success, so a caller can test either the pointer or the text.
  error = failure;
  return loadedLibpq;
}

// Only called once LoadLibpq has succeeded.
const Libpq& Pq() { return *loadedLibpq; }

/// The password written in \p url, or "".
std::string PasswordIn(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?", start);
    const std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@', so a password that contains '@' stays whole; a ':' after it, such as a port's,
    // is ruled out by colon < at.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      const std::size_t colon = authority.find(':');
      if (colon != std::string::npos && colon < at) return authority.substr(colon + 1, at - colon - 1);
    }
  }
  // Otherwise a password=... parameter, read up to the next '&' or the end; only the first
  // occurrence counts.
  const std::size_t key = url.find("password=");
  if (key != std::string::npos) {
    const std::size_t start = key + 9;
    return url.substr(
        start, url.find('&', start) == std::string::npos ? std::string::npos : url.find('&', start) - start);
  }
  return {};
}

/// \p text with every occurrence of \p secret replaced by "***".
std::string Hidden(std::string text, const std::string& secret) {
  // An empty secret would match at every position, so nothing is hidden when there is no password.
  if (secret.empty()) return text;
  // The search resumes just past the three asterisks it has written, so they are never matched
  // again.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

// libpq's messages end in a newline; trailing newlines and spaces are dropped so they fit into
// one-line errors. Null gives "".
std::string Trimmed(const char* message) {
  std::string s = message == nullptr ? "" : message;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class PostgresRow final : public SqlRow {
 public:
  // In single-row mode each result holds exactly one row, so every getter reads row 0; values
  // arrive as text and are parsed with strtoll and strtod.
  explicit PostgresRow(const PGresult* result) : result_(result) {}
  bool IsNull(int c) const override { return Pq().PQgetisnull(result_, 0, c) != 0; }
  std::int64_t Int(int c) const override { return std::strtoll(Pq().PQgetvalue(result_, 0, c), nullptr, 10); }
  double Real(int c) const override { return std::strtod(Pq().PQgetvalue(result_, 0, c), nullptr); }
  std::string Text(int c) const override {
    // Uses the stored length rather than the terminating NUL, so the whole value is returned.
    return std::string(Pq().PQgetvalue(result_, 0, c), static_cast<std::size_t>(Pq().PQgetlength(result_, 0, c)));
  }

 private:
  const PGresult* result_;
};

class PostgresConnection final : public SqlConnection {
 public:
  PostgresConnection(PGconn* connection, std::string password)
      : connection_(connection), password_(std::move(password)) {}
  // The object owns the connection: destroying it ends the session.
  ~PostgresConnection() override { Pq().PQfinish(connection_); }

  using SqlConnection::Run;
  SqlDialect dialect() const override { return SqlDialect::Postgres; }

  // Parameters are sent as text, with their types left for the server to infer. A value of none of
  // the three kinds keeps a null pointer, which libpq sends as SQL NULL. The using declaration
  // above keeps the base class's other Run overloads visible.
  bool Run(const std::string& sql, const std::vector<SqlValue>& params, const SqlRowFn& each,
           std::string& error) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const SqlValue& v = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&v))
        texts[i] = std::to_string(*n);
      else if (const auto* r = std::get_if<double>(&v)) {
        char buf[40];
        // %.17g gives enough digits for the text to read back as the same double; for example, 0.1
        // is sent as 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *r);
        texts[i] = buf;
      } else if (const auto* t = std::get_if<std::string>(&v))
        texts[i] = TextWithoutNul(*t);  // what PostgreSQL accepts
      else
        continue;
      values[i] = texts[i].c_str();
    }
    // Sends without waiting for an answer; null lengths and formats mean text parameters, and the
    // final 0 asks for text results.
    if (Pq().PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                          nullptr, nullptr, 0) == 0) {
      error = Failure();
      return false;
    }
    // Rows come one at a time, so that a large result is never held whole.
    Pq().PQsetSingleRowMode(connection_);
    bool ok = true, stop = false;
    // Results are read until null, even after an error or a stop, so the connection is idle again
    // for the next statement; once the callback says stop it just sees no more rows.
    while (PGresult* result = Pq().PQgetResult(connection_)) {
      const ExecStatusType status = Pq().PQresultStatus(result);
      if (status == PGRES_SINGLE_TUPLE) {
        if (!stop && each && !each(PostgresRow(result))) stop = true;
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // Only the first error is kept, with the password masked.
        if (ok) error = Hidden(Trimmed(Pq().PQresultErrorMessage(result)), password_);
        ok = false;
      }
      Pq().PQclear(result);
    }
    // A lost connection can end the results without any error result, so the connection's own
    // status is checked as well.
    if (ok && Pq().PQstatus(connection_) != CONNECTION_OK) {
      error = Failure();
      ok = false;
    }
    return ok;
  }

  bool Begin(std::string& error) override { return Run("BEGIN", {}, {}, error); }

 private:
  // Falls back to a fixed text when libpq gives no message, so the caller never receives an empty
  // error.
  std::string Failure() const {
    std::string why = Hidden(Trimmed(Pq().PQerrorMessage(connection_)), password_);
    return why.empty() ? "the connection to the database was lost" : why;
  }

  PGconn* connection_;
  std::string password_;
};

}  // namespace

bool IsPostgresUrl(const std::string& target) {
  return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string MaskedTarget(const std::string& target) {
  if (!IsPostgresUrl(target)) return target;
  return Hidden(target, PasswordIn(target));
}

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, int waitSeconds, std::string& error) {
  const std::string password = PasswordIn(url);
  // At least 2 seconds: a waitSeconds of 0 becomes "2", so a connect never waits without limit.
  const std::string timeout = std::to_string(waitSeconds < 2 ? 2 : waitSeconds);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {url.c_str(), timeout.c_str(), "tessarine-cli", nullptr};
  if (LoadLibpq(error) == nullptr) return nullptr;
  // expand_dbname 1 makes libpq read the URL given as dbname as a whole connection string; the
  // other keys add the timeout and the name the server shows for the session.
  PGconn* connection = Pq().PQconnectdbParams(keys, values, 1);
  if (connection == nullptr || Pq().PQstatus(connection) != CONNECTION_OK) {
    error = Hidden(Trimmed(connection != nullptr ? Pq().PQerrorMessage(connection) : "out of memory"), password);
    if (error.empty()) error = "cannot connect";
    Pq().PQfinish(connection);
    return nullptr;
  }
  // Quiet notices ("relation already exists, skipping"), the same texts whatever the server's
  // settings, dates in UTC.
  Pq().PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  auto result = std::make_unique<PostgresConnection>(connection, password);
  std::string why;
  // If either setting fails, result goes out of scope and its destructor closes the connection.
  if (!result->Run("SET TIME ZONE 'UTC'", why) || !result->Run("SET client_encoding TO 'UTF8'", why)) {
    error = why;
    return nullptr;
  }
  return result;
}

}  // namespace tess::cli
