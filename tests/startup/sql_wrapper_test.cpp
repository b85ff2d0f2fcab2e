// The SQLite wrapper: queries by column name, and failures thrown with their formatted message.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "startup/sql_db.h"
#include "startup/sql_exception.h"
#include "startup/sql_query.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::TempDir;

// The table is built with the plain SQLite API, so the fixture setup does not depend on the
// wrapper under test.
void Exec(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The message of the exception that `action` throws, or "(nothing thrown)".
template <class Action>
std::string ThrownMessage(Action action, int* code = nullptr) {
  // Only CSqlException is caught. Any other exception escapes and fails the test, rather than
  // being reported as a message.
  try {
    action();
  } catch (const CSqlException& e) {
    if (code != nullptr) *code = e.errorCode();
    return e.errorMessage();
  }
  return "(nothing thrown)";
}

// SetUp makes table t with one row holding a text, an integer and a NULL. The wrapper is opened
// only after Exec has closed its own connection, so it sees the table.
class SqlWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (folder_.path() / "test.db").string();
    Exec(file_,
         "CREATE TABLE t(name TEXT, number INTEGER, empty TEXT);"
         "INSERT INTO t VALUES('abc', 42, NULL);");
    db_.open(file_.c_str());
  }
  TempDir folder_;
  std::string file_;
  CSqlDb db_;
};

// Codes outside the named set map to "UNKNOWN_ERROR", as 26, -1 and 999 show. 1000 is the
// wrapper's own code. Messages take the form NAME[code]: text.
TEST(SqlExceptionTest, NamesCodesAndFormatsMessages) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "SQLITE_OK"},        {1, "SQLITE_ERROR"}, {14, "SQLITE_CANTOPEN"}, {25, "SQLITE_RANGE"},
               {26, "UNKNOWN_ERROR"},   {-1, "UNKNOWN_ERROR"}, {100, "SQLITE_ROW"}, {101, "SQLITE_DONE"},
               {1000, "SQLWRAP_ERROR"}, {999, "UNKNOWN_ERROR"}};
  for (const auto& c : cases) EXPECT_STREQ(CSqlException::errorCodeAsString(c.code), c.name) << c.code;

  CSqlException error(1000, "Invalid field name requested");
  EXPECT_STREQ(error.errorMessage(), "SQLWRAP_ERROR[1000]: Invalid field name requested");
  CSqlException copy(error);
  EXPECT_EQ(copy.errorCode(), 1000);
  EXPECT_STREQ(copy.errorMessage(), error.errorMessage());
  // The copy has its own message buffer, so the two pointers differ while the strings match.
  EXPECT_NE(copy.errorMessage(), error.errorMessage());  // a copy of its own
  // The message text is copied literally. If it were used as a printf format, "%s %n" would read
  // or write through missing arguments.
  CSqlException percent(5, "100% %s %n");                // the text is data, not a format
  EXPECT_STREQ(percent.errorMessage(), "SQLITE_BUSY[5]: 100% %s %n");
  EXPECT_STREQ(CSqlException(1, nullptr).errorMessage(), "SQLITE_ERROR[1]: ");
}

// A text column read as an integer gives 0 ("abc"), an integer read as text gives "42", and NULL
// gives "" or 0. execScalar of NULL also gives 0.
TEST_F(SqlWrapperTest, ReadsColumnsByNameAsTextOrInteger) {
  CSqlQuery query = db_.execQuery("SELECT * FROM t");
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(query.numFields(), 3);
  EXPECT_EQ(query.getStringField("name"), "abc");
  EXPECT_EQ(query.getStringField("number"), "42");
  EXPECT_EQ(query.getIntField("number"), 42);
  EXPECT_EQ(query.getIntField("name"), 0);
  EXPECT_EQ(query.getStringField("empty"), "");
  EXPECT_EQ(query.getIntField("empty"), 0);
  EXPECT_EQ(query.fieldDataType(2), SQLITE_NULL);
  EXPECT_EQ(db_.execScalar("SELECT number FROM t"), 42);
  EXPECT_EQ(db_.execScalar("SELECT NULL"), 0);
  EXPECT_TRUE(db_.execQuery("SELECT * FROM t WHERE 0").eof());
}

// Field names are matched with exact case, so "Name" is not "name". Valid indices run from 0 to
// numFields()-1; with three columns, 3 and -1 both throw.
TEST_F(SqlWrapperTest, FailuresCarryCodeAndFormattedMessage) {
  CSqlQuery query = db_.execQuery("SELECT * FROM t");
  int code = 0;
  EXPECT_EQ(ThrownMessage([&] { query.fieldIndex("Name"); }, &code),
            "SQLWRAP_ERROR[1000]: Invalid field name requested");
  EXPECT_EQ(code, 1000);
  EXPECT_EQ(ThrownMessage([&] { query.fieldIndex(nullptr); }), "SQLWRAP_ERROR[1000]: Invalid field name requested");
  EXPECT_EQ(ThrownMessage([&] { query.fieldDataType(3); }), "SQLWRAP_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(ThrownMessage([&] { query.fieldDataType(-1); }), "SQLWRAP_ERROR[1000]: Invalid field index requested");

  EXPECT_EQ(ThrownMessage([&] { db_.execQuery("SELEC * FROM t"); }, &code),
            "SQLITE_ERROR[1]: near \"SELEC\": syntax error");
  EXPECT_EQ(code, SQLITE_ERROR);
  EXPECT_EQ(ThrownMessage([&] { db_.execQuery("SELECT * FROM missing"); }),
            "SQLITE_ERROR[1]: no such table: missing");
  // A statement that fails while it runs rather than while it is prepared.
  EXPECT_EQ(ThrownMessage([&] { db_.execQuery("SELECT abs(-9223372036854775807 - 1)"); }, &code),
            "SQLITE_ERROR[1]: integer overflow");
  // A scalar query with no row throws rather than returning 0. That keeps "no row" apart from a
  // NULL or 0 value.
  EXPECT_EQ(ThrownMessage([&] { db_.execScalar("SELECT * FROM t WHERE 0"); }),
            "SQLWRAP_ERROR[1000]: Invalid scalar query");

  // After the move assignment, the source holds no statement. Using it throws "Null Virtual
  // Machine pointer" instead of touching the moved statement.
  CSqlQuery moved;
  moved = std::move(query);
  EXPECT_EQ(moved.getIntField("number"), 42);
  EXPECT_EQ(ThrownMessage([&] { query.getIntField("number"); }),
            "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
  // The remaining statement is finalized before db_.close(), so no prepared statement is still
  // open on the connection when it closes. The later calls then check the "Database not open"
  // path.
  moved.finalize();
  db_.close();
  EXPECT_EQ(ThrownMessage([&] { db_.execQuery("SELECT 1"); }), "SQLWRAP_ERROR[1000]: Database not open");
  EXPECT_EQ(ThrownMessage([&] { db_.execScalar("SELECT 1"); }), "SQLWRAP_ERROR[1000]: Database not open");
}

// A path under folders that do not exist gives SQLITE_CANTOPEN (14). isOpen() must stay false
// afterwards.
TEST_F(SqlWrapperTest, OpenFailureThrowsSqliteCode) {
  CSqlDb db;
  int code = 0;
  const std::string folderAsFile = folder_.path().string();
  EXPECT_EQ(ThrownMessage([&] { db.open((folderAsFile + "/no/such/folder/x.db").c_str()); }, &code),
            "SQLITE_CANTOPEN[14]: unable to open database file");
  EXPECT_EQ(code, SQLITE_CANTOPEN);
  EXPECT_FALSE(db.isOpen());
}

// tableExists must treat the name purely as a value. Quote-bearing names are just missing tables,
// t survives the DROP text, and a real table named it's is found.
TEST_F(SqlWrapperTest, TableNameNeverBecomesSqlText) {
  EXPECT_TRUE(db_.tableExists("t"));
  EXPECT_FALSE(db_.tableExists("T2"));
  // A name written to change the statement is only a (missing) name.
  EXPECT_FALSE(db_.tableExists("x' or '1'='1"));
  EXPECT_FALSE(db_.tableExists("x'; DROP TABLE t; --"));
  EXPECT_TRUE(db_.tableExists("t"));
  Exec(file_, "CREATE TABLE \"it's\"(a);");
  EXPECT_TRUE(db_.tableExists("it's"));
}

}  // namespace
