/*
 * Reads fields of a prepared statement's current row, either by exact column name or by index
 * checked against the column count cached at construction. NULL reads as an empty string or 0.
 * finalize releases an owned statement once; the move assignment and the destructor call it and
 * swallow its errors.
 */
#include "startup/sql_query.h"

#include <sqlite3.h>

#include <cstring>

#include "startup/sql_exception.h"

CSqlQuery::CSqlQuery(sqlite3* db, sqlite3_stmt* statement, bool endOfRows, bool ownsStatement)
    : m_db(db),
      m_statement(statement),
      m_endOfRows(endOfRows),
      m_columnCount(statement != nullptr ? sqlite3_column_count(statement) : 0),
      m_ownsStatement(ownsStatement) {}

CSqlQuery& CSqlQuery::operator=(CSqlQuery&& other) noexcept {
  if (this == &other) return *this;
  try {
    finalize();
  } catch (const CSqlException&) {
    // The statement is released either way; its error no longer matters.
  }
  m_db = other.m_db;
  m_statement = other.m_statement;
  m_endOfRows = other.m_endOfRows;
  m_columnCount = other.m_columnCount;
  m_ownsStatement = other.m_ownsStatement;
  // Clearing the source's statement is enough: the source's finalize then does nothing.
  other.m_statement = nullptr;
  return *this;
}

CSqlQuery::~CSqlQuery() {
  try {
    finalize();
  } catch (const CSqlException&) {
  }
}

void CSqlQuery::checkStatement() const {
  if (m_statement == nullptr) throw CSqlException(kSqlWrapError, "Null Virtual Machine pointer");
}

int CSqlQuery::fieldIndex(const char* name) const {
  checkStatement();
  if (name != nullptr) {
    for (int i = 0; i < m_columnCount; ++i) {
      const char* column = sqlite3_column_name(m_statement, i);
      // The match is exact and case-sensitive, and the first column with that name wins. A null or
      // unknown name throws.
      if (column != nullptr && std::strcmp(column, name) == 0) return i;
    }
  }
  throw CSqlException(kSqlWrapError, "Invalid field name requested");
}

int CSqlQuery::fieldDataType(int index) const {
  checkStatement();
  if (index < 0 || index >= m_columnCount) throw CSqlException(kSqlWrapError, "Invalid field index requested");
  return sqlite3_column_type(m_statement, index);
}

std::string CSqlQuery::getStringField(const char* name) const {
  const int index = fieldIndex(name);
  if (fieldDataType(index) == SQLITE_NULL) return std::string();
  const unsigned char* text = sqlite3_column_text(m_statement, index);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

int CSqlQuery::getIntField(const char* name) const { return getIntField(fieldIndex(name)); }

int CSqlQuery::getIntField(int index) const {
  if (fieldDataType(index) == SQLITE_NULL) return 0;
  return sqlite3_column_int(m_statement, index);
}

void CSqlQuery::finalize() {
  // A statement the query does not own is only forgotten, never finalized here.
  if (m_statement == nullptr || !m_ownsStatement) {
    m_statement = nullptr;
    return;
  }
  const int result = sqlite3_finalize(m_statement);
  // The pointer is cleared before any throw, so a later finalize from the destructor cannot
  // release the statement twice.
  m_statement = nullptr;
  if (result != SQLITE_OK) throw CSqlException(result, m_db != nullptr ? sqlite3_errmsg(m_db) : nullptr);
}
