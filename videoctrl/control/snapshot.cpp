// Snapshots: not yet available. Both report failure (-1) without touching the caller's
// buffer or outputs.
#include "videoctrl/control/zel_ctrl.h"

HRESULT Czel_ctrl::vx_capture(BSTR, LONG, LONG, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = -1;
  return S_OK;
}

HRESULT Czel_ctrl::GetSnapshotInto(LONG, BYTE*, size_t, LONG*, LONG*, LONG*, LONG, LONG, LONG, LONG* ret_val) {
  if (!ret_val) return E_POINTER;
  *ret_val = -1;
  return S_FALSE;
}
