// The display and layout methods of the automation interface: each needs the display engine
// (-1 without it) and sets or reads the engine's layout, on-screen display and tile settings.
#include "platform/win/window.h"
#include "videoctrl/control/zel_ctrl.h"
#include "videoctrl/display/display_engine.h"

namespace {

// This is the upper end of the per-tile decoding frame limit tested in vx_setdecodingframelimit.
constexpr LONG kFrameLimitMax = 30;

// Tile index 0..3; negative values are out of range too.
bool IsTile(LONG index) { return static_cast<ULONG>(index) < static_cast<ULONG>(CDisplayEngine::kTiles); }

}  // namespace

HRESULT Czel_ctrl::vx_setsplitmode(LONG pos, LONG split_mode, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // LacksEngine writes the failure into the result itself, so the method only has to return.
  if (LacksEngine(ret_val)) return S_OK;
  *ret_val = m_pEngine->SetSplitMode(pos, split_mode);
  return S_OK;
}

HRESULT Czel_ctrl::vx_getsplitmode(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // The 0 written first stands on success until it is replaced by the engine's value.
  if (!LacksEngine(ret_val)) *ret_val = m_pEngine->split_mode.load();
  return S_OK;
}

HRESULT Czel_ctrl::vx_getselectpos(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (!LacksEngine(ret_val)) *ret_val = m_pEngine->selected_tile.load();
  return S_OK;
}

// There is no E_POINTER check because the result pointer is never touched.
HRESULT Czel_ctrl::vx_paint(LONG*) {
  // The result is never written.
  if (m_pEngine) m_pEngine->Signal(ENGINE_EVENT_REPAINT);
  return S_OK;
}

HRESULT Czel_ctrl::vx_initdraganddroppos(LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (!LacksEngine(ret_val)) m_pEngine->InitDragAndDropPos();
  return S_OK;
}

HRESULT Czel_ctrl::vx_setdecodingframelimit(LONG pos, LONG frame, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  // frame 1..30 as an unsigned test; the tile index is checked before it reaches the table.
  if (!IsTile(pos) || static_cast<ULONG>(frame) - 1u >= static_cast<ULONG>(kFrameLimitMax)) {
    *ret_val = -1;
    return S_OK;
  }
  m_pEngine->Tile(pos).frame_limit.store(frame);
  return S_OK;
}

HRESULT Czel_ctrl::SetOsdFlag(int (CDisplayEngine::*show)(int), LONG onoff, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // Each OSD method below passes its engine member here. The member's int return is discarded, so
  // success always reports 0.
  if (!LacksEngine(ret_val)) (m_pEngine->*show)(onoff);
  return S_OK;
}

HRESULT Czel_ctrl::vx_showosdalarm(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdAlarm, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdmotion(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdMotion, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdsensor(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdSensor, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdrecord(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdRecord, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdchannelname(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdChannelName, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showcoverimage(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowCoverImage, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showvideolossimage(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowVideoLossImage, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdresolution(LONG onoff, LONG* ret_val) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdResolution, onoff, ret_val);
}
HRESULT Czel_ctrl::vx_showosdnodata(LONG onoff, LONG* pRetVal) {
  return SetOsdFlag(&CDisplayEngine::ShowOsdNoData, onoff, pRetVal);
}

HRESULT Czel_ctrl::vx_settimeformat(LONG format, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // The format is stored on the control, not on the engine, yet only when an engine exists.
  if (!LacksEngine(ret_val)) m_timeFormat = format;
  return S_OK;
}

HRESULT Czel_ctrl::vx_setdisplaychannelname(LONG pos, BSTR str, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  if (!IsTile(pos)) {
    *ret_val = -1;
    return S_OK;
  }
  m_pEngine->SetChannelName(pos, str);
  return S_OK;
}

HRESULT Czel_ctrl::vx_setselectpos(LONG pos, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  // Written only on failure.
  if (LacksEngine(ret_val)) return S_OK;
  if (!IsTile(pos)) {
    *ret_val = -1;
    return S_OK;
  }
  // A repaint is signalled only when the selection actually changes, so selecting the current tile
  // again costs nothing.
  if (m_pEngine->selected_tile.load() != pos) {
    m_pEngine->selected_tile.store(pos);
    m_pEngine->Signal(ENGINE_EVENT_REPAINT);
  }
  return S_OK;
}

HRESULT Czel_ctrl::vx_setoemlogo(LONG oem, LONG subOEM, LONG*) {
  // Needs no engine; the result is never written.
  m_oem.store(oem);
  // m_oem is atomic but m_subOem is a plain store. Both are set before the reinit signal.
  m_subOem = subOEM;
  if (m_pEngine) m_pEngine->Signal(ENGINE_EVENT_REINIT);  // loads the logo again
  return S_OK;
}

HRESULT Czel_ctrl::vx_setmaxsplitmode(LONG split_mode, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  if (LacksEngine(ret_val)) return S_OK;
  m_pEngine->max_split_mode.store(split_mode);
  // Split modes are compared as plain numbers. For example, with current mode 9 and a new maximum
  // of 4, both the current and the previous mode become 4, and the layout is reset through
  // position 0.
  if (m_pEngine->split_mode.load() > split_mode) {
    m_pEngine->previous_split_mode.store(split_mode);
    m_pEngine->SetSplitMode(0, split_mode);
  }
  return S_OK;
}

HRESULT Czel_ctrl::vx_getsnapshot(LONG ch, BYTE* buffer, LONG* width, LONG* height, LONG* bpp, LONG osd, LONG time,
                                  LONG dlsFlag, LONG* ret_val) {
  // SIZE_MAX means nothing here bounds the write, so the caller's buffer alone must be large
  // enough.
  return GetSnapshotInto(ch, buffer, SIZE_MAX, width, height, bpp, osd, time, dlsFlag, ret_val);
}

HRESULT Czel_ctrl::vx_setnodata(LONG nCh, LONG isNoData, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  if (LacksEngine(pRetVal)) return S_OK;
  // The channel is checked as a tile index, 0..3.
  if (!IsTile(nCh)) {
    *pRetVal = -1;
    return S_OK;
  }
  m_pEngine->SetNoData(nCh, isNoData);
  return S_OK;
}

HRESULT Czel_ctrl::vx_setflipmirror(LONG ch, LONG flip, LONG mirror, LONG* pRetVal) {
  if (!pRetVal) return E_POINTER;
  *pRetVal = 0;
  if (LacksEngine(pRetVal)) return S_OK;
  if (!IsTile(ch)) {
    *pRetVal = -1;
    return S_OK;
  }
  m_pEngine->SetFlipMirror(ch, flip, mirror);
  return S_OK;
}

HRESULT Czel_ctrl::zel_getpositionofchannel(LONG x, LONG y, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = 0;
  // The result is HitTest's answer for the point, passed on unchanged.
  if (!LacksEngine(ret_val)) *ret_val = m_pEngine->HitTest(POINT{x, y});
  return S_OK;
}

HRESULT Czel_ctrl::vx_setalladapters(LONG value, LONG* result) {
  if (!result) return E_POINTER;
  *result = 0;
  if (LacksEngine(result)) return S_OK;
  // The engine is re-initialised only when the flag really changes.
  if (m_pEngine->all_adapters.load() != value) {
    m_pEngine->all_adapters.store(value);
    m_pEngine->Signal(ENGINE_EVENT_REINIT);
  }
  return S_OK;
}

HRESULT Czel_ctrl::vx_checkready(LONG, LONG* result) {
  if (!result) return E_POINTER;
  *result = 0;
  // The first argument is ignored, and the call is made only for its effect on the result: 0 with
  // an engine, the failure value without one.
  LacksEngine(result);
  return S_OK;
}
