#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "temp_registry.h"

namespace {

using RegistryTest = TempRegistry;

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RegistryTest, ValuesPersistInTheHiveFile) {
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Test\\Deep", 0, nullptr, 0, KEY_WRITE,
                           nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char text[] = "line one\nwith % and spaces";
  ASSERT_EQ(RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  DWORD number = 0x12345678;
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // Each read goes back to the file: what was written is there, names without case.
  EXPECT_EQ(com::RegGetString(HKEY_CURRENT_USER, "software\\TEST\\deep", "NAME"), text);
  EXPECT_EQ(com::RegGetDword(HKEY_CURRENT_USER, "Software\\Test\\Deep"), 0x12345678u);
  EXPECT_FALSE(com::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Test\\Deep", "Name"));

  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Test\\Deep", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char small[4];
  DWORD size = sizeof small, type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  // Only the hive and its lock file remain: the temporary file was renamed into place.
  EXPECT_EQ(FilesIn(root_),
            (std::vector<std::string>{"HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.reg"}));
}

TEST_F(RegistryTest, AnotherProcessSeesChangesAtOnce) {
  EXPECT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v", "before"),
            ERROR_SUCCESS);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v"), "before");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LONG r = com::RegSetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v", "after");
    _exit(r == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v"), "after");
}

TEST_F(RegistryTest, ClassesRootReadsUserClassesOverMachineClasses) {
  com::RegSetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\Thing", "", "machine");
  com::RegSetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\Thing\\OnlyMachine", "", "m");
  com::RegSetString(HKEY_CURRENT_USER, "Software\\Classes\\Thing", "", "user");
  com::RegSetString(HKEY_CURRENT_USER, "Software\\Classes\\Thing\\OnlyUser", "", "u");

  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Thing"), "user");
  EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Thing\\OnlyMachine"), "m");
  EXPECT_EQ(com::RegDumpTree(HKEY_CLASSES_ROOT, "Thing"),
            (std::vector<std::string>{"Thing", "Thing\\OnlyMachine", "Thing\\OnlyMachine|@=s:m",
                                      "Thing\\OnlyUser", "Thing\\OnlyUser|@=s:u",
                                      "Thing|@=s:user"}));

  // Writes through the classes root go to the machine classes...
  com::RegSetString(HKEY_CLASSES_ROOT, "Written", "", "x");
  EXPECT_TRUE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Written"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Written"));
  // ...and to the user's classes alone while per-user registration is on, which also hides
  // the machine classes.
  {
    com::PerUserRegistrationScope per_user(true);
    com::RegSetString(HKEY_CLASSES_ROOT, "Mine", "", "y");
    EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Written"));
    EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Thing"), "user");
  }
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Mine"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Mine"));
  EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Written"));
}

TEST_F(RegistryTest, DeletingKeysAndEnumerating) {
  com::RegSetString(HKEY_LOCAL_MACHINE, "Top\\B", "", "b");
  com::RegSetString(HKEY_LOCAL_MACHINE, "Top\\a\\Leaf", "x", "1");
  HKEY top;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Top", 0, KEY_ALL_ACCESS, &top), ERROR_SUCCESS);
  char name[16];
  EXPECT_EQ(RegEnumKey(top, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(RegEnumKey(top, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(RegEnumKey(top, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKey(top, 0, name, 1), ERROR_MORE_DATA);

  EXPECT_EQ(RegDeleteKey(top, "a"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteKey(top, "B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(top, "a"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(top, "a"), ERROR_FILE_NOT_FOUND);
  DWORD subkeys = 9, values = 9;
  EXPECT_EQ(RegQueryInfoKey(top, &subkeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Top"), ERROR_SUCCESS);
  // The handle outlives its key and fails cleanly.
  const char v[] = "z";
  EXPECT_EQ(RegSetValueEx(top, "n", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), 2),
            ERROR_KEY_DELETED);
  RegCloseKey(top);
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, ""), ERROR_SUCCESS);  // what is below the root
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyEx(nullptr, "x", 0, KEY_READ, &top), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DamagedFileIsReadAsFarAsItMakesSense) {
  com::RegSetString(HKEY_LOCAL_MACHINE, "Good", "v", "kept");
  {
    std::ofstream out(root_ + "/HKEY_LOCAL_MACHINE.reg", std::ios::app);
    out << "K :Bad%Z1\nV 1 :x\nV 4 :n :%01\nV 99 :weird :x\ngarbage line\nK\n\xff\xfe\n";
  }
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Good", "v"), "kept");
  EXPECT_FALSE(com::RegGetString(HKEY_LOCAL_MACHINE, "Bad", "x"));
  EXPECT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Good", "w", "new"), ERROR_SUCCESS);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Good", "v"), "kept");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i)
        com::RegSetString(HKEY_LOCAL_MACHINE, "Busy", "t" + std::to_string(t) + "_" + std::to_string(i),
                          std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Busy", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  RegQueryInfoKey(key, nullptr, &values);
  RegCloseKey(key);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kWrites));
}

TEST(RegistryRoot, FollowsTheEnvironment) {
  setenv("VIDRACK_REGISTRY_ROOT", "/tmp/somewhere", 1);
  EXPECT_EQ(com::RegistryRootFolder(), "/tmp/somewhere");
  unsetenv("VIDRACK_REGISTRY_ROOT");
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(com::RegistryRootFolder(), "/data/home/vidrack/registry");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(com::RegistryRootFolder(), "/home/someone/.local/share/vidrack/registry");
}

}  // namespace
