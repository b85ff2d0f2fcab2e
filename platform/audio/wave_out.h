// Wave-out style audio output: open a device in a caller's format, prepare and queue
// buffers, get each one back through a done callback, set the volume, reset and close.
//
// Behaviour callers rely on:
// - Every callback (WOM_OPEN, WOM_DONE, WOM_CLOSE) of a CALLBACK_FUNCTION device runs on that
//   device's own thread, never inside the caller's waveOut* call, and never with a lock held,
//   so a callback may call waveOutWrite. WOM_DONE passes the header in dwParam1; its
//   WHDR_DONE flag is already set and WHDR_INQUEUE cleared.
// - Buffers play in the order written. waveOutReset returns every queued buffer (done
//   callbacks delivered before it returns, unless called from the device's own callback).
// - waveOutClose refuses with WAVERR_STILLPLAYING while buffers are queued; once it returns,
//   WOM_CLOSE has been delivered and no callback runs again. Calls on a closed handle fail
//   with MMSYSERR_INVALHANDLE; handle values are never reused.
// - Formats: WAVE_FORMAT_MULAW (8-bit) and WAVE_FORMAT_PCM (8- or 16-bit), 1 or 2 channels,
//   1000..192000 samples per second, block alignment = channels x bytes per sample.
// - Backends (see audio_backend.h): the default one expands the samples to 16-bit PCM and
//   plays them through SDL2 audio, taking SDL's dummy driver when no sound device is there;
//   the capture backend records the bytes of every written buffer, for tests.
#pragma once
#include "platform/win/types.h"

using MMRESULT = UINT;

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
using LPHWAVEOUT = HWAVEOUT*;

// Results.
#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0u
#endif
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11u
#endif
#define MMSYSERR_HANDLEBUSY 12u
#define WAVERR_BADFORMAT 32u
#define WAVERR_STILLPLAYING 33u
#define WAVERR_UNPREPARED 34u

// Device identifiers and open flags.
#define WAVE_MAPPER (static_cast<UINT>(-1))
#define WAVE_FORMAT_QUERY 0x0001u
#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_THREAD 0x00020000u
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_EVENT 0x00050000u

// Callback messages.
#define WOM_OPEN 0x3BBu
#define WOM_CLOSE 0x3BCu
#define WOM_DONE 0x3BDu

// Format tags.
#define WAVE_FORMAT_PCM 1u
#define WAVE_FORMAT_MULAW 7u

// Header flags.
#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

using LPWAVEOUTPROC = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2);

// One output device is offered (id 0, also reached through WAVE_MAPPER).
UINT waveOutGetNumDevs();

// Opens device deviceId (0 or WAVE_MAPPER) in *format. callback is an LPWAVEOUTPROC cast to
// DWORD_PTR when flags hold CALLBACK_FUNCTION, else 0 with CALLBACK_NULL; other callback
// kinds give MMSYSERR_NOTSUPPORTED. With WAVE_FORMAT_QUERY only the format is checked and
// device may be null. Errors: MMSYSERR_INVALPARAM (null pointers), MMSYSERR_BADDEVICEID,
// WAVERR_BADFORMAT, MMSYSERR_INVALFLAG, MMSYSERR_NODRIVER (the backend cannot play).
MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT device);

// Marks a header usable with the device (lpData must not be null; headerSize at least
// sizeof(WAVEHDR)). Unprepare answers WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize);

// Queues a prepared header (WAVERR_UNPREPARED otherwise, WAVERR_STILLPLAYING while it is
// already queued). A trailing partial block of the buffer is not played.
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT headerSize);

// Stops playback and returns every queued buffer as done.
MMRESULT waveOutReset(HWAVEOUT device);

// Volume: left channel in the low word, right channel in the high word, 0xFFFF = full.
// A mono device plays at the left level. New devices start at 0xFFFFFFFF.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume);
