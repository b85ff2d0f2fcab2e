// Settings read from the database under the common application-data folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "startup/settings_reader.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::ScopedEnv;
using startup_test::TempDir;

// Each test gets a fresh temporary folder set as XDG_DATA_HOME, so the reader resolves its
// database under it instead of the real data folder. Members are built in declaration order: data_
// must come before dataHome_, which reads data_.path() while it is being constructed.
class SettingsReaderTest : public ::testing::Test {
 protected:
  // The file the reader is expected to use is <data folder>/Viewer/olvexa.dll. The .dll name is
  // kept as the code has it, even though the file holds SQLite data.
  std::filesystem::path DatabaseFile() const { return data_.path() / "Viewer" / "olvexa.dll"; }

  // sqlite3_open does not create missing folders, so the parent folder is made first. A failing
  // ASSERT_EQ here returns only from this helper; the calling test goes on running.
  void MakeDatabase(const std::string& sql) {
    std::filesystem::create_directories(DatabaseFile().parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // On failure, the SQLite error text is streamed into the test output. The text is freed
    // afterwards whether or not the statement succeeded.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // The literal values fix the reader's defaults. sub_oem and avi_path are compared with a
  // default-constructed SetupRecord, so any field a failed load overwrites shows up here.
  static void ExpectDefaults(const SetupRecord& record) {
    const SetupRecord defaults;
    EXPECT_EQ(record.oem, u"A");
    EXPECT_EQ(record.cap_path, u"c:\\Viewer\\Capture");
    EXPECT_EQ(record.language, u"English");
    EXPECT_EQ(record.volume, 10);
    EXPECT_EQ(record.osd_name, 1);
    EXPECT_EQ(record.reserved, 100);
    EXPECT_EQ(record.sub_oem, defaults.sub_oem);
    EXPECT_EQ(record.avi_path, defaults.avi_path);
  }

  TempDir data_;
  ScopedEnv dataHome_{"XDG_DATA_HOME", data_.path().string()};
};

// The columns are in a different order from the one the reader lists them in, and there is an
// extra column. Reading by position would therefore give wrong values, while reading by name gives
// the right ones.
constexpr const char* kCreateSetup =
    "CREATE TABLE SETUP(volume INTEGER, extra TEXT, oem TEXT, sub_oem TEXT, cap_path TEXT, cap_type TEXT,"
    " backup_path TEXT, avi_path TEXT, language TEXT, timeformat INTEGER, osd_name INTEGER, osd_res INTEGER,"
    " mute INTEGER);";

TEST_F(SettingsReaderTest, DatabaseFileSitsUnderTheDataFolder) {
  EXPECT_EQ(startup_test::SystemPath(DatabaseFile()), SettingsDatabasePath());
}

// With no file, the load reports 0 rows and keeps every default. It still leaves the folder and a
// zero-byte database file behind.
TEST_F(SettingsReaderTest, MissingFileCreatesFolderAndEmptyDatabase) {
  SetupRecord record;
  EXPECT_EQ(LoadSetupRecord(record), 0);
  ExpectDefaults(record);
  ASSERT_TRUE(std::filesystem::is_regular_file(DatabaseFile()));
  EXPECT_EQ(std::filesystem::file_size(DatabaseFile()), 0u);
}

// Two rows are inserted. A return value of 1 and the first row's values show that only the first
// row is read. reserved has no column, so it keeps 100, and the extra column is ignored.
TEST_F(SettingsReaderTest, ReadsEveryColumnByNameInAnyOrder) {
  MakeDatabase(std::string(kCreateSetup) +
               "INSERT INTO SETUP VALUES(7, 'x', 'B', 'C', 'd:\\cap', 'BMP', 'd:\\backup', 'd:\\avi', 'Korean',"
               " 2, 0, 0, 1);"
               "INSERT INTO SETUP VALUES(1, 'y', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'English', 9, 9, 9, 9);");
  SetupRecord record;
  ASSERT_EQ(LoadSetupRecord(record), 1);
  EXPECT_EQ(record.oem, u"B");
  EXPECT_EQ(record.sub_oem, u"C");
  EXPECT_EQ(record.cap_path, u"d:\\cap");
  EXPECT_EQ(record.cap_type, u"BMP");
  EXPECT_EQ(record.backup_path, u"d:\\backup");
  EXPECT_EQ(record.avi_path, u"d:\\avi");
  EXPECT_EQ(record.language, u"Korean");
  EXPECT_EQ(record.timeformat, 2);
  EXPECT_EQ(record.osd_name, 0);
  EXPECT_EQ(record.osd_res, 0);
  EXPECT_EQ(record.mute, 1);
  EXPECT_EQ(record.volume, 7);
  EXPECT_EQ(record.reserved, 100);
}

// Each column holds a value of the opposite storage class, or NULL, to check SQLite's own
// conversions. For example, the real 2.9 in mute becomes the integer 2, and UTF-8 Hangul arrives
// intact as UTF-16.
TEST_F(SettingsReaderTest, TextAndIntegerAndNullConvert) {
  const std::string longText(1000, 'p');
  MakeDatabase(std::string(kCreateSetup) + "INSERT INTO SETUP VALUES('5', NULL, 5, NULL, '" + longText +
               "', '카메라', NULL, NULL, NULL, '12abc', NULL, 'x', 2.9);");
  SetupRecord record;
  ASSERT_EQ(LoadSetupRecord(record), 1);
  EXPECT_EQ(record.volume, 5);       // text "5" as an integer
  EXPECT_EQ(record.oem, u"5");       // integer 5 as text
  EXPECT_EQ(record.sub_oem, u"");    // NULL text
  EXPECT_EQ(record.language, u"");   // NULL language: no language file will be chosen
  EXPECT_EQ(record.cap_path, std::u16string(longText.begin(), longText.end()));  // not cut
  EXPECT_EQ(record.cap_type, u"카메라");
  EXPECT_EQ(record.timeformat, 12);  // SQLite's integer conversion of "12abc"
  EXPECT_EQ(record.osd_name, 0);     // NULL integer
  EXPECT_EQ(record.osd_res, 0);
  EXPECT_EQ(record.mute, 2);
}

// The file is removed before each case so the earlier case's table cannot leak in. Column lookup
// is exact: "Language" or a missing column fails the whole load, even for columns that are
// present, such as oem.
TEST_F(SettingsReaderTest, UnreadableDatabasesKeepEveryDefault) {
  const struct {
    const char* what;
    std::string sql;
  } cases[] = {
      {"no SETUP table", "CREATE TABLE OTHER(language TEXT); INSERT INTO OTHER VALUES('Korean');"},
      {"empty SETUP table", kCreateSetup},
      {"column named in another case",
       "CREATE TABLE SETUP(oem, sub_oem, cap_path, cap_type, backup_path, avi_path, Language, timeformat,"
       " osd_name, osd_res, mute, volume); INSERT INTO SETUP VALUES('B','B','B','B','B','B','Korean',1,1,1,1,1);"},
      {"column missing", "CREATE TABLE SETUP(oem, language); INSERT INTO SETUP VALUES('B', 'Korean');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(DatabaseFile());
    MakeDatabase(c.sql);
    SetupRecord record;
    EXPECT_EQ(LoadSetupRecord(record), 0);
    ExpectDefaults(record);
  }
}

TEST_F(SettingsReaderTest, CorruptFileKeepsDefaults) {
  // 4096 filler bytes are not a SQLite header, so opening or querying fails. The reader must fall
  // back to the defaults rather than throw.
  startup_test::WriteBytes(DatabaseFile(), std::string(4096, '\xA5'));
  SetupRecord record;
  EXPECT_EQ(LoadSetupRecord(record), 0);
  ExpectDefaults(record);
}

// A regular file named Viewer makes creating the settings folder fail. The reader must then report
// 0 rows instead of throwing.
TEST_F(SettingsReaderTest, FolderThatCannotBeMadeKeepsDefaults) {
  // A file where the settings folder should be.
  startup_test::WriteBytes(data_.path() / "Viewer", "not a folder");
  SetupRecord record;
  EXPECT_EQ(LoadSetupRecord(record), 0);
  ExpectDefaults(record);
}

}  // namespace
