/*
 * Tests a file-backed registry: each root hive is a text file such as HKEY_CURRENT_USER.reg with a
 * .lock file beside it in the folder TempRegistry provides, written through a temporary file that
 * is renamed into place. Tests cover the Win32-style Reg* calls and HKEY_CLASSES_ROOT's merge of
 * user and machine classes. They also cover per-user registration, deletion and enumeration, and
 * the depth limit. Damaged or older hive files are read as far as they parse and never written
 * over. The parsed tree is cached until the file changes, and data stays whole across threads,
 * processes and RegistryTransaction.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/com/registry_file.h"
#include "tests/platform/com/temp_registry.h"

namespace {

using RegistryTest = TempRegistry;

// Names are sorted so comparisons do not depend on the directory's listing order.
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
  // The temporary registry starts empty, so the key is new.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char text[] = "line one\nwith % and spaces";
  // sizeof text counts the terminating NUL, which is stored with the string.
  ASSERT_EQ(RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  DWORD number = 0x12345678;
  // A null value name sets the key's default value.
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // What was written is in the file, names without case.
  EXPECT_EQ(com::RegGetString(HKEY_CURRENT_USER, "software\\TEST\\deep", "NAME"), text);
  EXPECT_EQ(com::RegGetDword(HKEY_CURRENT_USER, "Software\\Test\\Deep"), 0x12345678u);
  // The machine hive is a separate file and does not see the user's value.
  EXPECT_FALSE(com::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Test\\Deep", "Name"));

  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Test\\Deep", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char small[4];
  DWORD size = sizeof small, type = 0;
  // A 4-byte buffer is too small: the call fails with ERROR_MORE_DATA and sets size to the bytes
  // needed, the string with its NUL.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  // With no data buffer the missing value is still reported as not found.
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
  // The child writes through its own process; the parent reads afterwards and must get the new
  // value rather than a stale one.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LONG r = com::RegSetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v", "after");
    // _exit ends the child without running the test framework's exit handlers.
    _exit(r == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "v"), "after");
}

// HKEY_CLASSES_ROOT merges both hives: a user value hides the machine one, and subkeys from both
// appear.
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
  // Without per-user registration, writes through the classes root go to the machine hive.
  EXPECT_TRUE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Written"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Written"));
  // ...and to the user's classes alone while per-user registration is on, which also hides
  // the machine classes.
  {
    // While the scope lasts, writes go to the user's classes and the machine classes are hidden,
    // so Written disappears and Thing still reads "user".
    com::PerUserRegistrationScope per_user(true);
    com::RegSetString(HKEY_CLASSES_ROOT, "Mine", "", "y");
    EXPECT_FALSE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Written"));
    EXPECT_EQ(com::RegGetString(HKEY_CLASSES_ROOT, "Thing"), "user");
  }
  EXPECT_TRUE(com::RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\Mine"));
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Mine"));
  // Once the scope ends, the machine classes are visible again.
  EXPECT_TRUE(com::RegKeyExists(HKEY_CLASSES_ROOT, "Written"));
}

TEST_F(RegistryTest, DeletingKeysAndEnumerating) {
  com::RegSetString(HKEY_LOCAL_MACHINE, "Top\\B", "", "b");
  com::RegSetString(HKEY_LOCAL_MACHINE, "Top\\a\\Leaf", "x", "1");
  HKEY top;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Top", 0, KEY_ALL_ACCESS, &top), ERROR_SUCCESS);
  char name[16];
  // Subkeys enumerate in case-insensitive order, so "a" comes before "B".
  EXPECT_EQ(RegEnumKey(top, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(RegEnumKey(top, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(RegEnumKey(top, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  // A 1-byte buffer cannot hold "a" and its terminator.
  EXPECT_EQ(RegEnumKey(top, 0, name, 1), ERROR_MORE_DATA);

  EXPECT_EQ(RegDeleteKey(top, "a"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteKey(top, "B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(top, "a"), ERROR_SUCCESS);
  // RegDeleteTree removes the key with everything below it, and a second call finds nothing.
  EXPECT_EQ(RegDeleteTree(top, "a"), ERROR_FILE_NOT_FOUND);
  DWORD subkeys = 9, values = 9;
  // Top has no subkeys or values left.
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
  // RegDeleteKey refuses the root itself, while RegDeleteTree with an empty path clears what is
  // below it.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);
  // A null handle is refused before the path is looked at.
  EXPECT_EQ(RegOpenKeyEx(nullptr, "x", 0, KEY_READ, &top), ERROR_INVALID_HANDLE);
}

// Reads the whole file as bytes, so tests can check that the registry left it untouched.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Plants hive contents directly, bypassing the registry's own writer.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A version 2 hive holding one registered server.
const std::string kServerHive =
    "vidrack-registry 2\n"
    "K :CLSID .\n"
    "K :CLSID\\Server .\n"
    "V 1 : :Server%20Class .\n"
    "K :CLSID\\Server\\InprocServer32 .\n"
    "V 1 : :/usr/lib/vidrack.so .\n"
    "end\n";

// Each damaged file can still be read as far as it parses, but every write is refused with
// ERROR_BADDB and the file keeps its exact bytes. A version 2 record ends with " ." and the file
// with "end", so cutting before "end" keeps whole records while a record missing its mark is lost.
TEST_F(RegistryTest, FileThatDoesNotParseIsNeverWrittenOver) {
  // A path of 500,000 segments, far deeper than com::hive::kMaxKeyDepth, which the depth test
  // below checks.
  const std::string deep_path = [] {
    std::string path = "a";
    for (int i = 1; i < 500000; ++i) path += "\\a";
    return path;
  }();
  // server_kept: the registered server's path is a whole record before the damage.
  const struct {
    const char* what;
    std::string bytes;
    bool server_kept;
  } cases[] = {
      {"another version", "vidrack-registry 3\nK :CLSID\\Server\\InprocServer32 .\nV 1 : :/x .\nend\n", false},
      {"not a hive", "hello\n", false},
      {"cut inside a value", kServerHive.substr(0, kServerHive.find("vidrack.so")), false},
      {"cut after a record", kServerHive.substr(0, kServerHive.find("end")), true},
      {"record without its end mark", "vidrack-registry 2\nK :CLSID\\Server\\InprocServer32\nV 1 : :/x .\nend\n", false},
      {"version 1 cut inside a value", "vidrack-registry 1\nK :CLSID\\Server\\InprocServer32\nV 1 : :/usr/lib/vidr", false},
      {"unknown record", kServerHive + "X something .\n", true},
      {"bad escapes and types", "vidrack-registry 1\nK :Good\nV 1 :v :kept\nK :Bad%Z1\nV 1 :x\nV 4 :n :%01\nV 99 :w :x\n", false},
      {"key 500,000 deep", "vidrack-registry 2\nK :" + deep_path + " .\nend\n", false},
  };
  const std::string hive_path = root_ + "/HKEY_LOCAL_MACHINE.reg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(hive_path, c.bytes);
    // Reads still work on a file that does not parse, as far as its contents allow.
    const auto server = com::RegGetString(HKEY_LOCAL_MACHINE, "CLSID\\Server\\InprocServer32");
    if (c.server_kept) {
      EXPECT_EQ(server, "/usr/lib/vidrack.so");
    } else {
      EXPECT_FALSE(server) << *server;
    }
    EXPECT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "CLSID\\Other", "", "x"), ERROR_BADDB);
    // Its result is not checked; it must also leave the file unchanged.
    RegDeleteTree(HKEY_LOCAL_MACHINE, "CLSID");
    // A boolean check keeps the file contents, up to a million bytes for the deep-key case, out of
    // the failure message.
    EXPECT_TRUE(ReadFile(hive_path) == c.bytes) << "the file was changed";
  }
}

// Inside a transaction a damaged hive refuses each change as a single call does, keeps none
// of them afterwards, and leaves the other hive's changes to be written.
TEST_F(RegistryTest, TransactionOnADamagedHiveKeepsNoneOfItsChanges) {
  const std::string hive_path = root_ + "/HKEY_LOCAL_MACHINE.reg";
  const std::string damaged = kServerHive.substr(0, kServerHive.find("end"));
  WriteFile(hive_path, damaged);
  {
    // Changes to both hives are grouped; HKLM's change is refused at once, as outside a
    // transaction.
    com::RegistryTransaction change;
    EXPECT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "CLSID\\Other", "", "x"), ERROR_BADDB);
    EXPECT_EQ(com::RegSetString(HKEY_CURRENT_USER, "Fine", "", "y"), ERROR_SUCCESS);
    // Commit still succeeds and writes only the user hive; the damaged machine file keeps its
    // bytes.
    EXPECT_EQ(change.Commit(), ERROR_SUCCESS);
  }
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "CLSID\\Other"));
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "CLSID\\Server\\InprocServer32"), "/usr/lib/vidrack.so");
  EXPECT_EQ(com::RegGetString(HKEY_CURRENT_USER, "Fine"), "y");
  EXPECT_TRUE(ReadFile(hive_path) == damaged) << "the file was changed";
}

// Valid records before and after the bad lines are kept, while the key with the bad %Z1 escape is
// skipped together with its values.
TEST_F(RegistryTest, DamagedFileIsReadAsFarAsItMakesSense) {
  WriteFile(root_ + "/HKEY_LOCAL_MACHINE.reg",
            "vidrack-registry 1\nK :Good\nV 1 :v :kept\nK :Bad%Z1\nV 1 :x :y\nV 4 :n :%01\ngarbage line\n"
            "K :Later\nV 1 :v :also\n\xff\xfe\n");
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Good", "v"), "kept");
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Later", "v"), "also");
  EXPECT_FALSE(com::RegGetString(HKEY_LOCAL_MACHINE, "Bad", "x"));
}

// Each accepted form is read, and the next write rewrites the file in version 2 form with " ."
// record marks and a final "end".
TEST_F(RegistryTest, LineEndsByteOrderMarkAndVersionOneAreReadAndRewritten) {
  // %20 decodes to a space, and the four bytes 01 00 00 00 read as the DWORD 1 in little-endian
  // order.
  const std::string v1 = "vidrack-registry 1\nK :CLSID\\Server\nV 1 : :Server%20Class\nV 4 :n :%01%00%00%00\n";
  auto crlf = [](std::string text) {
    // Inserts \r before each \n; the search resumes at at + 2 to step past the \r\n just made.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 1", v1},
      {"CRLF line ends", crlf(v1)},
      {"byte-order mark", "\xEF\xBB\xBF" + v1},
      {"blank after the header", "vidrack-registry 1 \t\n" + v1.substr(v1.find('\n') + 1)},
      {"version 2 with CRLF", crlf(kServerHive)},
  };
  const std::string hive_path = root_ + "/HKEY_LOCAL_MACHINE.reg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(hive_path, c.bytes);
    EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "CLSID\\Server"), "Server Class");
    // Only inputs with a V 4 record hold the DWORD n.
    if (c.bytes.find("V 4") != std::string::npos) {
      EXPECT_EQ(com::RegGetDword(HKEY_LOCAL_MACHINE, "CLSID\\Server", "n"), 1u);
    }
    ASSERT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "CLSID\\Other", "", "x"), ERROR_SUCCESS);
    EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "CLSID\\Server"), "Server Class");
    const std::string rewritten = ReadFile(hive_path);
    EXPECT_EQ(rewritten.substr(0, rewritten.find('\n')), "vidrack-registry 2");
    EXPECT_NE(rewritten.find("K :CLSID\\Other .\n"), std::string::npos);
    EXPECT_EQ(rewritten.substr(rewritten.size() - 4), "end\n");
  }
}

TEST_F(RegistryTest, KeysNestAtMostFiveHundredTwelveDeep) {
  std::string path = "k";
  // Starting at 1 makes a path of exactly kMaxKeyDepth segments.
  for (size_t depth = 1; depth < com::hive::kMaxKeyDepth; ++depth) path += "\\k";
  EXPECT_EQ(com::RegSetString(HKEY_CURRENT_USER, path, "", "deepest"), ERROR_SUCCESS);
  EXPECT_EQ(com::RegGetString(HKEY_CURRENT_USER, path), "deepest");
  // One more level is refused, and no part of the deeper key is created.
  EXPECT_EQ(com::RegSetString(HKEY_CURRENT_USER, path + "\\k", "", "deeper"), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(com::RegKeyExists(HKEY_CURRENT_USER, path + "\\k"));
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "k"), ERROR_SUCCESS);
}

// Destroying a tree 500,000 levels deep must not recurse once per level.
TEST(RegistryTree, HalfAMillionLevelsAreDestroyedWithoutRecursion) {
  auto root = std::make_unique<com::hive::Node>();
  com::hive::Node* node = root.get();
  // Each level holds one child "a", making a single chain.
  for (int depth = 0; depth < 500000; ++depth) {
    auto& child = node->children["a"];
    child = std::make_unique<com::hive::Node>();
    node = child.get();
  }
  root.reset();  // a recursive destruction would overflow the stack here
  SUCCEED();
}

TEST_F(RegistryTest, TemporaryFilesOfDeadWritersAreRemoved) {
  ASSERT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Kept", "", "k"), ERROR_SUCCESS);
  // What a writer killed between writing its temporary file and renaming it leaves behind.
  WriteFile(root_ + "/HKEY_LOCAL_MACHINE.reg.a1B2c3", "vidrack-registry 2\nK :Half");
  WriteFile(root_ + "/HKEY_LOCAL_MACHINE.reg.zzzzzz", "");
  // A temporary-looking file of another name is left alone.
  WriteFile(root_ + "/unrelated.reg.abcdef", "");
  // This write is what clears the leftover files.
  ASSERT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Kept", "v", "x"), ERROR_SUCCESS);
  EXPECT_EQ(FilesIn(root_), (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg",
                                                      "unrelated.reg.abcdef"}));
  // The half-written temporary content was never read in place of the hive.
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Kept"), "k");
}

TEST_F(RegistryTest, TreeIsParsedAgainOnlyWhenTheFileChanged) {
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Many\\K" + std::to_string(i), "", "v"), ERROR_SUCCESS);
  // Baseline taken after the writes, so only later parses are counted.
  const size_t parses = com::RegistryFileParses();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Many\\K" + std::to_string(i)), "v");
  ASSERT_EQ(com::RegSetString(HKEY_LOCAL_MACHINE, "Many\\K0", "", "w"), ERROR_SUCCESS);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Many\\K0"), "w");
  // This process's own reads and writes are served from the cached tree.
  EXPECT_EQ(com::RegistryFileParses(), parses) << "our own reads and writes need no parse";

  // Another writer replaces the file: the next call sees its content.
  const std::string hive_path = root_ + "/HKEY_LOCAL_MACHINE.reg";
  // Written to a side file and renamed, so the hive is replaced in one step.
  WriteFile(hive_path + ".new", kServerHive);
  ASSERT_EQ(std::rename((hive_path + ".new").c_str(), hive_path.c_str()), 0);
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "CLSID\\Server\\InprocServer32"), "/usr/lib/vidrack.so");
  // The replacement file is taken whole, so the Many keys are gone.
  EXPECT_FALSE(com::RegKeyExists(HKEY_LOCAL_MACHINE, "Many"));
  // Exactly one parse, for the replaced file.
  EXPECT_EQ(com::RegistryFileParses(), parses + 1);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own value names under one key, so all 40 survive only if no thread's
    // write overwrites another's file.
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
  // A null subkey count is accepted when only the value count is wanted.
  RegQueryInfoKey(key, nullptr, &values);
  RegCloseKey(key);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kWrites));
}

// Writers that delete a key and build it again, each as one transaction, and readers beside
// them: a reader finds the key whole (both values, of one writer) or not at all, and the
// last writer's key is there at the end.
TEST_F(RegistryTest, TransactionsAreSeenWholeOrNotAtAll) {
  constexpr int kWriters = 3;
  constexpr int kRebuilds = 15;
  // Tells the reader thread when to stop.
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, &writers_left] {
      const std::string name = "writer" + std::to_string(w);
      for (int i = 0; i < kRebuilds; ++i) {
        // The delete and both writes are committed as one change.
        com::RegistryTransaction change;
        RegDeleteTree(HKEY_LOCAL_MACHINE, "Shared");
        com::RegSetString(HKEY_LOCAL_MACHINE, "Shared", "first", name);
        com::RegSetString(HKEY_LOCAL_MACHINE, "Shared\\Sub", "second", name);
        EXPECT_EQ(change.Commit(), ERROR_SUCCESS);
      }
      writers_left.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    const std::string first = "Shared|first=s:";
    while (writers_left.load() > 0) {
      std::vector<std::string> lines;
      {
        com::RegistryTransaction look;  // the key's parts read at one moment
        lines = com::RegDumpTree(HKEY_LOCAL_MACHINE, "Shared");
      }
      // An absent key is an allowed result.
      if (lines.empty()) continue;
      // The Shared|first line sorts last, after Shared\\Sub lines, so it names the writer whose
      // key was read.
      const std::string writer = lines.back().substr(0, first.size()) == first ? lines.back().substr(first.size()) : "";
      // The full dump expected for a key built by that one writer.
      const std::vector<std::string> whole = {"Shared", "Shared\\Sub", "Shared\\Sub|second=s:" + writer, first + writer};
      if (writer.empty() || lines != whole) torn.fetch_add(1);
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  // After all writers finish, the key exists and both values come from the same writer.
  EXPECT_TRUE(com::RegGetString(HKEY_LOCAL_MACHINE, "Shared", "first").has_value());
  EXPECT_EQ(com::RegGetString(HKEY_LOCAL_MACHINE, "Shared", "first"),
            com::RegGetString(HKEY_LOCAL_MACHINE, "Shared\\Sub", "second"));
}

// The root folder comes from VIDRACK_REGISTRY_ROOT if set, else XDG_DATA_HOME/vidrack/registry,
// else HOME/.local/share/vidrack/registry.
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
