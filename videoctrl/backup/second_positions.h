// Which video frames of a channel reach its file, and at which of its chunks.
// The backup manager and the channel writer both follow these rules with this
// one class: the manager to tell the host at once about every frame the writer
// will leave out, the writer to leave them out and to place the others.
//
// The file is one timeline of chunks, 30 to a second. Each frame wishes the
// chunk of its stamp: the chunk of its milliseconds in the file second that
// holds its host second. Frames take chunks strictly increasing in feeding
// order. A frame may go anywhere in the second of its stamp (so odd clocks,
// whose milliseconds repeat, run back or stand off their seconds, still keep
// every frame of a second of at most 30), or spill past it into the next
// second's first chunks, but never more than kSpillChunks (100 ms) past its
// own chunk. Only that spill is bound to 100 ms: a second fed more than 30
// frames keeps its first ones, packed from its start and then spread over its
// chunks, so they may lie up to most of a second after their stamps (measured
// at most 129 ms at 31 frames a second, 484 ms at 60), and its later ones are
// left out, each frame nothing refers to as soon as the frames fall 100 ms
// behind their stamps, else whatever has no chunk left and the frames that
// refer to it.
//
// How a frame's stamp moves the file on:
//  - a later host second begins the file's next second (host seconds without
//    pictures have none here; the writer still gives a second to each in
//    which sound came);
//  - a frame stamped in the last 100 ms of the host second before the one
//    being collected is late by jitter: it is placed among this second's first
//    chunks when one of them is still free within its 100 ms; one that cannot
//    be placed so begins the file's next second;
//  - a frame stamped more than 100 ms before both frames fed before it runs
//    back. Taken alone it is an outlier, early or out of place: it stays in
//    the second being collected, right behind the frame before it (or is left
//    out when no chunk is left there). The frame after it confirms the clock
//    stepped back when it too lies before the frame fed before the run-back,
//    and no more than 100 ms before the one that ran back: that frame begins
//    the file's next second, which holds its host second again, just as a
//    step forward begins one. A run back of more than half a second
//    that stays below the lowest stamp of the second being collected may be
//    its milliseconds wrapping while its seconds stand (a clock standing off
//    its seconds): it is a step once it reaches that stamp;
//  - a frame stamped more than 100 ms before the one fed before it but not
//    before the one before that follows a frame stamped late: the late one
//    was an outlier and this one goes on from the one before it.
// Every frame is decided as it comes, from the frames fed before it: an
// outlier is placed or left out as one lone frame before any later frame
// tells what it was.
//
// A frame is written unless
//  - no chunk is left for it within those bounds (a stream bringing more than
//    30 a second for longer than the spill can absorb),
//  - nothing refers to it and the frames before it already lie 100 ms or more
//    behind their stamps (so that the frames others refer to keep their room),
//    or
//  - it would refer to a frame left out: after a left-out frame that later
//    frames may refer to, every frame is left out up to the next one that
//    starts a decodable run.
//
// The rule decides at once, from the frames fed so far, which frames are
// written: each frame's earliest chunk (all frames before it packed as early
// as their seconds allow) must lie within its bounds. The writer collects a
// whole second before it writes it and then places the second's frames (Place)
// as near their wishes as feeding order allows, within those same bounds; the
// frames whose earliest chunk lies past the second stay collected and open
// the next second.
#pragma once
#include <cstdint>

#include "videoctrl/backup/backup_rates.h"

class SecondPositions {
 public:
  // How far past the chunk of its stamp a frame may go into the next second:
  // 3 chunks, 100 ms.
  static constexpr int kSpillChunks = 3;
  // Most frames collected for one second: its own chunks and the spill.
  static constexpr int kMostCollected = kBackupChunksPerSecond + kSpillChunks;
  // A stamp this far before the one fed before it runs back: an outlier, or
  // with the frame after it a clock stepping back; not jitter.
  static constexpr int kStepBackMilliseconds = 100;
  // A run back this far that lands below the lowest stamp of its second may be
  // its milliseconds wrapping.
  static constexpr int kWrapMilliseconds = 500;

  // The chunk of a frame's milliseconds: 0..29 for 0..999 ms; later stamps
  // count as the last chunk of the second.
  static int ChunkOf(uint16_t milliseconds) {
    // A chunk lasts 1000/30 ms, taken as a float (33.33333206...): 100 ms is
    // then chunk 3, as it always was in these files; as a double it would be 2.
    constexpr double kMillisecondsPerChunk = static_cast<double>(1000.0f / 30.0f);
    const int chunk = static_cast<int>(milliseconds / kMillisecondsPerChunk);
    return chunk < kBackupChunksPerSecond ? chunk : kBackupChunksPerSecond - 1;
  }

  // Where a frame may go, in chunks of the second it is collected in (0 is
  // that second's first chunk; 30 and on are the next second's).
  struct Wish {
    int chunk;     // of its stamp (below 0: a frame of the second before)
    int earliest;  // with every frame before it packed as early as allowed
    int latest;    // its own second's last chunk or kSpillChunks past `chunk`
  };
  struct Outcome {
    bool beginsSecond;  // the frame begins the file's next second
    bool written;
    Wish wish;  // in the second it begins or is collected in
  };

  // Takes the next video frame in feeding order. `startsRun`: it decodes
  // without any earlier frame; `reference`: later frames may refer to it.
  Outcome Take(int32_t seconds, uint16_t milliseconds, bool startsRun, bool reference);

  // A frame ran back and waits for the next one to tell whether the clock
  // stepped back there.
  bool AwaitsStep() const { return m_runBack; }
  // Meanwhile, whether a stamp lies on the frame's side of the run-back: the
  // sound of that moment, whose file second that next frame decides too.
  bool AwaitsStepAt(int32_t seconds, uint16_t milliseconds) const;

  // The chunks of the `count` frames of a second to be written there (each
  // `earliest` below 30), in feeding order: strictly increasing, each within
  // [earliest, latest] and inside the second, and otherwise as close to the
  // frames' wished chunks as that order allows (the least sum of squared
  // distances over the second; a frame halfway between two chunks takes the
  // later one, so a repeated stamp keeps the first frame on its chunk and
  // moves the repeat behind it).
  static void Place(const Wish* wishes, int count, int* chunks);

 private:
  void BeginSecond(int32_t seconds);
  Wish WishOf(int64_t seconds, int chunk) const;
  Wish LoneWish(int32_t seconds, int chunk) const;
  bool RunsBack(int64_t stamp) const;
  // The frame stamped at `stamp` goes on from the frames before it; `movedOn`
  // unless it falls back behind a frame stamped late.
  void FollowTrend(int64_t stamp, bool movedOn);
  bool LeaveOut(bool reference) {
    if (reference) m_needRunStart = true;
    return false;
  }

  bool m_started = false;
  int32_t m_second = 0;  // host second of the file second being collected
  int m_nextChunk = 0;   // earliest chunk free for the next frame, in that second
  // Milliseconds since 1970 of the last frame fed before that was no outlier,
  // and of the one before it.
  int64_t m_lastStamp = 0;
  int64_t m_beforeLastStamp = 0;
  bool m_runBack = false;         // the frame fed before ran back, unconfirmed
  int64_t m_runBackStamp = 0;     // its stamp
  bool m_runBackMayWrap = false;  // the run began below the second's lowest stamp, over half a second back
  int64_t m_lowestStamp = 0;      // of the frames of host second m_second fed for this file second
  bool m_needRunStart = false;
};
