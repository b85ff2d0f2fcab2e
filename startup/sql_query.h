// A result set of one statement: the current row's columns read by name, as text or as an
// integer. A query either owns its statement (finalised when the query is finalised or
// destroyed) or only borrows it.
#pragma once
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class CSqlQuery {
 public:
  CSqlQuery() = default;
  CSqlQuery(sqlite3* db, sqlite3_stmt* statement, bool endOfRows, bool ownsStatement);
  CSqlQuery(const CSqlQuery&) = delete;
  // Takes over the other query's statement (the other keeps none).
  CSqlQuery& operator=(CSqlQuery&& other) noexcept;
  virtual ~CSqlQuery();

  bool eof() const { return m_endOfRows; }
  int numFields() const { return m_columnCount; }
  int fieldIndex(const char* name) const;
  int fieldDataType(int index) const;
  // A NULL column reads as the empty string or as 0.
  std::string getStringField(const char* name) const;
  int getIntField(const char* name) const;
  int getIntField(int index) const;
  void finalize();

 private:
  void checkStatement() const;

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statement = nullptr;
  bool m_endOfRows = true;
  int m_columnCount = 0;
  bool m_ownsStatement = false;
};
