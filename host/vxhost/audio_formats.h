// Recognises audio files that are not raw G.711 mu-law by their first bytes: played as mu-law
// their headers and coded samples would sound as noise. Raw mu-law has no header, and any byte
// is a sample, so only a sure sign counts: a RIFF/WAVE header, an ID3 tag, an ISO media file
// type box, the signature of an Ogg, FLAC, AIFF, Matroska/WebM, ASF (WMA) or Sun audio (.au)
// file, the sync byte of MPEG transport stream packets at every packet start, or two MPEG audio
// frame headers in a row (one frame ending where the next begins, or where the file ends),
// which no run of samples holds by chance. An H.264 stream given as audio (a stream named after
// --audio by mistake) is told apart by its start codes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vxhost {

// What the bytes are, as "a WAV file" or "an MP3 file (MPEG audio layer III)"; empty when they
// show no sign of a known format.
std::string EncodedAudioKind(std::span<const uint8_t> bytes);

// Whether the bytes begin as an H.264 Annex B stream: a start code, a NAL unit header of a
// parameter set, delimiter, SEI or slice, and a second start code after it.
bool IsH264Stream(std::span<const uint8_t> bytes);

}  // namespace vxhost
