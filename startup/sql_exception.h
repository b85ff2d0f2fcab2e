// The error that the settings database wrapper throws: an SQLite result code (or
// kSqlWrapError for the wrapper's own errors) and a message of the form
// "<code name>[<code>]: <text>", allocated by SQLite's formatter.
#pragma once

inline constexpr int kSqlWrapError = 1000;

class CSqlException {
 public:
  // `text` may be null (formatted as the empty string).
  CSqlException(int errorCode, const char* text);
  CSqlException(const CSqlException& other);
  CSqlException& operator=(const CSqlException& other);
  virtual ~CSqlException();

  int errorCode() const { return m_errorCode; }
  // Never null while the exception lives.
  const char* errorMessage() const { return m_message != nullptr ? m_message : ""; }

  static const char* errorCodeAsString(int errorCode);

 private:
  int m_errorCode;
  char* m_message;
};
