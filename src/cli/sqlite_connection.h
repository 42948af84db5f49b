// The embedded results store: a connection to an SQLite database file.
#pragma once

#include <memory>
#include <string>

#include "cli/sql_connection.h"

namespace tess::cli {

/// Opens the SQLite database \p path, creating it when no file is there (and \p create). A
/// file that is not an SQLite database is refused and left as it was. Waits up to
/// \p waitMilliseconds for another writer's lock before a statement fails as busy. Null
/// with \p error set when it cannot be opened.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, bool create, int waitMilliseconds,
                                          std::string& error);

}  // namespace tess::cli
