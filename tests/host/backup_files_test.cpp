// The names of a backup's files as vxhost plans them with the control: a camera name keeps every
// character a file name can hold, and a folder too long for the whole name is told apart from
// one that leaves no room for any of it.
#include "host/vxhost/backup_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "videoctrl/backup/backup_file_name.h"

namespace {

TEST(BackupFiles, CameraNamesKeepWhatAFileNameCanHold) {
  struct Case {
    std::string stream;
    std::string camera;
  } const cases[] = {
      {"/streams/정문 cam 1.264", "정문 cam 1"},
      {"gate-2_east.h264", "gate-2_east"},
      {"caf\xC3\xA9 (rear) #3.264", "caf\xC3\xA9 (rear) #3"},
      // What the control keeps out of a file name: a separator, a control character, a run of dots.
      {"back\\slash.264", "back_slash"},
      {"tab\there.264", "tab_here"},
      {"a..b.264", "a__b"},
      // 32 characters at most, never half of one.
      {"abcdefghijklmnopqrstuvwxyz0123456789.264", "abcdefghijklmnopqrstuvwxyz012345"},
      {"정문정문정문정문정문정문정문정문정문정문정문정문정문정문정문정문정문.264", "정문정문정문정문정문정문정문정문정문정문정문정문정문정문정문정문"},
      {"\xF0\x9F\x93\xB7" "abcdefghijklmnopqrstuvwxyz0123456789.264",
       "\xF0\x9F\x93\xB7" "abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    EXPECT_EQ(vxhost::CameraNameFor(c.stream), c.camera);
  }
}

// A folder of more than 251 characters leaves no room for the camera name: the files are then
// named after the channel alone, and their paths run past the control's 259 characters.
TEST(BackupFiles, ANameCutIsToldApartFromANameLeftOut) {
  struct Case {
    size_t folder_length;
    std::string file;  // the AVI file's name
    bool cut, left_out;
  } const cases[] = {
      {200, "CH01_gate.avi", false, false},
      {250, "CH01_ga.avi", true, false},
      {251, "CH01_g.avi", true, false},
      {252, "CH01_.avi", true, true},
      {253, "CH01.avi", true, true},
      {254, "CH01.avi", true, true},
      {259, "CH01.avi", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder_length);
    const std::string folder = "/" + std::string(c.folder_length - 1, 'd');
    std::string error;
    const std::optional<std::vector<vxhost::ChannelFiles>> files = vxhost::PlanBackupFiles(folder, {"gate"}, &error);
    ASSERT_TRUE(files) << error;
    ASSERT_EQ(files->size(), 1u);
    const vxhost::ChannelFiles& channel = (*files)[0];
    EXPECT_EQ(channel.avi.filename().string(), c.file);
    EXPECT_EQ(channel.sami.filename().string(), c.file.substr(0, c.file.size() - 3) + "smi");
    EXPECT_EQ(channel.name_cut, c.cut);
    EXPECT_EQ(channel.name_left_out, c.left_out);
    const size_t path_length = channel.avi.string().size();
    if (c.folder_length <= 253) {
      EXPECT_LE(path_length, kBackupPathUnitsMax + kBackupExtensionUnits);
    } else {
      EXPECT_EQ(path_length, c.folder_length + std::string("/CH01.avi").size());
    }
  }
}

}  // namespace
