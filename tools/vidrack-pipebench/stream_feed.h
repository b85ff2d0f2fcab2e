// The host's side of the benchmark: each stream cut into the entries a recorder sends (one
// picture each, as vxhost cuts them), pushed into the control's slots at the streams' frame
// rate, as a recorder's viewer host would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Czel_ctrl;

namespace pipebench {

struct Stream {
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> frames;  // one recorder entry each, in decoding order
};

// Reads an Annex B file and cuts it into recorder entries; false (with a message on stderr)
// when it cannot be read or holds no picture.
bool LoadStream(const std::string& path, Stream* stream);

// Pushes frame n of every slot's stream at start + n / fps (slots a quarter frame apart),
// each stream starting again at its first frame when it ends.
class StreamFeed {
 public:
  StreamFeed(Czel_ctrl& control, const std::vector<const Stream*>& slots, double fps);

  // Pushes every frame due by `seconds` after the start; answers the pushes refused.
  int PushDue(double seconds);
  // Seconds after the start at which the next frame is due.
  double NextDue() const;
  int64_t Pushed() const { return pushed_; }

 private:
  Czel_ctrl& control_;
  std::vector<const Stream*> slots_;
  double fps_;
  int64_t next_frame_ = 0;  // frame index counted over all slots, slot = index % slots
  int64_t pushed_ = 0;
};

}  // namespace pipebench
