// Which video frames of a channel reach its file, and where each one goes among
// the 30 chunks of its second. The backup manager and the channel writer both
// follow these rules with this one class: the manager to tell the host at once
// about every frame the writer will leave out, the writer to leave them out.
//
// A frame is written unless
//  - it is stamped in a second before the one being collected (a clock that
//    runs back),
//  - 30 frames of its second are written already (a stream of more than 30 a
//    second is thinned to its first 30), or
//  - it would refer to a frame left out: after a left-out frame that later
//    frames may refer to, every frame is left out up to the next one that
//    starts a decodable run.
//
// The writer collects a whole second before it writes it, so it knows all of the
// second's frames when it places them: they keep their feeding order, each in
// the chunk nearest the chunk of its milliseconds that this order allows. A
// time stamp alone therefore never costs a frame its place, however the host's
// milliseconds repeat, run back or stand off its seconds.
#pragma once
#include <cstdint>

class SecondPositions {
 public:
  static constexpr int kChunksPerSecond = 30;

  // The chunk of a frame's milliseconds: 0..29 for 0..999 ms; later stamps count
  // as the last chunk of the second.
  static int ChunkOf(uint16_t milliseconds) {
    constexpr double kMillisecondsPerChunk = 33.33333206176758;
    const int chunk = static_cast<int>(milliseconds / kMillisecondsPerChunk);
    return chunk < kChunksPerSecond ? chunk : kChunksPerSecond - 1;
  }

  // Takes the next video frame in feeding order; true when it will be written.
  // `startsRun`: it decodes without any earlier frame; `reference`: later frames
  // may refer to it.
  bool Take(int32_t seconds, bool startsRun, bool reference) {
    if (m_started && seconds < m_second) return LeaveOut(reference);
    if (!m_started || seconds > m_second) {
      m_started = true;
      m_second = seconds;
      m_taken = 0;
    }
    if (m_needRunStart && !startsRun) return false;
    m_needRunStart = false;
    if (m_taken >= kChunksPerSecond) return LeaveOut(reference);
    ++m_taken;
    return true;
  }

  // The chunks of the `count` (at most 30) frames written in one second, given
  // their milliseconds in feeding order: strictly increasing, and as close to the
  // frames' own chunks as that allows (the least sum of squared distances; a
  // frame halfway between two chunks takes the later one, so a repeated stamp
  // keeps the first frame on its chunk and moves the repeat behind it).
  static void Place(const uint16_t* milliseconds, int count, int* chunks);

 private:
  bool LeaveOut(bool reference) {
    if (reference) m_needRunStart = true;
    return false;
  }

  bool m_started = false;
  int32_t m_second = 0;  // the second being collected
  int m_taken = 0;       // frames of it that will be written
  bool m_needRunStart = false;
};
