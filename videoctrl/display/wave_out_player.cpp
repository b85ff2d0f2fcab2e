#include "videoctrl/display/wave_out_player.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "videoctrl/common/block_copy.h"
#include "videoctrl/common/memory_helpers.h"

namespace {

constexpr WAVEFORMATEX kMulawFormat = {
    WAVE_FORMAT_MULAW,  // format tag
    1,                  // channels
    16000,              // samples per second
    16000,              // bytes per second
    1,                  // block alignment
    8,                  // bits per sample
    0,                  // extra bytes
};

// How long Close waits for the device to give a buffer back before it keeps the buffer's
// data allocated rather than free memory the device may still read.
constexpr int kUnprepareTries = 200;
constexpr auto kUnprepareRetryDelay = std::chrono::milliseconds(10);

}  // namespace

int WaveOutBuffer::Fill(const BYTE* data, int count, int* taken) {
  const int room = kSize - m_fillPosition;
  const int copied = std::min(room, count);
  CopyBlocks64(m_header.lpData + m_fillPosition, data, static_cast<size_t>(copied));
  *taken = copied;
  m_fillPosition += copied;
  if (m_fillPosition < kSize) return 0;
  m_fillPosition = 0;
  // Marked before the call: the device may hand the buffer back before waveOutWrite returns.
  m_queued.store(true, std::memory_order_release);
  if (waveOutWrite(m_device, &m_header, sizeof(m_header)) != MMSYSERR_NOERROR) {
    m_queued.store(false, std::memory_order_release);
    return 0;
  }
  return 1;
}

CWaveOutPlayer::~CWaveOutPlayer() { Close(); }

void CWaveOutPlayer::Open() {
  std::lock_guard<std::mutex> hold(m_lock);
  OpenLocked();
}

void CWaveOutPlayer::OpenLocked() {
  if (m_open) return;
  m_bufferCount = kBufferCount;
  m_currentIndex = 0;
  m_buffers = new (std::nothrow) WaveOutBuffer[kBufferCount];
  if (m_buffers == nullptr) {
    m_bufferCount = 0;
    return;
  }
  if (waveOutOpen(&m_device, WAVE_MAPPER, &kMulawFormat, reinterpret_cast<DWORD_PTR>(&CWaveOutPlayer::WaveOutProc),
                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    m_device = nullptr;
    DestroyBuffers();
    return;
  }
  m_open = 1;
  for (int i = 0; i < m_bufferCount; ++i) {
    WaveOutBuffer& buffer = m_buffers[i];
    buffer.m_device = m_device;
    buffer.m_fillPosition = 0;
    buffer.m_header = WAVEHDR{};
    buffer.m_header.lpData = static_cast<char*>(AlignedMalloc16(WaveOutBuffer::kSize));
    if (buffer.m_header.lpData == nullptr) {
      // A buffer without data could never be filled: give up sound altogether.
      CloseLocked();
      return;
    }
    buffer.m_header.dwBufferLength = WaveOutBuffer::kSize;
    waveOutPrepareHeader(m_device, &buffer.m_header, sizeof(buffer.m_header));
  }
}

void CWaveOutPlayer::Write(const void* data, int count) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_open || count <= 0 || data == nullptr) return;
  const BYTE* next = static_cast<const BYTE*>(data);
  int remaining = count;
  while (remaining > 0) {
    WaveOutBuffer& buffer = m_buffers[m_currentIndex];
    // Still on the device from the previous round: drop what is left of this push.
    if (buffer.m_queued.load(std::memory_order_acquire)) return;
    const bool completes = remaining >= WaveOutBuffer::kSize - buffer.m_fillPosition;
    // Counted before the write so that an early WOM_DONE never takes the count below zero.
    if (completes) m_buffersInFlight.fetch_add(1);
    int taken = 0;
    if (!buffer.Fill(next, remaining, &taken)) {
      if (completes) m_buffersInFlight.fetch_sub(1);
      return;
    }
    m_currentIndex = (m_currentIndex + 1) % m_bufferCount;
    next += taken;
    remaining -= taken;
  }
}

int CWaveOutPlayer::SetVolume(int volume) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_device == nullptr) return 0;
  const uint32_t clamped = static_cast<uint32_t>(std::clamp(volume, 0, 15));
  const uint32_t level = (clamped * 0xFFFFu / 15u) & 0xFFFFu;
  waveOutSetVolume(m_device, level | (level << 16));
  return 1;
}

void CWaveOutPlayer::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  CloseLocked();
}

void CWaveOutPlayer::CloseLocked() {
  if (m_open) {
    if (m_device != nullptr) waveOutReset(m_device);
    DestroyBuffers();
    waveOutClose(m_device);
  } else {
    DestroyBuffers();
  }
  m_open = 0;
  m_device = nullptr;
}

void CWaveOutPlayer::DestroyBuffers() {
  if (m_buffers == nullptr) return;
  bool allReleased = true;
  for (int i = 0; i < m_bufferCount; ++i) {
    WAVEHDR& header = m_buffers[i].m_header;
    if (header.lpData == nullptr) continue;
    if (m_device == nullptr || Unprepare(header)) {
      AlignedFree16(header.lpData);
      header.lpData = nullptr;
    } else {
      allReleased = false;  // the device still holds it: leave it allocated
    }
  }
  if (allReleased) delete[] m_buffers;
  m_buffers = nullptr;
  m_bufferCount = 0;
  m_currentIndex = 0;
}

bool CWaveOutPlayer::Unprepare(WAVEHDR& header) {
  for (int attempt = 0; attempt < kUnprepareTries; ++attempt) {
    if (waveOutUnprepareHeader(m_device, &header, sizeof(header)) != WAVERR_STILLPLAYING) return true;
    std::this_thread::sleep_for(kUnprepareRetryDelay);
  }
  return false;
}

WaveOutBuffer* CWaveOutPlayer::FindBuffer(const WAVEHDR* header) const {
  for (int i = 0; i < m_bufferCount; ++i)
    if (&m_buffers[i].m_header == header) return &m_buffers[i];
  return nullptr;
}

void CWaveOutPlayer::WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  if (message != WOM_DONE || instance == 0) return;
  auto* player = reinterpret_cast<CWaveOutPlayer*>(instance);
  if (WaveOutBuffer* buffer = player->FindBuffer(reinterpret_cast<const WAVEHDR*>(param1))) {
    buffer->m_queued.store(false, std::memory_order_release);
    player->m_buffersInFlight.fetch_sub(1);
  }
}
