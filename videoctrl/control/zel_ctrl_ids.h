// The identifiers of the video control: its class, its dual interface, its event interface
// its type library and its application, and the ProgIDs hosts create it by.
#pragma once
#include "platform/com/guid.h"

namespace vidrack {

inline constexpr CLSID kZelCtrlClsid = com::GuidLiteral("{BD40ABAD-1747-47b4-AFEF-3CA7EFD405E4}");
inline constexpr IID kZelCtrlIid = com::GuidLiteral("{2E7EEAAC-C1A8-4010-8FAE-2BB66CB0D9AA}");
inline constexpr IID kZelCtrlEventsIid = com::GuidLiteral("{9E63F8C1-A829-44A4-86C9-F2B43515B269}");
inline constexpr GUID kZelCtrlLibId = com::GuidLiteral("{FEE6280D-C505-4BA4-A004-384A09D0F748}");
inline constexpr GUID kZelLibraryAppId = com::GuidLiteral("{DBD2048B-0CC8-4EC2-9E27-476EB6156F02}");

inline constexpr const char* kZelCtrlProgId = "trelvane_library.trelvane_ctrl";
inline constexpr const char* kZelCtrlProgIdVersioned = "trelvane_library.trelvane_ctrl.1";

}  // namespace vidrack
