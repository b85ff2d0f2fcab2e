// Message maps: a class lists its handlers between BEGIN_MSG_MAP and END_MSG_MAP.
//
// Each handler is entered with the handled flag set; it returns the message result and may
// clear the flag to let the map go on with the next entries. ProcessWindowMessage returns TRUE
// when some entry handled the message (lResult then holds its result); an unhandled message
// goes to the window's default procedure. Alternate maps (ALT_MSG_MAP) are selected by the map
// id; CHAIN_MSG_MAP runs a base class's map (id 0).
//
//   class CMyWindow : public CWindowImpl<CMyWindow> {
//     BEGIN_MSG_MAP(CMyWindow)
//       MESSAGE_HANDLER(WM_SIZE, OnSize)
//     END_MSG_MAP()
//     LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
//   };
#pragma once
#include "platform/win/types.h"

class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;

 protected:
  ~CMessageMap() = default;
};

#define BEGIN_MSG_MAP(theClass)                                                                         \
 public:                                                                                               \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,     \
                            DWORD dwMsgMapID = 0) override {                                            \
    BOOL bHandled = TRUE;                                                                              \
    static_cast<void>(hWnd);                                                                           \
    static_cast<void>(uMsg);                                                                           \
    static_cast<void>(wParam);                                                                         \
    static_cast<void>(lParam);                                                                         \
    static_cast<void>(lResult);                                                                        \
    static_cast<void>(bHandled);                                                                       \
    switch (dwMsgMapID) {                                                                              \
      case 0:

#define MESSAGE_HANDLER(msg, func)                      \
  if (uMsg == (msg)) {                                  \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)  \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {        \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define CHAIN_MSG_MAP(theChainClass)                                                   \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) {   \
    return TRUE;                                                                       \
  }

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                           \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) { \
    return TRUE;                                                                       \
  }

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }
