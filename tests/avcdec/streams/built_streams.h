// Built streams with known reference structure (picture order count types,
// memory-management operations, long-term references, list modification,
// field pictures). The streams never reference a frame_num gap and their
// picture order count rises in decoding order, so the decoder and ffmpeg
// output in decoding order and agree on what each reference is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> built_stream_names();

// The stream of the named scenario; empty for an unknown name.
std::vector<uint8_t> build_stream(const std::string& name);
