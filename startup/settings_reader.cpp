/*
 * Builds the database path under the common application-data folder and makes sure its folder
 * exists. It then opens the database with CSqlDb and copies the first SETUP row into a
 * SetupRecord, widening text columns from the thread's ANSI code page. LoadSetupRecord absorbs any
 * CSqlException raised on the way.
 */
#include "startup/settings_reader.h"

#include <sqlite3.h>

#include "platform/win/code_page.h"
#include "platform/win/directory_chain.h"
#include "platform/win/known_folders.h"
#include "platform/win/system_path.h"
#include "startup/sql_db.h"
#include "startup/sql_exception.h"

namespace {

constexpr int kBusyTimeoutMs = 60000;

// Text of the database in the thread's ANSI code page, widened; bad bytes become U+FFFD.
std::u16string WidenAnsi(const std::string& text) {
  if (text.empty()) return std::u16string();
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::u16string();
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, wide.data(), needed);
  wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return wide;
}

void ReadRow(const CSqlQuery& query, SetupRecord& record) {
  // Each column is found by its exact name, and a missing column throws, which ends the whole
  // read.
  record.oem = WidenAnsi(query.getStringField("oem"));
  record.sub_oem = WidenAnsi(query.getStringField("sub_oem"));
  record.cap_path = WidenAnsi(query.getStringField("cap_path"));
  record.cap_type = WidenAnsi(query.getStringField("cap_type"));
  record.backup_path = WidenAnsi(query.getStringField("backup_path"));
  record.avi_path = WidenAnsi(query.getStringField("avi_path"));
  record.language = WidenAnsi(query.getStringField("language"));
  record.timeformat = query.getIntField("timeformat");
  record.osd_name = query.getIntField("osd_name");
  record.osd_res = query.getIntField("osd_res");
  record.mute = query.getIntField("mute");
  record.volume = query.getIntField("volume");
}

// Throws CSqlException; fills `record` only when a whole row was read.
int ReadSettings(const std::string& databasePath, SetupRecord& record) {
  CSqlDb db;
  // The timeout must be set before open, because open applies it to the new connection.
  db.setBusyTimeout(kBusyTimeoutMs);
  db.open(databasePath.c_str());
  if (!db.tableExists("SETUP")) {
    db.close();
    return 0;
  }
  CSqlQuery query = db.execQuery("SELECT * FROM SETUP");
  if (query.eof()) {  // no row: there is nothing to read
    query.finalize();
    db.close();
    return 0;
  }
  // Reading into a copy leaves `record` as it was if ReadRow throws halfway. Fields with no
  // column, such as reserved, keep their current values.
  SetupRecord read = record;
  ReadRow(query, read);
  // The statement is finalized before close, because SQLite will not close a connection that still
  // has an open statement.
  query.finalize();
  db.close();
  record = std::move(read);
  return 1;
}

}  // namespace

std::u16string SettingsDatabasePath() {
  WCHAR folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != 0) return std::u16string();
  return std::u16string(folder) + u"\\Viewer\\olvexa.dll";
}

int LoadSetupRecord(SetupRecord& record) {
  const std::u16string path = SettingsDatabasePath();
  if (path.empty()) return 0;
  // Cutting off the file name keeps the trailing backslash, so CreateDirectoryChain creates the
  // Viewer folder as well as its parents.
  const std::u16string folder = path.substr(0, path.size() - std::char_traits<char16_t>::length(u"olvexa.dll"));
  CreateDirectoryChain(folder.c_str());
  try {
    return ReadSettings(winplat::SystemPathToHost(path), record);
  } catch (const CSqlException&) {
    // An unreadable database leaves the defaults in force; the program goes on with them.
    return 0;
  }
}
