// Plays the control's mu-law audio (8-bit, mono, 16 kHz) on the wave-out device.
//
// The player has no thread: Write copies the pushed bytes into five 1024-byte buffers in
// turn and queues each one on the device as soon as it is full (64 ms of sound per buffer,
// 320 ms for all five). The device's callback only hands buffers back.
//
// A push never blocks the caller: when audio arrives faster than it plays and the next
// buffer is still queued on the device, the bytes that do not fit are dropped rather than
// written over audio the device has yet to play.
//
// Threads: the host may push audio from several threads at once, so Open, Write, SetVolume
// and Close hold the player's lock: concurrent pushes interleave whole calls and never share
// a buffer's fill position. WaveOutProc runs on the device's callback thread, takes no lock
// and touches only the atomic words.
#pragma once
#include <atomic>
#include <mutex>

#include "platform/audio/wave_out.h"

// One of the player's buffers: the device header over 1024 aligned data bytes.
struct WaveOutBuffer {
  static constexpr int kSize = 1024;

  WAVEHDR m_header{};
  HWAVEOUT m_device = nullptr;
  int m_fillPosition = 0;  // bytes already copied in, 0..1023
  // Set while the device holds the buffer (written, WOM_DONE not yet seen).
  std::atomic<bool> m_queued{false};

  // Copies min(free room, count) bytes of data in and reports them in *taken. When that
  // fills the buffer it is queued on the device and the fill position starts again at 0.
  // Returns 1 when the buffer became full and was queued, else 0 (also when the device
  // refused it: those bytes are lost and the buffer stays free).
  int Fill(const BYTE* data, int count, int* taken);
};

class CWaveOutPlayer {
 public:
  static constexpr int kBufferCount = 5;

  CWaveOutPlayer() = default;
  ~CWaveOutPlayer();
  CWaveOutPlayer(const CWaveOutPlayer&) = delete;
  CWaveOutPlayer& operator=(const CWaveOutPlayer&) = delete;

  // Opens the device in mu-law 8-bit mono 16 kHz and prepares the five buffers. When the
  // device or a buffer cannot be had, the player stays closed (no sound, nothing reported).
  void Open();
  // Queues the bytes through the buffers; nothing when closed or count <= 0.
  void Write(const void* data, int count);
  // volume 0..15 (clamped) to both channels; 0 when there is no device, else 1.
  int SetVolume(int volume);
  // Returns all queued buffers, frees them and closes the device; the player is closed
  // afterwards and ignores writes.
  void Close();

  static void WaveOutProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

  bool IsOpen() const { return m_open != 0; }
  int BuffersInFlight() const { return m_buffersInFlight.load(); }
  int BufferCount() const { return m_bufferCount; }
  int CurrentIndex() const { return m_currentIndex; }
  const WaveOutBuffer* Buffers() const { return m_buffers; }
  HWAVEOUT Device() const { return m_device; }

 private:
  void OpenLocked();
  void CloseLocked();
  void DestroyBuffers();
  // Unprepares a header, retrying while the device still plays it; false when it never lets go.
  bool Unprepare(WAVEHDR& header);
  WaveOutBuffer* FindBuffer(const WAVEHDR* header) const;

  std::mutex m_lock;  // serialises Open, Write, SetVolume and Close
  int m_open = 0;
  std::atomic<int> m_buffersInFlight{0};
  int m_bufferCount = 0;
  int m_currentIndex = 0;
  WaveOutBuffer* m_buffers = nullptr;
  HWAVEOUT m_device = nullptr;
};
