// Programs a test starts and watches: the start-up program, the X server, the X tools.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace startup_test {

class ChildProcess {
 public:
  // Runs `argv` with the environment changes given ("NAME=value" sets, "NAME" removes);
  // stdin from `input` (a path, "" for a pipe kept by the test), stdout and stderr into files.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
               const std::string& output, const std::string& errors) {
    int inputPipe[2] = {-1, -1};
    if (input.empty() && pipe(inputPipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& e : env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      const int in = input.empty() ? inputPipe[0] : open(input.c_str(), O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (inputPipe[1] >= 0) close(inputPipe[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (inputPipe[0] >= 0) close(inputPipe[0]);
    input_ = inputPipe[1];
  }
  ~ChildProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Write(const std::string& bytes) {
    if (input_ >= 0) [[maybe_unused]] ssize_t n = write(input_, bytes.data(), bytes.size());
  }
  void Signal(int number) {
    if (pid_ > 0 && !status_) kill(pid_, number);
  }
  // The wait status once the program has ended within `limit`, else nullopt.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end; its exit status (-1 when it could not run or was killed).
inline int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& output, const std::string& errors) {
  ChildProcess child(argv, env, "/dev/null", output, errors);
  const auto status = child.Wait(std::chrono::seconds(60));
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace startup_test
