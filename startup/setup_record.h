// The viewer's settings as stored in the SETUP table of the settings database, with the values
// that stand when the database holds none.
#pragma once
#include <cstdint>
#include <string>

struct SetupRecord {
  std::u16string oem = u"A";
  std::u16string sub_oem = u"A";
  std::u16string cap_path = u"c:\\Viewer\\Capture";
  std::u16string cap_type = u"JPG";
  std::u16string backup_path = u"c:\\Viewer\\DiskBackup";
  std::u16string avi_path = u"c:\\Viewer\\AviBackup";
  std::u16string language = u"English";
  int32_t timeformat = 0;
  int32_t osd_name = 1;
  int32_t osd_res = 1;
  int32_t mute = 0;
  int32_t volume = 10;
  int32_t reserved = 100;  // kept with the record; no column feeds it
};
