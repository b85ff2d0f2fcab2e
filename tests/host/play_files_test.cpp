// `vxhost play` run as a user runs it, watched from outside: however the play is ended (a
// signal from the terminal, a reader that closed the output pipe) the backup's files are
// completed, as ffprobe and the SAMI footer show; a backup that fails names the files and the
// reason, and lists only the files this play wrote, even beside another play writing into
// the same folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/com/temp_registry.h"
#include "tests/support/program_run.h"
#include "tests/support/reference_tools.h"
#include "tests/videoctrl/probe/reference_tools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(120);

// vxhost started with its standard output and error going where the test says, ended (killed)
// with the test when still running.
class Vxhost {
 public:
  struct Setup {
    std::vector<std::string> args;          // after the program's name
    int output_fd = -1;                     // its standard output
    int error_fd = -1;                      // its standard error
    std::vector<std::string> env;           // NAME=value, in place of inherited ones
    std::optional<rlim_t> file_size_limit;  // bytes (ulimit -f)
  };

  explicit Vxhost(const Setup& setup) {
    std::vector<std::string> argv_text = {VXHOST_PATH};
    argv_text.insert(argv_text.end(), setup.args.begin(), setup.args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& extra : setup.env)
        replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
      if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(setup.output_fd, 1);
      dup2(setup.error_fd, 2);
      if (setup.file_size_limit) {
        const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Vxhost() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Vxhost(const Vxhost&) = delete;
  Vxhost& operator=(const Vxhost&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  void Signal(int number) const { kill(pid_, number); }
  // Its exit status (128 + the signal's number when a signal ended it) once it ends within
  // the test's patience; empty otherwise.
  std::optional<int> WaitExit() {
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

std::string FileText(const fs::path& path) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A file the child writes into; closed on exec so that no other child keeps it.
int OpenOutput(const fs::path& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

// Waits until `done` holds, within the test's patience.
template <class Condition>
bool WaitFor(Condition done) {
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pictures of an AVI file's video that ffprobe decodes; -1 when it warns or fails.
int DecodedPictures(const fs::path& avi, std::string* said) {
  int status = 0;
  *said = RunCommand(
      "ffprobe -v warning -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
          testsupport::quoted(avi),
      &status);
  if (status != 0) return -1;
  char* end = nullptr;
  const long pictures = std::strtol(said->c_str(), &end, 10);
  const bool only_the_count = end != said->c_str() && std::string(end).find_first_not_of(" \n") == std::string::npos;
  return only_the_count ? static_cast<int>(pictures) : -1;
}

// The AVI file holds at least `at_least` pictures that ffprobe decodes, and the SAMI file
// beside it ends with its footer.
void ExpectCompleteFiles(const fs::path& base, int at_least, int at_most) {
  std::string probe;
  const int pictures = DecodedPictures(base.string() + ".avi", &probe);
  EXPECT_GE(pictures, at_least) << base << ".avi: " << probe;
  EXPECT_LE(pictures, at_most) << base << ".avi: " << probe;
  const std::string sami = FileText(base.string() + ".smi");
  EXPECT_NE(sami.find("</SAMI>", sami.size() > 16 ? sami.size() - 16 : 0), std::string::npos) << base << ".smi\n"
                                                                                              << sami;
}

class HostPlayFiles : public TempRegistry {
 protected:
  static void SetUpTestSuite() { streams_ = new TempDir("vxhost-files"); }
  static void TearDownTestSuite() {
    delete streams_;
    streams_ = nullptr;
  }
  void SetUp() override {
    TempRegistry::SetUp();
    for (const char* tool : {"ffmpeg", "ffprobe", "x264"}) TESTSUPPORT_REQUIRE_TOOL(tool);
  }

  // A 176x144 stream of `pictures` pictures at 30 a second (a key picture every 30) named
  // `name`.264, made once per test program.
  static fs::path Stream(const std::string& name, int pictures) {
    const fs::path folder = streams_->path() / (name + "-" + std::to_string(pictures));
    const fs::path stream = folder / (name + ".264");
    if (fs::exists(stream)) return stream;
    fs::create_directories(folder);
    const fs::path clip = testsupport::make_test_clip(folder, 176, 144, pictures, "testsrc");
    return testsupport::encode_x264(folder, clip, 176, 144, name, "--bframes 0 --weightp 0 --ref 1 --keyint 30", "30");
  }

  fs::path Output(const std::string& name) const { return fs::path(root_) / name; }

  static TempDir* streams_;
};
TempDir* HostPlayFiles::streams_ = nullptr;

// Closing the terminal (SIGHUP) ends a play as Ctrl-C and SIGTERM do: the snapshot is written
// and the backup's files are completed. A reader that closes the output pipe (`| head -2`)
// does not end it: the play runs to its end and completes its files too.
TEST_F(HostPlayFiles, SignalsAndAClosedOutputPipeLeaveCompleteFiles) {
  constexpr int kPictures = 150;  // 5 s at 30 a second
  const fs::path stream = Stream("gate", kPictures);
  ASSERT_FALSE(stream.empty());
  const struct {
    const char* what;
    int signal;  // 0: the output pipe is closed instead
  } cases[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"closed output pipe", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Output(c.what);
    fs::create_directories(folder);
    const fs::path said = folder / "said.txt";
    const fs::path errors = folder / "errors.txt";
    const int said_fd = OpenOutput(said);
    const int errors_fd = OpenOutput(errors);
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    std::optional<Vxhost> play;
    play.emplace(Vxhost::Setup{{"play", "--realtime", "--snapshot", (folder / "view.bmp").string(), "--backup",
                                (folder / "backup").string(), stream.string()},
                               c.signal ? said_fd : pipe_ends[1],
                               errors_fd,
                               {},
                               {}});
    close(pipe_ends[1]);
    close(said_fd);
    close(errors_fd);
    ASSERT_TRUE(play->Started());
    if (c.signal) {
      // Two figures printed: pictures have been fed and backed up for about two seconds.
      ASSERT_TRUE(WaitFor([&] { return Count(FileText(said), "images per second") >= 2; })) << FileText(said);
      play->Signal(c.signal);
    } else {
      // The first two lines, as `head -2` reads them; then the reader goes.
      std::string lines;
      char byte = 0;
      while (Count(lines, "\n") < 2 && read(pipe_ends[0], &byte, 1) == 1) lines.push_back(byte);
      EXPECT_EQ(Count(lines, "\n"), 2u) << lines;
    }
    close(pipe_ends[0]);
    const std::optional<int> status = play->WaitExit();
    ASSERT_TRUE(status) << "vxhost did not end\n" << FileText(said) << FileText(errors);
    EXPECT_EQ(*status, 0) << FileText(said) << FileText(errors);
    ExpectCompleteFiles(folder / "backup" / "CH01_gate", c.signal ? 30 : kPictures / 2, kPictures);
    const std::string bitmap = FileText(folder / "view.bmp");
    EXPECT_TRUE(bitmap.size() > 54 && bitmap.compare(0, 2, "BM") == 0) << "no snapshot\n" << FileText(errors);
  }
}

// Two plays back up streams of the same name into one folder at the same time: the second
// cannot open the files the first is writing. It names them and says they are in use, and
// lists none of them as its own; the first play's files stay whole.
TEST_F(HostPlayFiles, ASecondPlayIntoTheSameFolderNamesTheFilesInUseAndListsNoneOfThem) {
  const fs::path long_stream = Stream("good", 900);  // 30 s at 30 a second: the first play outlasts the second
  const fs::path short_stream = Stream("good", 45);
  ASSERT_FALSE(long_stream.empty());
  ASSERT_FALSE(short_stream.empty());
  const fs::path backup = Output("backup");
  const fs::path first_said = Output("first.txt");
  const int first_fd = OpenOutput(first_said);
  Vxhost first(Vxhost::Setup{
      {"play", "--realtime", "--backup", backup.string(), long_stream.string()}, first_fd, first_fd, {}, {}});
  close(first_fd);
  ASSERT_TRUE(first.Started());
  // The control opens the AVI file, then the SAMI file, on the first picture.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(backup / "CH01_good.smi"); })) << FileText(first_said);

  const ProgramRun second = testsupport::run_program(
      VXHOST_PATH, {"play", "--backup", backup.string(), short_stream.string()}, Output("second.txt"));
  ASSERT_TRUE(first.Running()) << "the first play ended before the second was done\n" << FileText(first_said);
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(
      second.output.find("could not open its backup file " + (backup / "CH01_good.avi").string() + ": it is in use"),
      std::string::npos)
      << second.output;
  EXPECT_NE(second.output.find("backup: " + backup.string() + " (no file written)"), std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("  CH01_good"), std::string::npos) << second.output;

  first.Signal(SIGTERM);
  const std::optional<int> status = first.WaitExit();
  ASSERT_TRUE(status) << FileText(first_said);
  EXPECT_EQ(*status, 0) << FileText(first_said);
  EXPECT_NE(FileText(first_said).find("  CH01_good.avi\n  CH01_good.smi"), std::string::npos) << FileText(first_said);
  ExpectCompleteFiles(backup / "CH01_good", 1, 900);
}

// Backups that cannot be written as asked say which files and why: a folder whose path is
// longer than the control takes, a folder that leaves too little room for the camera names or
// none at all (the files' paths then run past 259 characters: what is said must not claim
// otherwise), files that reach the limit on file size (a full disk shows the same way), and a
// registry that cannot be written. A camera name keeps the characters a file name can hold.
TEST_F(HostPlayFiles, BackupAndRegistryFailuresNameTheFilesAndTheReason) {
  const fs::path stream = Stream("good", 150);
  ASSERT_FALSE(stream.empty());
  const fs::path short_stream = Stream("good", 30);
  ASSERT_FALSE(short_stream.empty());
  const fs::path gate = Stream("정문 cam 1", 30);
  ASSERT_FALSE(gate.empty());
  const fs::path plain_file = Output("plain.txt");
  std::ofstream(plain_file) << "a file, not a folder";
  // Folders of an exact length: the temporary folder, then one long name.
  const auto folder_of = [&](size_t length) {
    const std::string base = Output("f").string() + "-";
    return fs::path(base + std::string(length - base.size(), 'd'));
  };
  const fs::path too_long = folder_of(270);
  const fs::path tight = folder_of(250);
  const fs::path longest = folder_of(259);
  const fs::path limited = Output("limited");
  const std::string left_out = " is backed up as CH01.avi and CH01.smi: the backup folder's path leaves no room for "
                               "its camera name";
  struct Case {
    const char* what;
    fs::path stream;
    fs::path backup;
    std::vector<std::string> env;
    std::optional<rlim_t> file_size_limit;
    int exit_code;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"folder too long",
       stream,
       too_long,
       {},
       {},
       1,
       {"vxhost: cannot back up into " + too_long.string() +
        ": its path has 270 characters, and the video control takes at most 259"}},
      // 250 characters, the separator and "CH01_" leave two of the 259 for the name.
      {"names cut",
       stream,
       tight,
       {},
       {},
       0,
       {"vxhost: " + stream.string() +
            " is backed up as CH01_go.avi and CH01_go.smi: its camera name is cut to keep the path before the "
            "extension within 259 characters\n",
        "  CH01_go.avi\n  CH01_go.smi\n"}},
      {"the longest folder", short_stream, longest, {}, {}, 0,
       {"vxhost: " + short_stream.string() + left_out + "\n", "  CH01.avi\n  CH01.smi\n"}},
      {"a name of any characters", gate, Output("gate"), {}, {}, 0,
       {"  CH01_정문 cam 1.avi\n  CH01_정문 cam 1.smi\n"}},
      {"file size limit",
       stream,
       limited,
       {},
       rlim_t{64 * 1024},
       1,
       {"vxhost: the video control could not write all of its backup file " + (limited / "CH01_good.avi").string() +
            ": File too large: this process may write files of at most 65536 bytes (ulimit -f)",
        "  CH01_good.avi (incomplete)\n  CH01_good.smi\n"}},
      {"registry not writable",
       stream,
       Output("unused"),
       {"VIDRACK_REGISTRY_ROOT=" + (plain_file / "registry").string()},
       {},
       1,
       {"for the current user failed: the registry folder " + (plain_file / "registry").string() +
        " takes no files: " + plain_file.string() + " is not a folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path said = Output(std::string(c.what) + ".txt");
    const int said_fd = OpenOutput(said);
    Vxhost play(Vxhost::Setup{
        {"play", "--backup", c.backup.string(), c.stream.string()}, said_fd, said_fd, c.env, c.file_size_limit});
    close(said_fd);
    ASSERT_TRUE(play.Started());
    const std::optional<int> status = play.WaitExit();
    ASSERT_TRUE(status) << FileText(said);
    EXPECT_EQ(*status, c.exit_code) << FileText(said);
    for (const std::string& text : c.says) EXPECT_NE(FileText(said).find(text), std::string::npos) << FileText(said);
    // Those paths are longer than 259 characters: nothing said may claim they are within it.
    if (c.backup == longest) {
      EXPECT_EQ(FileText(said).find("259 characters"), std::string::npos) << FileText(said);
    }
  }
  // The files the control wrote where the folder left no room for the name: paths of 268
  // characters, which ffprobe reads whole.
  EXPECT_EQ((longest / "CH01.avi").string().size(), 268u);
  ExpectCompleteFiles(longest / "CH01", 30, 30);
  ExpectCompleteFiles(Output("gate") / "CH01_정문 cam 1", 30, 30);
}

// A disk that is really full: a small file system of the test's own, mounted where only the
// play sees it (a mount namespace of its own; as an ordinary user inside a user namespace).
TEST_F(HostPlayFiles, AFullDiskIsNamedAsTheReason) {
  const fs::path stream = Stream("good", 150);
  ASSERT_FALSE(stream.empty());
  const fs::path disk = Output("disk");
  fs::create_directories(disk);
  // 64 KB: the AVI file of five seconds needs more, its SAMI file less.
  const std::string mount = "mount -t tmpfs -o size=64k none " + disk.string();
  int status = 0;
  std::string unshare;
  for (const char* command : {"unshare --mount", "unshare --user --map-root-user --mount"}) {
    RunCommand(std::string(command) + " sh -c " + testsupport::quoted(mount), &status);
    if (status == 0) {
      unshare = command;
      break;
    }
  }
  if (unshare.empty()) GTEST_SKIP() << "no small file system can be mounted here (unshare)";
  const fs::path backup = disk / "backup";
  const std::string play = std::string(VXHOST_PATH) + " play --backup " + backup.string() + " " + stream.string();
  const std::string said = RunCommand(unshare + " sh -c " + testsupport::quoted(mount + " && " + play), &status);
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("vxhost: the video control could not write all of its backup file " +
                      (backup / "CH01_good.avi").string() + ": No space left on device"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("  CH01_good.avi (incomplete)\n"), std::string::npos) << said;
}

}  // namespace
