#include "startup/sql_query.h"

#include <sqlite3.h>

#include <cstring>

#include "startup/sql_exception.h"

CSqlQuery::CSqlQuery(sqlite3* db, sqlite3_stmt* statement, bool endOfRows, bool ownsStatement)
    : db_(db),
      statement_(statement),
      endOfRows_(endOfRows),
      columnCount_(statement != nullptr ? sqlite3_column_count(statement) : 0),
      ownsStatement_(ownsStatement) {}

CSqlQuery& CSqlQuery::operator=(CSqlQuery&& other) noexcept {
  if (this == &other) return *this;
  try {
    finalize();
  } catch (const CSqlException&) {
    // The statement is released either way; its error no longer matters.
  }
  db_ = other.db_;
  statement_ = other.statement_;
  endOfRows_ = other.endOfRows_;
  columnCount_ = other.columnCount_;
  ownsStatement_ = other.ownsStatement_;
  other.statement_ = nullptr;
  return *this;
}

CSqlQuery::~CSqlQuery() {
  try {
    finalize();
  } catch (const CSqlException&) {
  }
}

void CSqlQuery::checkStatement() const {
  if (statement_ == nullptr) throw CSqlException(kSqlWrapError, "Null Virtual Machine pointer");
}

int CSqlQuery::fieldIndex(const char* name) const {
  checkStatement();
  if (name != nullptr) {
    for (int i = 0; i < columnCount_; ++i) {
      const char* column = sqlite3_column_name(statement_, i);
      if (column != nullptr && std::strcmp(column, name) == 0) return i;
    }
  }
  throw CSqlException(kSqlWrapError, "Invalid field name requested");
}

int CSqlQuery::fieldDataType(int index) const {
  checkStatement();
  if (index < 0 || index >= columnCount_) throw CSqlException(kSqlWrapError, "Invalid field index requested");
  return sqlite3_column_type(statement_, index);
}

std::string CSqlQuery::getStringField(const char* name) const {
  const int index = fieldIndex(name);
  if (fieldDataType(index) == SQLITE_NULL) return std::string();
  const unsigned char* text = sqlite3_column_text(statement_, index);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

int CSqlQuery::getIntField(const char* name) const { return getIntField(fieldIndex(name)); }

int CSqlQuery::getIntField(int index) const {
  if (fieldDataType(index) == SQLITE_NULL) return 0;
  return sqlite3_column_int(statement_, index);
}

void CSqlQuery::finalize() {
  if (statement_ == nullptr || !ownsStatement_) {
    statement_ = nullptr;
    return;
  }
  const int result = sqlite3_finalize(statement_);
  statement_ = nullptr;
  if (result != SQLITE_OK) throw CSqlException(result, db_ != nullptr ? sqlite3_errmsg(db_) : nullptr);
}
