/*
 * Wraps one sqlite3 connection. open and close manage the handle, compile prepares statements, and
 * execQuery, execScalar and tableExists build on one another to return a CSqlQuery that owns its
 * statement. Every failure is thrown as a CSqlException carrying SQLite's message.
 */
#include "startup/sql_db.h"

#include <sqlite3.h>

#include "startup/sql_exception.h"

// Errors from close are swallowed here, because an exception leaving a destructor would end the
// program.
CSqlDb::~CSqlDb() {
  try {
    close();
  } catch (const CSqlException&) {
  }
}

void CSqlDb::open(const char* path) {
  // A second open first closes the current connection; if that close throws, the new file is not
  // opened.
  close();
  sqlite3* db = nullptr;
  const int result = sqlite3_open(path, &db);
  if (result != SQLITE_OK) {
    // The handle carries the reason even when the open failed; it must still be released.
    CSqlException error(result, db != nullptr ? sqlite3_errmsg(db) : nullptr);
    sqlite3_close(db);
    throw error;
  }
  m_db = db;
  sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CSqlDb::close() {
  if (m_db == nullptr) return;
  // On failure m_db stays set, so the destructor tries to close it again.
  if (sqlite3_close(m_db) != SQLITE_OK) throw CSqlException(kSqlWrapError, "Unable to close database");
  m_db = nullptr;
}

void CSqlDb::checkDb() const {
  if (m_db == nullptr) throw CSqlException(kSqlWrapError, "Database not open");
}

sqlite3_stmt* CSqlDb::compile(const char* sql) {
  checkDb();
  sqlite3_stmt* statement = nullptr;
  const int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
  if (result != SQLITE_OK) throw CSqlException(result, sqlite3_errmsg(m_db));
  return statement;
}

CSqlQuery CSqlDb::execQuery(const char* sql) {
  checkDb();
  sqlite3_stmt* statement = compile(sql);
  const int step = sqlite3_step(statement);
  // The statement is stepped once here, so the returned query already sits on its first row, or is
  // at its end when there is no row.
  if (step == SQLITE_ROW || step == SQLITE_DONE) return CSqlQuery(m_db, statement, step == SQLITE_DONE, true);
  // The message must be taken before the statement is released.
  CSqlException error(step, sqlite3_errmsg(m_db));
  const int finalized = sqlite3_finalize(statement);
  // A failure to finalize replaces the step's error.
  if (finalized != SQLITE_OK) throw CSqlException(finalized, sqlite3_errmsg(m_db));
  throw error;
}

int CSqlDb::execScalar(const char* sql) {
  CSqlQuery query = execQuery(sql);
  if (query.eof() || query.numFields() < 1) throw CSqlException(kSqlWrapError, "Invalid scalar query");
  const int value = query.getIntField(0);
  query.finalize();
  return value;
}

bool CSqlDb::tableExists(const char* name) {
  // The name is quoted by SQLite's formatter (%Q), so no name can change the statement.
  char* sql = sqlite3_mprintf("select count(*) from sqlite_master where type='table' and name=%Q", name);
  if (sql == nullptr) throw CSqlException(SQLITE_NOMEM, "out of memory");
  try {
    const int count = execScalar(sql);
    sqlite3_free(sql);
    return count > 0;
  } catch (...) {
    sqlite3_free(sql);
    throw;
  }
}
