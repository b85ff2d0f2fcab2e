/*
 * Keeps a record, under one mutex, of what the run still owes: a snapshot path, a backup folder,
 * and whether the fed line and the play's report are out. The Note functions update that record as
 * the run goes. On a second signal, SayWhatAQuickEndLeavesUndone turns it into one line on
 * standard error that says what ending now leaves undone.
 */
#include "host/vxhost/unfinished_outputs.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace vxhost {
namespace {

struct Outputs {
  std::string snapshot;  // empty once written, or when not asked for
  std::string backup;    // the same for the backup's folder
  bool asked = false;    // a snapshot or a backup was asked for
  bool fed_reported = false;   // the line of what was fed is out
  bool play_reported = false;  // the play has ended and said all it had to say
};

std::mutex g_lock;
Outputs g_due;

std::string SignalName(int number) {
  if (number == SIGINT) return "Ctrl-C (SIGINT)";
  if (number == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(number);
}

std::string WhatAQuickEndLeavesUndone(int number) {
  Outputs due;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    due = g_due;
  }
  std::string line = "vxhost: a second " + SignalName(number) + " ends vxhost at once";
  // Once the play has reported nothing more is owed. Otherwise pending outputs are named, and when
  // none are pending the line says which report would be lost.
  if (due.play_reported) return line + ", after the play has ended and said all it had to say";
  if (due.snapshot.empty() && due.backup.empty()) {
    if (!due.fed_reported) return line + ", before it reports what it fed" + (due.asked ? " and wrote" : "");
    return line +
           (due.asked ? ", before it reports what it wrote" : ", before it names any stream that showed no picture");
  }
  line += ":";
  if (!due.snapshot.empty()) line += " no snapshot is written to " + due.snapshot;
  if (!due.snapshot.empty() && !due.backup.empty()) line += ", and";
  if (!due.backup.empty())
    line += " the backup files in " + due.backup + " are left incomplete (the AVI files without their index)";
  return line;
}

}  // namespace

void NoteOutputsDue(const std::string& snapshot_path, const std::string& backup_folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Starts the record afresh for these outputs, with fed_reported false and play_reported at its
  // default of false.
  g_due = {snapshot_path, backup_folder, !snapshot_path.empty() || !backup_folder.empty(), false};
}

void NotePlayReported() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_due = {};
  g_due.play_reported = true;
}

void NoteFeedReported() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_due.fed_reported = true;
}

void NoteSnapshotDone() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_due.snapshot.clear();
}

void NoteBackupDone() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_due.backup.clear();
}

void SayWhatAQuickEndLeavesUndone(int number) {
  const std::string line = WhatAQuickEndLeavesUndone(number) + "\n";
  pollfd error_output{STDERR_FILENO, POLLOUT, 0};
  // poll with a zero timeout checks that standard error can take output now; when it cannot, the
  // line is dropped instead of being written.
  if (poll(&error_output, 1, 0) != 1 || !(error_output.revents & POLLOUT)) return;
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vxhost
