// The shared results store: a connection to a PostgreSQL database through libpq.
#pragma once

#include <memory>
#include <string>

#include "cli/sql_connection.h"

namespace tess::cli {

/// True when \p target is a PostgreSQL URL (postgresql://... or postgres://...).
bool IsPostgresUrl(const std::string& target);

/// \p target as a message may show it: the password of a URL (user:PASSWORD@ or
/// password=PASSWORD) replaced by "***".
std::string MaskedTarget(const std::string& target);

/// Connects to the PostgreSQL URL \p url (libpq's own PGPASSWORD, PGPASSFILE and the other
/// PG* variables apply). Gives up after \p waitSeconds. Null with \p error set (never
/// holding the password) when it cannot connect.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, int waitSeconds, std::string& error);

}  // namespace tess::cli
