// IMsgCtrl: the control's dual automation interface. After the IDispatch slots:
//   SetOwnerHwnd(hWnd)       dispatch id 1: the window that receives the relayed message
//   NotSupportBrowser(ver)   dispatch id 2: sends kNotSupportBrowserMessage with wParam = ver
// A window handle travels as a 32-bit automation long (see LongFromHwnd / HwndFromLong).
#pragma once
#include "platform/com/unknown.h"

struct IMsgCtrl : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("{D3CB1EC4-53E4-47D3-9DF5-ECBDD0F60717}");
  virtual HRESULT SetOwnerHwnd(LONG hWnd) = 0;
  virtual HRESULT NotSupportBrowser(LONG ver) = 0;

 protected:
  ~IMsgCtrl() = default;
};

inline constexpr IID IID_IMsgCtrl = IMsgCtrl::kIid;
