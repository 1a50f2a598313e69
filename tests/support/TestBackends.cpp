/*
 * Maps each Backend to how this run reaches it. The environment strings give the ODBC connection
 * string; withAttribute rewrites it for the Unicode driver or another database, and initStringFor
 * wraps it in a db.udl initialization string. MariaDB skips ODBC and uses its own initialization
 * string. unavailableReason reads the same strings to decide whether a test skips.
 */
#include "support/TestBackends.h"

#include "data/ConnectionSettings.h"
#include "support/TestEnvironment.h"

#include <QStringList>

namespace quillon::test {

namespace {

// `odbc` with its attribute `key` set to `text` (as written); empty when it
// has no such attribute.
QString withAttribute(const QString &odbc, const QString &key, const QString &text) {
  // Keeps every attribute's text as written except those whose key matches case-insensitively,
  // which become key=text with the caller's spelling. For example, "Driver={A};Server=x" with key
  // Driver and text {B} gives "Driver={B};Server=x"; a string without a Driver attribute gives an
  // empty result.
  QStringList attributes;
  bool named = false;
  for (const data::OdbcAttribute &attribute : data::splitOdbcString(odbc)) {
    const bool isKey = attribute.key.compare(key, Qt::CaseInsensitive) == 0;
    named = named || isKey;
    attributes << (isKey ? key + QLatin1Char('=') + text : attribute.text);
  }
  return named ? attributes.join(QLatin1Char(';')) : QString();
}

// A db.udl initialization string that reaches the server `odbc` names:
// through ODBC (MSDASQL), or for PostgresNative through libpq.
QString initStringFor(Backend backend, const QString &odbc) {
  // An empty string means the run lacks this server, and the empty result passes on through
  // serverInitString.
  if (odbc.isEmpty())
    return {};
  if (backend == Backend::PostgresNative)
    return data::postgresInitStringFromOdbc(odbc);
  // Any other back-end goes through the MSDASQL provider, carrying the whole ODBC string as its
  // Extended Properties.
  data::InitProperties properties;
  properties.set(QStringLiteral("Provider"), QStringLiteral("MSDASQL.1"));
  properties.set(QStringLiteral("Extended Properties"), odbc);
  return properties.toString();
}

// `odbc` with its Driver attribute naming `driver`; empty when it names none.
QString withDriver(const QString &odbc, const QString &driver) {
  return withAttribute(odbc, QStringLiteral("Driver"), QStringLiteral("{%1}").arg(driver));
}

} // namespace

std::vector<Backend> sqliteAndPostgres() {
  return {Backend::Sqlite, Backend::PostgresAnsi, Backend::PostgresUnicode, Backend::PostgresNative,
          Backend::MariaDb};
}

std::vector<Backend> postgresBackends() {
  return {Backend::PostgresAnsi, Backend::PostgresUnicode, Backend::PostgresNative};
}

std::vector<Backend> postgresOdbcBackends() {
  return {Backend::PostgresAnsi, Backend::PostgresUnicode};
}

bool isPostgres(Backend backend) {
  return backend == Backend::PostgresAnsi || backend == Backend::PostgresUnicode ||
         backend == Backend::PostgresNative;
}

// The checks run in order: MariaDB on its own variable, then any back-end with a non-empty ODBC
// string, and SQLite, which needs none, are available.
QString unavailableReason(Backend backend) {
  if (backend == Backend::MariaDb)
    return mariaDbInitString().isEmpty()
               ? QStringLiteral("QUILLON_TEST_MARIADB is not set: the MariaDB tests run under "
                                "scripts/test")
               : QString();
  if (!odbcConnectionString(backend).isEmpty() || backend == Backend::Sqlite)
    return {};
  if (backend == Backend::SqlServer)
    return QStringLiteral("QUILLON_TEST_MSSQL is not set: the SQL Server tests need a server "
                          "given as an ODBC connection string");
  // Reached only by a PostgreSQL back-end whose string came out empty while QUILLON_TEST_PG is
  // set, which happens for PostgresUnicode when that string has no Driver attribute to replace.
  if (!postgresConnectionString().isEmpty())
    return QStringLiteral("QUILLON_TEST_PG names no ODBC driver, so no other driver can stand "
                          "in for it");
  return QStringLiteral("QUILLON_TEST_PG is not set: the PostgreSQL tests run under scripts/test");
}

QString odbcConnectionString(Backend backend) {
  switch (backend) {
  case Backend::Sqlite:
    return {};
  case Backend::SqlServer:
    return sqlServerConnectionString();
  case Backend::PostgresAnsi:
    return postgresConnectionString();
  case Backend::PostgresUnicode:
    return withDriver(postgresConnectionString(), QStringLiteral("PostgreSQL Unicode"));
  // Because this returns the server's string, unavailableReason counts PostgresNative as available
  // whenever QUILLON_TEST_PG is set.
  case Backend::PostgresNative:
    // Reached without ODBC; the server's string still says where it is.
    return postgresConnectionString();
  case Backend::MariaDb:
    return {};
  }
  // Only reached for a value outside the enumerators.
  return {};
}

QString serverInitString(Backend backend) {
  if (backend == Backend::MariaDb)
    return mariaDbInitString();
  return initStringFor(backend, odbcConnectionString(backend));
}

// MariaDB changes the Initial Catalog of its parsed properties; every other back-end replaces the
// ODBC Database attribute with the quoted name, so a string without one yields an empty result.
QString serverInitString(Backend backend, const QString &database) {
  if (backend == Backend::MariaDb) {
    data::InitProperties properties = data::InitProperties::parse(mariaDbInitString());
    properties.set(QStringLiteral("Initial Catalog"), database);
    return properties.toString();
  }
  return initStringFor(backend,
                       withAttribute(odbcConnectionString(backend), QStringLiteral("Database"),
                                     data::odbcQuoted(database)));
}

// These names become the suffixes of parametrised test names through BackendName; "?" covers any
// value outside the enumerators.
std::string backendName(Backend backend) {
  switch (backend) {
  case Backend::Sqlite:
    return "Sqlite";
  case Backend::PostgresAnsi:
    return "PostgresAnsi";
  case Backend::PostgresUnicode:
    return "PostgresUnicode";
  case Backend::PostgresNative:
    return "PostgresNative";
  case Backend::SqlServer:
    return "SqlServer";
  case Backend::MariaDb:
    return "MariaDb";
  }
  return "?";
}

} // namespace quillon::test
