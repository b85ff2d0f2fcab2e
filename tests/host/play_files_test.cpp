// `vxhost play` run as a user runs it, watched from outside: however the play is ended (a
// signal from the terminal, a terminal that closes, a reader that closed the output pipe) the
// backup's files are completed, as ffprobe and the SAMI footer show; a second Ctrl-C ends it
// at once and says what that leaves undone; a backup that fails names the files and the
// reason, and lists only the files this play wrote, even beside another play writing into
// the same folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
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
  pid_t Pid() const { return pid_; }
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  void Signal(int number) const { kill(pid_, number); }
  // Its exit status (128 + the signal's number when a signal ended it) once it ends within
  // `patience`; empty otherwise.
  std::optional<int> WaitExit(Clock::duration patience = kPatience) {
    for (const auto deadline = Clock::now() + patience; Clock::now() < deadline;) {
      int status = 0;
      rusage usage{};
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = -1;
        peak_kib_ = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  // Its peak resident memory, once it has ended (KiB).
  long PeakKib() const { return peak_kib_; }

 private:
  pid_t pid_ = -1;
  long peak_kib_ = 0;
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

// The first program of that name in the folders of PATH; empty when there is none.
fs::path OnPath(const std::string& program) {
  std::istringstream folders(getenv("PATH") ? getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::error_code ec;
    if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, ec)) return fs::path(folder) / program;
  }
  return {};
}

// The entries of the environment, less those named, with `extra` added.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& left_out,
                                         const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool named = false;
    for (const std::string& name : left_out) named = named || entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!named) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The null-terminated vector of `text`, which must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& text) {
  std::vector<char*> pointers;
  for (std::string& t : text) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// While it lives, this process adopts the descendants that lose their parent (a shell's job
// once the shell has ended), so that it can wait for them and learn how they ended.
class AdoptedOrphans {
 public:
  AdoptedOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptedOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  AdoptedOrphans(const AdoptedOrphans&) = delete;
  AdoptedOrphans& operator=(const AdoptedOrphans&) = delete;
};

// Killed and reaped when the test leaves while it still runs.
struct KilledAtTheEnd {
  pid_t pid = -1;
  ~KilledAtTheEnd() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// How the process `pid` (a child, or a descendant this process adopts once it is orphaned)
// ended: its exit status, or 128 + the signal's number. Empty when it has not ended within
// the test's patience.
std::optional<int> WaitForEnd(KilledAtTheEnd& process) {
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    int status = 0;
    if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
      process.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not ended, or not adopted yet
  }
  return std::nullopt;
}

// The process of session `session` that runs `program`; -1 when there is none.
pid_t FindInSession(pid_t session, const std::string& program) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // pid (name) state parent group session ...
    const std::string stat = FileText(entry.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0, its_session = 0;
    if (!(rest >> state >> parent >> group >> its_session)) continue;
    if (stat.substr(open + 1, close - open - 1) == program && its_session == session) return std::stoi(pid);
  }
  return -1;
}

// What comes from `fd` until `done` holds for all of it, or the test's patience ends, or the
// other side closes.
template <class Condition>
std::string ReadUntil(int fd, Condition done) {
  std::string text;
  for (const auto deadline = Clock::now() + kPatience; !done(text) && Clock::now() < deadline;) {
    pollfd input{fd, POLLIN, 0};
    if (poll(&input, 1, 100) != 1) continue;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

// vxhost play runs in the foreground of an interactive shell on a terminal that then closes
// (a closed terminal window, a dropped ssh session): the kernel hangs the terminal up, the
// shell passes SIGHUP on to the play, and the kernel sends the play another when the shell
// ends. The play ends as on one SIGHUP, with its snapshot and complete backup files, though
// every write to its terminal now fails. The second SIGHUP follows the first closely; a shell
// with an exit trap sends it a moment later, while the play is still completing its files.
TEST_F(HostPlayFiles, AClosedTerminalLeavesCompleteFiles) {
  TESTSUPPORT_REQUIRE_TOOL("bash");
  constexpr int kPictures = 150;  // 5 s at 30 a second
  const fs::path stream = Stream("gate", kPictures);
  ASSERT_FALSE(stream.empty());
  const struct {
    const char* what;
    const char* first_line;  // typed before the play
  } cases[] = {{"a plain shell", ""}, {"a shell with an exit trap", "trap 'sleep 0.05' EXIT\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Output(c.what);
    fs::create_directories(folder);
    const fs::path snapshot = folder / "view.bmp";
    const fs::path backup = folder / "backup";

    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    char terminal_name[128] = {};
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    ASSERT_EQ(ptsname_r(terminal, terminal_name, sizeof terminal_name), 0);
    std::vector<std::string> argv_text = {OnPath("bash").string(), "--norc", "--noprofile", "-i"};
    std::vector<std::string> env_text = EnvironmentWith({"HISTFILE", "PS1", "PROMPT_COMMAND"}, {"HISTFILE=", "PS1=$ "});
    std::vector<char*> argv = PointersTo(argv_text), envp = PointersTo(env_text);
    AdoptedOrphans adopted;
    KilledAtTheEnd shell, play;
    // Only async-signal-safe calls between fork and exec. The terminal is the first one the
    // new session opens: it becomes the session's controlling terminal.
    shell.pid = fork();
    if (shell.pid == 0) {
      setsid();
      const int tty = open(terminal_name, O_RDWR);
      if (tty < 0) _exit(127);
      for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
      if (tty > 2) close(tty);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ASSERT_GT(shell.pid, 0);
    const std::string typed = c.first_line + testsupport::quoted(VXHOST_PATH) + " play --realtime --snapshot " +
                              testsupport::quoted(snapshot) + " --backup " + testsupport::quoted(backup) + " " +
                              testsupport::quoted(stream) + "\n";
    ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Two figures shown: pictures have been fed and backed up for about two seconds.
    const std::string shown =
        ReadUntil(terminal, [](const std::string& text) { return Count(text, "images per second") >= 2; });
    ASSERT_GE(Count(shown, "images per second"), 2u) << shown;
    play.pid = FindInSession(shell.pid, "vxhost");
    ASSERT_GT(play.pid, 0) << "vxhost not found in the shell's session\n" << shown;

    close(terminal);
    const std::optional<int> shell_status = WaitForEnd(shell);
    ASSERT_TRUE(shell_status) << "the shell did not end when its terminal closed";
    const std::optional<int> status = WaitForEnd(play);
    ASSERT_TRUE(status) << "vxhost did not end when its terminal closed";
    EXPECT_EQ(*status, 0) << (*status > 128 ? "ended by signal " + std::to_string(*status - 128) : "");
    ExpectCompleteFiles(backup / "CH01_gate", 30, kPictures);
    const std::string bitmap = FileText(snapshot);
    EXPECT_TRUE(bitmap.size() > 54 && bitmap.compare(0, 2, "BM") == 0) << "no snapshot";
  }
}

// Whether the main thread of `pid` waits in a write to its descriptor `fd`; empty when the
// system does not show what a process waits in.
std::optional<bool> WaitsWritingTo(pid_t pid, int fd) {
  std::istringstream call(FileText("/proc/" + std::to_string(pid) + "/syscall"));
  std::string number, first_argument;
  if (!(call >> number)) return std::nullopt;
  call >> first_argument;
  return number == std::to_string(SYS_write) && first_argument == "0x" + std::to_string(fd);
}

// Fills a pipe through its write end, whose blocking it keeps: a reader that stopped reading.
void Fill(int pipe_end) {
  const int flags = fcntl(pipe_end, F_GETFL);
  fcntl(pipe_end, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, '.');
  while (write(pipe_end, filler.data(), filler.size()) > 0) {
  }
  fcntl(pipe_end, F_SETFL, flags);
}

// A user presses Ctrl-C a second time when a play does not end: vxhost then ends at once and
// says in one line what that leaves undone. Here the play is held up by its output, a pipe to
// a reader that stopped reading (a paused pager): the play waits at its first figure.
TEST_F(HostPlayFiles, ASecondCtrlCEndsThePlayAtOnceAndSaysWhatItLeavesUndone) {
  const fs::path stream = Stream("gate", 150);
  ASSERT_FALSE(stream.empty());
  const fs::path folder = Output("second Ctrl-C");
  fs::create_directories(folder);
  const fs::path snapshot = folder / "view.bmp";
  const fs::path backup = folder / "backup";
  const fs::path errors = folder / "errors.txt";
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  Fill(pipe_ends[1]);
  const int errors_fd = OpenOutput(errors);
  Vxhost play(Vxhost::Setup{
      {"play", "--realtime", "--snapshot", snapshot.string(), "--backup", backup.string(), stream.string()},
      pipe_ends[1],
      errors_fd,
      {},
      {}});
  close(pipe_ends[1]);
  close(errors_fd);
  ASSERT_TRUE(play.Started());
  std::optional<bool> waits;
  ASSERT_TRUE(WaitFor([&] {
    waits = WaitsWritingTo(play.Pid(), 1);
    return !waits || *waits;
  }));
  if (!waits) GTEST_SKIP() << "the system does not show what a process waits in (/proc/PID/syscall)";

  // The first Ctrl-C asks the play to end; it cannot while it waits. Pressed until it ends.
  std::optional<int> status;
  for (int press = 0; press < 100 && !status; ++press) {
    play.Signal(SIGINT);
    status = play.WaitExit(std::chrono::milliseconds(200));
  }
  close(pipe_ends[0]);
  ASSERT_TRUE(status) << "vxhost did not end on Ctrl-C\n" << FileText(errors);
  EXPECT_EQ(*status, 128 + SIGINT) << FileText(errors);
  EXPECT_EQ(FileText(errors), "vxhost: a second Ctrl-C (SIGINT) ends vxhost at once: no snapshot is written to " +
                                  snapshot.string() + ", and the backup files in " + backup.string() +
                                  " are left incomplete (the AVI files without their index)\n");
  EXPECT_FALSE(fs::exists(snapshot));
  EXPECT_EQ(FileText(backup / "CH01_gate.avi").find("idx1"), std::string::npos);
}

// Two plays back up streams of the same name into one folder at the same time: the second,
// told to replace the files it finds (-y), cannot open the files the first is writing. It names
// them and says they are in use, and lists none of them as its own; the first play's files
// stay whole. The reason holds also when
// the first play has ended, and closed its files, before the second play ends.
TEST_F(HostPlayFiles, ASecondPlayIntoTheSameFolderNamesTheFilesInUseAndListsNoneOfThem) {
  const fs::path long_stream = Stream("good", 900);  // 30 s at 30 a second: the first play outlasts the second
  const fs::path short_stream = Stream("good", 45);
  ASSERT_FALSE(long_stream.empty());
  ASSERT_FALSE(short_stream.empty());
  const struct {
    const char* what;
    bool first_ends_first;  // the second play runs until the first has ended
  } cases[] = {{"the first play goes on", false}, {"the first play ends first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path backup = Output(c.what) / "backup";
    const fs::path first_said = Output(std::string(c.what) + " first.txt");
    const fs::path second_said = Output(std::string(c.what) + " second.txt");
    const int first_fd = OpenOutput(first_said);
    Vxhost first(Vxhost::Setup{
        {"play", "--realtime", "--backup", backup.string(), long_stream.string()}, first_fd, first_fd, {}, {}});
    close(first_fd);
    ASSERT_TRUE(first.Started());
    // The control opens the AVI file, then the SAMI file, on the first picture.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(backup / "CH01_good.smi"); })) << FileText(first_said);

    const auto end_first = [&] {
      first.Signal(SIGTERM);
      const std::optional<int> status = first.WaitExit();
      ASSERT_TRUE(status) << FileText(first_said);
      EXPECT_EQ(*status, 0) << FileText(first_said);
    };
    std::optional<int> second_status;
    if (c.first_ends_first) {
      const int second_fd = OpenOutput(second_said);
      Vxhost second(Vxhost::Setup{{"play", "--realtime", "-y", "--backup", backup.string(), long_stream.string()},
                                  second_fd,
                                  second_fd,
                                  {},
                                  {}});
      close(second_fd);
      ASSERT_TRUE(second.Started());
      // Two figures shown: the second play met the files in use at its first picture.
      ASSERT_TRUE(WaitFor([&] { return Count(FileText(second_said), "images per second") >= 2; }))
          << FileText(second_said);
      end_first();
      ASSERT_TRUE(second.Running()) << "the second play ended before the first\n" << FileText(second_said);
      second.Signal(SIGTERM);
      second_status = second.WaitExit();
    } else {
      second_status = testsupport::run_program(
                          VXHOST_PATH, {"play", "-y", "--backup", backup.string(), short_stream.string()}, second_said)
                          .exit_code;
      ASSERT_TRUE(first.Running()) << "the first play ended before the second was done\n" << FileText(first_said);
      end_first();
    }
    const std::string second_output = FileText(second_said);
    EXPECT_EQ(second_status, 1) << second_output;
    EXPECT_NE(
        second_output.find("could not open its backup file " + (backup / "CH01_good.avi").string() + ": it is in use"),
        std::string::npos)
        << second_output;
    EXPECT_NE(second_output.find("backup: " + backup.string() + " (no file written)"), std::string::npos)
        << second_output;
    EXPECT_EQ(second_output.find("  CH01_good"), std::string::npos) << second_output;
    EXPECT_NE(FileText(first_said).find("  CH01_good.avi\n  CH01_good.smi"), std::string::npos) << FileText(first_said);
    ExpectCompleteFiles(backup / "CH01_good", 1, 900);
  }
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
  const fs::path no_room = folder_of(252);
  const fs::path longest = folder_of(259);
  const fs::path limited = Output("limited");
  const std::string left_out =
      " is backed up as CH01.avi and CH01.smi: the backup folder's path leaves no room for "
      "its camera name";
  const std::string left_out_with_separator =
      " is backed up as CH01_.avi and CH01_.smi: the backup folder's path leaves no room for its camera name";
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
      // 250 characters, the separator and "CH01_" leave two of the 258 before the extension's dot for the name.
      {"names cut",
       stream,
       tight,
       {},
       {},
       0,
       {"vxhost: " + stream.string() +
            " is backed up as CH01_go.avi and CH01_go.smi: its camera name is cut to keep the path without its "
            "extension (.avi, .smi) within 258 characters\n",
        "  CH01_go.avi\n  CH01_go.smi\n"}},
      {"no room for the name",
       short_stream,
       no_room,
       {},
       {},
       0,
       {"vxhost: " + short_stream.string() + left_out_with_separator + "\n", "  CH01_.avi\n  CH01_.smi\n"}},
      {"the longest folder",
       short_stream,
       longest,
       {},
       {},
       0,
       {"vxhost: " + short_stream.string() + left_out + "\n", "  CH01.avi\n  CH01.smi\n"}},
      {"a name of any characters", gate, Output("gate"), {}, {}, 0, {"  CH01_정문 cam 1.avi\n  CH01_정문 cam 1.smi\n"}},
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
  // The paths as said: 258 characters without the extension where the name is cut; where the
  // folder left no room for the name, 259 with the extension's dot for a folder of 252, 268 in
  // all for one of 259, which ffprobe reads whole.
  EXPECT_EQ((tight / "CH01_go").string().size(), 258u);
  EXPECT_EQ((no_room / "CH01_.").string().size(), 259u);
  EXPECT_EQ((longest / "CH01.avi").string().size(), 268u);
  ExpectCompleteFiles(longest / "CH01", 30, 30);
  ExpectCompleteFiles(Output("gate") / "CH01_정문 cam 1", 30, 30);
}

// What a shell command said and how it ended.
struct ShellRun {
  std::string said;
  int status = -1;
};

// Runs `command` in a shell that sees a small file system of `size` (a tmpfs size such as
// "64k") mounted on the folder `disk`: a mount namespace of its own, inside a user namespace
// for an ordinary user. Empty when no such file system can be mounted here.
std::optional<ShellRun> OnSmallDisk(const fs::path& disk, const std::string& size, const std::string& command) {
  fs::create_directories(disk);
  const std::string mount = "mount -t tmpfs -o size=" + size + " none " + testsupport::quoted(disk);
  for (const char* unshare : {"unshare --mount", "unshare --user --map-root-user --mount"}) {
    ShellRun run;
    RunCommand(std::string(unshare) + " sh -c " + testsupport::quoted(mount), &run.status);
    if (run.status != 0) continue;
    run.said =
        RunCommand(std::string(unshare) + " sh -c " + testsupport::quoted(mount + " && " + command), &run.status);
    return run;
  }
  return std::nullopt;
}

// Pictures ffprobe decodes from an AVI file, also from one a full disk cut.
int PicturesFfprobeDecodes(const fs::path& avi) {
  int status = 0;
  const std::string count = "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames";
  const std::string said = RunCommand(count + " -of csv=p=0 " + testsupport::quoted(avi), &status);
  return status == 0 ? std::atoi(said.c_str()) : -1;
}

// A disk that is really full. On a disk of 64 KB the AVI file of five seconds loses only its
// index; on one of 32 KB it loses pictures too, which the backup's count of dropped frames
// takes in: what it was handed less what ffprobe finds in the file. The files are copied off
// the disk, which only the play's shell sees, for ffprobe.
TEST_F(HostPlayFiles, AFullDiskIsNamedAsTheReason) {
  constexpr int kPictures = 150;
  const fs::path stream = Stream("good", kPictures);
  ASSERT_FALSE(stream.empty());
  for (const char* size : {"64k", "32k"}) {
    SCOPED_TRACE(size);
    const fs::path disk = Output(std::string("disk-") + size);
    const fs::path backup = disk / "backup";
    const fs::path copied = Output(std::string("copied-") + size);
    const std::string play = std::string(VXHOST_PATH) + " play --backup " + backup.string() + " " + stream.string();
    const std::optional<ShellRun> run = OnSmallDisk(
        disk, size, play + "; status=$?; cp -r " + backup.string() + " " + copied.string() + "; exit $status");
    if (!run) GTEST_SKIP() << "no small file system can be mounted here (unshare)";
    EXPECT_EQ(run->status, 1) << run->said;
    EXPECT_NE(run->said.find("vxhost: the video control could not write all of its backup file " +
                             (backup / "CH01_good.avi").string() + ": No space left on device"),
              std::string::npos)
        << run->said;
    EXPECT_NE(run->said.find("  CH01_good.avi (incomplete)\n"), std::string::npos) << run->said;
    const int kept = PicturesFfprobeDecodes(copied / "CH01_good.avi");
    ASSERT_GE(kept, 0);
    const std::string dropped = kept == kPictures ? "the backup dropped 0 frames"
                                                  : "the backup dropped " + std::to_string(kPictures - kept) +
                                                        " frames: " + std::to_string(kPictures - kept) +
                                                        " pictures not written: its files refused the writes";
    const size_t at = run->said.find(dropped);
    ASSERT_NE(at, std::string::npos) << dropped << run->said;
    // The sound the files refused, beside the pictures.
    const size_t end = run->said.find('\n', at);
    const std::string rest = run->said.substr(at + dropped.size(), end - at - dropped.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("(; and [0-9]+ bytes? of sound taken but not written: its files "
                                                  "refused the writes)?")))
        << rest;
  }
}

// A snapshot counts as written when this play wrote it, and wrote it whole: one that a full
// disk (400 KB) cut, or an older snapshot at the path that is read-only (nothing written; root
// runs vxhost without the capabilities that would let it write there anyway), fails the play
// with the reason, and is not reported as the snapshot.
TEST_F(HostPlayFiles, ASnapshotThisPlayDidNotWriteWholeFailsThePlayWithTheReason) {
  const fs::path stream = Stream("good", 45);
  ASSERT_FALSE(stream.empty());
  const fs::path disk = Output("disk");
  const fs::path on_full_disk = disk / "view.bmp";
  const fs::path read_only = Output("older.bmp");
  std::ofstream(read_only) << "BM an older snapshot";
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    const char* what;
    fs::path snapshot;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"full disk",
       on_full_disk,
       {"vxhost: the video control could not write all of the snapshot " + on_full_disk.string() + " (",
        " of 2073654 bytes): No space left on device\n"}},
      {"read-only older file",
       read_only,
       {"vxhost: no snapshot was written to " + read_only.string() + ": it is read-only\n"}},
  };
  std::string not_run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {"play", "--snapshot", c.snapshot.string(), stream.string()};
    std::optional<ShellRun> run;
    if (c.snapshot == on_full_disk) {
      std::string command = VXHOST_PATH;
      for (const std::string& arg : args) command += " " + testsupport::quoted(arg);
      run = OnSmallDisk(disk, "400k", command);
    } else {
      const ProgramRun program = testsupport::run_program_within_permissions(VXHOST_PATH, args, Output("vxhost.out"));
      if (program.exit_code != testsupport::kPermissionsNotBinding) run = ShellRun{program.output, program.exit_code};
    }
    if (!run) {
      not_run += std::string(" ") + c.what;
      continue;
    }
    EXPECT_EQ(run->status, 1) << run->said;
    for (const std::string& text : c.says) EXPECT_NE(run->said.find(text), std::string::npos) << run->said;
    EXPECT_EQ(run->said.find("snapshot: "), std::string::npos) << run->said;
  }
  if (!not_run.empty()) GTEST_SKIP() << "cannot be set up here:" << not_run;
}

// A backup folder on a disk that is already full when the play starts: the control cannot open
// its files (an empty file can still be made there, none can be written). The play names the
// cause and the files it could not write.
TEST_F(HostPlayFiles, ADiskFullAtTheStartIsNamedWithTheFilesNotWritten) {
  const fs::path stream = Stream("good", 45);
  ASSERT_FALSE(stream.empty());
  const fs::path disk = Output("full-from-the-start");
  const fs::path backup = disk / "backup";
  const std::string fill = "mkdir " + testsupport::quoted(backup) +
                           " && { dd if=/dev/zero of=" + testsupport::quoted(disk / "filler") +
                           " bs=4k 2>/dev/null; true; }";
  const std::string play = testsupport::quoted(VXHOST_PATH) + " play --backup " + testsupport::quoted(backup) + " " +
                           testsupport::quoted(stream);
  const std::optional<ShellRun> run = OnSmallDisk(disk, "64k", fill + " && " + play);
  if (!run) GTEST_SKIP() << "no small file system can be mounted here (unshare)";
  EXPECT_EQ(run->status, 1) << run->said;
  EXPECT_NE(run->said.find("vxhost: the video control could not open its backup files in " + backup.string() +
                           ": No space left on device; not written: CH01_good.avi, CH01_good.smi\n"),
            std::string::npos)
      << run->said;
}

// A snapshot is never written over a file the play was not asked to replace: over one of its
// inputs (a stream or the audio, under any name; a user who takes --snapshot for a switch
// names a stream after it) or over a file that is not an earlier snapshot, the play is refused
// before it starts, saying which file and why, and the file stays as it was. An earlier
// snapshot (a BMP file) and an empty file are written as asked.
TEST_F(HostPlayFiles, ASnapshotIsNeverWrittenOverAnInputOrAFileThatIsNoSnapshot) {
  const fs::path folder = Output("snapshot over files");
  fs::create_directories(folder);
  const fs::path stream = folder / "cam1.264";
  const fs::path good = Stream("good", 45);
  ASSERT_FALSE(good.empty());
  fs::copy_file(good, stream);
  const fs::path linked = folder / "cam1 linked.264";
  fs::create_hard_link(stream, linked);
  const fs::path audio = folder / "tone.ulaw";
  std::ofstream(audio, std::ios::binary) << std::string(16000, '\xFF');  // a second of μ-law silence
  const fs::path notes = folder / "notes.txt";
  std::ofstream(notes) << "notes, not a snapshot";
  const fs::path earlier = folder / "earlier.bmp";
  std::ofstream(earlier, std::ios::binary) << "BM an earlier snapshot, cut short";
  const fs::path empty = folder / "empty.bmp";
  std::ofstream{empty};
  const auto refusal = [](const fs::path& snapshot, const std::string& why) {
    return "vxhost: not writing the snapshot over " + snapshot.string() + ": " + why +
           "; --snapshot takes the path of the BMP file to write\n";
  };
  const std::string reads_stream = "it is the stream " + stream.string() + " this play reads";
  const struct {
    const char* what;
    fs::path snapshot;
    std::string says;  // empty: the snapshot is written
  } cases[] = {
      {"the stream", stream, refusal(stream, reads_stream)},
      {"the stream under another name", linked, refusal(linked, reads_stream)},
      {"the audio", audio, refusal(audio, "it is the audio " + audio.string() + " this play reads")},
      {"a file that is no snapshot", notes,
       refusal(notes, "it is a file that is not a BMP file, and only an earlier snapshot is written over")},
      {"an earlier snapshot", earlier, ""},
      {"an empty file", empty, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = FileText(c.snapshot);
    const ProgramRun run = testsupport::run_program(
        VXHOST_PATH, {"play", "--snapshot", c.snapshot.string(), "--audio", audio.string(), stream.string()},
        Output("vxhost.out"));
    if (c.says.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find("snapshot: " + c.snapshot.string() + "\n"), std::string::npos) << run.output;
      const std::string bitmap = FileText(c.snapshot);
      EXPECT_TRUE(bitmap.size() > 54 && bitmap.compare(0, 2, "BM") == 0) << "no snapshot";
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_EQ(run.output, c.says);  // refused before the play: nothing else is said
      EXPECT_TRUE(FileText(c.snapshot) == before) << "the file was written over";
    }
  }
}

// A second play backing up into a folder that holds files of the names it would write (a
// stream of the same name, another recording) names those files and is refused before it
// starts: the earlier backup stays as it was. Told to (-y, --overwrite), it replaces them.
TEST_F(HostPlayFiles, ABackupReplacesEarlierFilesOnlyWhenTold) {
  const fs::path first = Stream("cam", 45);
  const fs::path second = Stream("cam", 30);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const fs::path earlier = Output("earlier backup");
  const ProgramRun first_play =
      testsupport::run_program(VXHOST_PATH, {"play", "--backup", earlier.string(), first.string()}, Output("1.out"));
  ASSERT_EQ(first_play.exit_code, 0) << first_play.output;
  const std::vector<std::string> both = {"CH01_cam.avi", "CH01_cam.smi"};
  const auto refusal = [](const fs::path& folder, const std::string& files, const char* them) {
    return "vxhost: the backup folder " + folder.string() + " already holds " + files +
           ", which this play would write anew; give -y (--overwrite) to replace " + them +
           ", or back up into another folder\n";
  };
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> left;  // the files of the earlier backup in the folder
    std::string says;               // empty: the files are replaced
  } cases[] = {
      {"not told", {}, both, refusal(Output("not told"), "CH01_cam.avi and CH01_cam.smi", "them")},
      {"only the SAMI file left",
       {},
       {"CH01_cam.smi"},
       refusal(Output("only the SAMI file left"), "CH01_cam.smi", "it")},
      {"-y", {"-y"}, both, ""},
      {"--overwrite", {"--overwrite"}, both, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = Output(c.what);
    fs::create_directories(folder);
    for (const std::string& file : c.left) fs::copy_file(earlier / file, folder / file);
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--backup", folder.string(), second.string()});
    const ProgramRun run = testsupport::run_program(VXHOST_PATH, args, Output("2.out"));
    if (c.says.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find("  CH01_cam.avi\n  CH01_cam.smi\n"), std::string::npos) << run.output;
      ExpectCompleteFiles(folder / "CH01_cam", 30, 30);
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_EQ(run.output, c.says);
      for (const std::string& file : both) {
        EXPECT_EQ(fs::exists(folder / file), std::ranges::count(c.left, file) == 1) << file;
        if (fs::exists(folder / file)) {
          EXPECT_TRUE(FileText(folder / file) == FileText(earlier / file)) << file << " was written over";
        }
      }
    }
  }
}

// A backup file that is one of the play's inputs (a link of that name to the stream) is never
// written over, not even when told to replace the backup files: the play is refused before it
// starts and the stream stays as it was.
TEST_F(HostPlayFiles, ABackupIsNeverWrittenOverAnInputEvenWhenTold) {
  const fs::path good = Stream("cam", 30);
  ASSERT_FALSE(good.empty());
  const fs::path folder = Output("input under a backup name");
  fs::create_directories(folder);
  const fs::path stream = folder / "cam.264";
  fs::copy_file(good, stream);
  fs::create_symlink("cam.264", folder / "CH01_cam.avi");
  const std::string before = FileText(stream);
  const ProgramRun run = testsupport::run_program(
      VXHOST_PATH, {"play", "-y", "--backup", folder.string(), stream.string()}, Output("vxhost.out"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.output, "vxhost: not backing up into " + folder.string() + ": its CH01_cam.avi is the stream " +
                            stream.string() + " this play reads\n");
  EXPECT_TRUE(FileText(stream) == before) << "the stream was written over";
}

// Appends `stream` to `file`, after a hole of `zeros` bytes that takes no room on the disk.
void AppendAfterHole(const fs::path& file, uintmax_t zeros, const fs::path& stream) {
  const uintmax_t at = fs::exists(file) ? fs::file_size(file) : 0;
  std::ofstream(file, std::ios::app).close();
  fs::resize_file(file, at + zeros);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << std::ifstream(stream, std::ios::binary).rdbuf();
}

// A recording of more than 1 GiB plays, in memory that does not grow with it: here the same
// stream twice with a gibibyte of zeros between them (as a recorder that makes its file at
// full length leaves them), which the stream's last unit ends in.
TEST_F(HostPlayFiles, AnInputOfMoreThanAGibibytePlaysInLittleMemory) {
  constexpr int kPictures = 30;
  const fs::path stream = Stream("long", kPictures);
  ASSERT_FALSE(stream.empty());
  const fs::path folder = Output("long");
  fs::create_directories(folder);
  const fs::path input = folder / "long.264";
  AppendAfterHole(input, 0, stream);
  AppendAfterHole(input, uintmax_t{1} << 30, stream);
  const fs::path said = folder / "said.txt";
  const fs::path errors = folder / "errors.txt";
  const int said_fd = OpenOutput(said);
  const int errors_fd = OpenOutput(errors);
  Vxhost play(Vxhost::Setup{{"play", input.string()}, said_fd, errors_fd, {}, {}});
  close(said_fd);
  close(errors_fd);
  ASSERT_TRUE(play.Started());
  const std::optional<int> status = play.WaitExit();
  ASSERT_TRUE(status) << FileText(said) << FileText(errors);
  EXPECT_EQ(*status, 0) << FileText(errors);
  EXPECT_EQ(FileText(errors), "");
  EXPECT_NE(FileText(said).find("fed " + std::to_string(2 * kPictures) + " pictures (0 refused)"), std::string::npos)
      << FileText(said);
  EXPECT_LT(play.PeakKib(), 300 * 1024) << "KiB at the peak";
}

// The file of a play is cut short while it plays: the play ends that stream's feed where the
// file now ends and says so (the last picture before the cut is not fed: the start code that
// ends it was cut off). One removed while it plays plays to its end.
TEST_F(HostPlayFiles, AnInputCutShortWhilePlayingIsNamedAndARemovedOnePlaysToItsEnd) {
  constexpr int kPictures = 150;  // 5 s at 30 a second, then the same again after the hole
  const fs::path stream = Stream("gate", kPictures);
  ASSERT_FALSE(stream.empty());
  struct Play {
    const char* what;
    bool removed;
    fs::path input, said, errors;
    std::optional<Vxhost> vxhost;
  };
  Play plays[] = {{"cut short", false, {}, {}, {}, {}}, {"removed", true, {}, {}, {}, {}}};
  // Both at once. A hole of 4 MB after the first half: the feed reads it when the first half
  // has been fed, well after the file is cut or removed.
  for (Play& p : plays) {
    const fs::path folder = Output(p.what);
    fs::create_directories(folder);
    p.input = folder / "gate.264";
    AppendAfterHole(p.input, 0, stream);
    AppendAfterHole(p.input, uintmax_t{4} << 20, stream);
    p.said = folder / "said.txt";
    p.errors = folder / "errors.txt";
    const int said_fd = OpenOutput(p.said);
    const int errors_fd = OpenOutput(p.errors);
    p.vxhost.emplace(Vxhost::Setup{{"play", "--realtime", p.input.string()}, said_fd, errors_fd, {}, {}});
    close(said_fd);
    close(errors_fd);
    ASSERT_TRUE(p.vxhost->Started());
  }
  const uintmax_t whole = fs::file_size(plays[0].input);
  const uintmax_t cut = fs::file_size(stream) + (uintmax_t{2} << 20);
  for (Play& p : plays) {
    ASSERT_TRUE(WaitFor([&] { return Count(FileText(p.said), "images per second") >= 1; })) << FileText(p.errors);
    if (p.removed) fs::remove(p.input);
    else fs::resize_file(p.input, cut);
  }
  for (Play& p : plays) {
    SCOPED_TRACE(p.what);
    const std::optional<int> status = p.vxhost->WaitExit();
    ASSERT_TRUE(status);
    if (p.removed) {
      EXPECT_EQ(*status, 0) << FileText(p.errors);
      EXPECT_EQ(FileText(p.errors), "");
      EXPECT_NE(FileText(p.said).find("fed " + std::to_string(2 * kPictures) + " pictures"), std::string::npos)
          << FileText(p.said);
    } else {
      EXPECT_EQ(*status, 1);
      EXPECT_EQ(FileText(p.errors), "vxhost: cannot read " + p.input.string() +
                                        " to its end: it has become shorter: it had " + std::to_string(whole) +
                                        " bytes, now " + std::to_string(cut) + "; " + std::to_string(kPictures - 1) +
                                        " of its " + std::to_string(2 * kPictures) + " pictures were fed\n");
    }
  }
}

}  // namespace
