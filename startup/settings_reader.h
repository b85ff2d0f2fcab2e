// Reads the settings record from the database "Viewer\olvexa.dll" under the common
// application-data folder. The folder, and an empty database file when none exists, are
// created on the way (the database is written by another program; this one only reads it).
#pragma once
#include <string>

#include "startup/setup_record.h"

// The database file in the system's form, or empty when there is no common application-data
// folder.
std::u16string SettingsDatabasePath();

// 1 when a row of SETUP was read into `record`, else 0 with `record` unchanged: no data folder,
// no SETUP table, an empty table, or any database error (a missing column, a corrupt file).
int LoadSetupRecord(SetupRecord& record);
