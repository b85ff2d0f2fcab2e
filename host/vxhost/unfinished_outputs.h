// What a play has still to complete: its snapshot and its backup's files. A repeated Ctrl-C or
// SIGTERM ends vxhost at once, without completing them; vxhost then says in one line what that
// quick end leaves undone. The play notes its outputs on its own thread; the line is said on
// the thread that watches for signals.
#pragma once
#include <string>

namespace vxhost {

// The play is about to write these (an empty path or folder: not asked for).
void NoteOutputsDue(const std::string& snapshot_path, const std::string& backup_folder);
void NoteSnapshotDone();
void NoteBackupDone();
// The line of what the play fed is printed.
void NoteFeedReported();
// The play has ended: its outputs are complete and reported.
void NotePlayReported();

// Writes the line that says what a quick end by signal `number` leaves undone to standard error, unless the error
// output cannot take it at once (a full pipe would hold the quick end back). For QuitMessageLoopOnSignals.
void SayWhatAQuickEndLeavesUndone(int number);

}  // namespace vxhost
