// What a play's outputs would destroy, refused before the play starts: a snapshot written over
// one of its inputs or over another file that is not an earlier snapshot, and backup files
// already in the folder, which the play replaces only when told to.
#pragma once
#include <string>

#include "host/vxhost/play_options.h"

namespace vxhost {

// Why the snapshot may not be written to options.snapshot_path: the path is the file of one
// of the play's streams or of its audio (the same file, under any name), or an existing file
// that is neither a BMP file nor empty. Empty when it may, or when no snapshot is asked for.
std::string WhySnapshotPathRefused(const PlayOptions& options);

// Why the play may not back up into options.backup_folder: files it would write there exist
// already (they are named), and it was not told to replace them (-y), or one of them is the
// file of one of its inputs (under any name, refused even with -y). Empty when it may; a
// folder the control cannot take is named when the backup starts.
std::string WhyBackupFolderRefused(const PlayOptions& options);

// The first of those refusals; empty when the play may start.
std::string WhyOutputsRefused(const PlayOptions& options);

}  // namespace vxhost
