/*
 * Builds and owns each exception's message with sqlite3_mprintf. A copy formats a new string, so
 * every exception frees only its own message. errorCodeAsString names the primary SQLite result
 * codes.
 */
#include "startup/sql_exception.h"

#include <sqlite3.h>

CSqlException::CSqlException(int errorCode, const char* text)
    : m_errorCode(errorCode),
      m_message(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(errorCode), errorCode, text != nullptr ? text : "")) {}

CSqlException::CSqlException(const CSqlException& other)
    : m_errorCode(other.m_errorCode), m_message(sqlite3_mprintf("%s", other.errorMessage())) {}

CSqlException& CSqlException::operator=(const CSqlException& other) {
  if (this == &other) return *this;
  // The new copy is made before the old message is freed.
  char* copy = sqlite3_mprintf("%s", other.errorMessage());
  sqlite3_free(m_message);
  m_message = copy;
  m_errorCode = other.m_errorCode;
  return *this;
}

CSqlException::~CSqlException() {
  // sqlite3_free accepts null, which m_message is when formatting ran out of memory.
  sqlite3_free(m_message);
  m_message = nullptr;
}

const char* CSqlException::errorCodeAsString(int errorCode) {
  static const char* const kNames[] = {
      "SQLITE_OK",     "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
      "SQLITE_BUSY",   "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
      "SQLITE_IOERR",  "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
      "SQLITE_PROTOCOL", "SQLITE_EMPTY",  "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
      "SQLITE_MISMATCH", "SQLITE_MISUSE", "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
      "SQLITE_RANGE",
  };
  // Codes 0 to 25 index the table, so 14 gives SQLITE_CANTOPEN. Any other value not listed below,
  // such as 266, gives UNKNOWN_ERROR.
  if (errorCode >= 0 && errorCode < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return kNames[errorCode];
  switch (errorCode) {
    case 100: return "SQLITE_ROW";
    case 101: return "SQLITE_DONE";
    case kSqlWrapError: return "SQLWRAP_ERROR";
    default: return "UNKNOWN_ERROR";
  }
}
