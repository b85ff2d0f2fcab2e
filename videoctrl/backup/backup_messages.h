// Window messages the backup posts to the control window. The control does not
// act on them; a host that subclasses the window can.
#pragma once
#include "platform/win/messages.h"

// A channel's files could not be created; the whole backup stops taking frames.
// wParam 0, lParam 1.
inline constexpr UINT WM_BACKUP_OPEN_FAILED = WM_USER + 176;  // 1200
// A chunk could not be written (disk error or the file size limit); the writer
// goes on with the next chunk. wParam 0, lParam 0.
inline constexpr UINT WM_BACKUP_WRITE_FAILED = WM_USER + 177;  // 1201
