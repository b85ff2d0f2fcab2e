// The identifiers of the message-relay control library: its class, interfaces, type library
// and application. Hosts and tests include this header to reach the control without linking it.
#pragma once
#include "platform/com/guid.h"

namespace plotlet {

inline constexpr CLSID kMsgCtrlClsid = com::GuidLiteral("{FC1DEAB8-480A-4639-A994-60246338A757}");
inline constexpr IID kMsgCtrlEventsIid = com::GuidLiteral("{60786847-52B9-4B5B-9C01-987998C5F6E8}");
inline constexpr GUID kPlotletLibId = com::GuidLiteral("{7CDC5097-B76A-4942-8D9E-C375CFE1C52B}");
inline constexpr GUID kPlotletAppId = com::GuidLiteral("{9B3BFC36-0C6D-43C5-84CA-9C6CCA271683}");

inline constexpr const char* kMsgCtrlProgId = "Plotlet.MsgCtrl";
inline constexpr const char* kMsgCtrlProgIdVersioned = "Plotlet.MsgCtrl.1";

// The message NotSupportBrowser sends to the owner window: WM_USER + 10, wParam the version.
inline constexpr unsigned kNotSupportBrowserMessage = 0x040A;

}  // namespace plotlet
