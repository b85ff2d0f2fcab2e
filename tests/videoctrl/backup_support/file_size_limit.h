// A file size limit on this process for as long as it lives: writes past it fail
// from the operating system as on a full disk, and a write that starts below it
// stops at it.
#pragma once
#include <signal.h>
#include <sys/resource.h>

class ProcessFileSizeLimit {
 public:
  explicit ProcessFileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ProcessFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  ProcessFileSizeLimit(const ProcessFileSizeLimit&) = delete;
  ProcessFileSizeLimit& operator=(const ProcessFileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};
