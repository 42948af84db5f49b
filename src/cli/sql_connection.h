// One connection to a results store's database, as the store uses it: statements with bound
// parameters ($1, $2, ... in both dialects), rows handed over one by one as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tess::cli {

/// A bound parameter: NULL, a whole number, a real number or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

/// One row of a result, read by column index from 0.
class SqlRow {
 public:
  virtual ~SqlRow() = default;
  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Int(int column) const = 0;
  virtual double Real(int column) const = 0;
  virtual std::string Text(int column) const = 0;
};

/// Takes one row of a result; false stops reading the rest.
using SqlRowFn = std::function<bool(const SqlRow&)>;

enum class SqlDialect { Sqlite, Postgres };

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual SqlDialect dialect() const = 0;
  /// Runs one statement with \p params bound to $1, $2, ...; hands each result row to \p each
  /// (may be empty). False with \p error set when it fails.
  virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params, const SqlRowFn& each,
                   std::string& error) = 0;
  /// Begins a transaction that writes (SQLite: takes the write lock at once, waiting the
  /// connection's bounded time for another writer).
  virtual bool Begin(std::string& error) = 0;
  /// The last failure was another writer holding the store (SQLite's busy or locked).
  virtual bool lastFailureWasBusy() const { return false; }

  bool Run(const std::string& sql, std::string& error) { return Run(sql, {}, {}, error); }
  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::string& error) {
    return Run(sql, params, {}, error);
  }
  /// Runs a query for one value: the first column of its first row. \p value is left as it was
  /// when no row comes (or the value is NULL).
  template <typename T>
  bool Value(const std::string& sql, const std::vector<SqlValue>& params, T& value, std::string& error) {
    return Run(
        sql, params,
        [&](const SqlRow& r) {
          if (r.IsNull(0)) return false;
          if constexpr (std::is_same_v<T, std::string>)
            value = r.Text(0);
          else
            value = r.Int(0);
          return false;
        },
        error);
  }
};

}  // namespace tess::cli
