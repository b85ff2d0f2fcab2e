// Texts and sizes of the on-screen display and the snapshot overlays, kept apart from
// the drawing so they can be checked on their own.
#pragma once
#include <cstdint>
#include <string>

namespace display {

// "width × height" with the multiplication sign.
std::u16string ResolutionText(int width, int height);
// The label of a tile on snapshots: its name, or "Ch-<tile + 1>" when the name is empty.
std::u16string ChannelLabel(const char16_t* name, int tile);
// Date and time of `seconds` since 1970 in one of six orders (kind 0..5; any other kind
// gives an empty text). dlsFlag 1 adds an hour; dlsFlag 2 marks daylight-saving time
// with "'" after the hour (at the end of a shorter text).
std::u16string TimeStampText(int32_t seconds, int dlsFlag, int kind);
// Pen width of the zoom frame for a client area of cw x ch against the layout lw x lh:
// thin when the window shows the layout at nearly full size, thicker as it shrinks.
int ZoomFramePenWidth(int cw, int ch, int lw, int lh);

}  // namespace display
