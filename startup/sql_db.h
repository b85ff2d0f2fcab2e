// A connection to an SQLite database file with the few operations the settings reader needs.
// Failures are thrown as CSqlException.
#pragma once
#include <string>

#include "startup/sql_query.h"

struct sqlite3;
struct sqlite3_stmt;

class CSqlDb {
 public:
  CSqlDb() = default;
  CSqlDb(const CSqlDb&) = delete;
  CSqlDb& operator=(const CSqlDb&) = delete;
  virtual ~CSqlDb();

  // A missing file is created as an empty database. The path is a path of this machine.
  void open(const char* path);
  void close();
  bool isOpen() const { return m_db != nullptr; }
  void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }

  CSqlQuery execQuery(const char* sql);
  // The first column of the first row as an integer (NULL reads as 0).
  int execScalar(const char* sql);
  bool tableExists(const char* name);

 private:
  sqlite3_stmt* compile(const char* sql);
  void checkDb() const;

  sqlite3* m_db = nullptr;
  int m_busyTimeoutMs = 60000;
};
