// The arguments of `vxhost play`:
//
//   vxhost play [--split N] [--window] [--seconds S] [--realtime] [--fps R] [--snapshot FILE]
//               [--backup DIR] [-y] [--audio FILE] [--] STREAM...
//
// One to four H.264 Annex B files, stream i going to slot i and tile i.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxhost {

constexpr int kMaxStreams = 4;  // the control's stream slots

struct PlayOptions {
  int split_mode = 4;              // tiles of the layout
  bool window = false;             // show the view on the screen when a display exists
  std::optional<double> seconds;   // end after this long; none: see the play loop
  bool realtime = false;           // feed at the pace of the pictures' time stamps
  std::optional<double> pictures_per_second;  // --fps: every stream's rate; none: each its own
  std::string snapshot_path;       // empty: no snapshot file
  std::string backup_folder;       // empty: no backup
  bool replace_backup_files = false;  // -y, --overwrite: write over backup files already in the folder
  std::string audio_path;          // raw G.711 mu-law, 16 kHz mono; empty: no audio
  std::vector<std::string> streams;
};

struct PlayParse {
  std::optional<PlayOptions> options;
  std::string error;  // why the arguments were refused (when options is empty)
};

// Reads the arguments after "play". Values are checked for form and range here; files are
// opened later. An argument that starts with "-" is an option ("-" alone is a stream, standard
// input); after "--" every argument is a stream.
PlayParse ParsePlayArguments(std::span<const std::string_view> args);

// The tile counts of the layouts the control offers.
bool IsSplitMode(int tiles);
// Those counts, in order, separated by spaces: "1 4 8 ... 64".
std::string SplitModesText();

}  // namespace vxhost
