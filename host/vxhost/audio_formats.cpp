#include "host/vxhost/audio_formats.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace vxhost {
namespace {

using namespace std::string_view_literals;

// Whether the bytes hold `text` at `at`, byte for byte (a signature's bytes above 0x7F included).
bool StartsWith(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + at,
                    [](char expected, uint8_t byte) { return static_cast<uint8_t>(expected) == byte; });
}

struct AudioFrame {
  size_t length = 0;  // bytes, header included
  const char* kind = "";
};

// Bit rates in kbit/s by bitrate_index 1 to 14, for MPEG-1 layers I, II, III and MPEG-2 and 2.5
// layer I, then layers II and III.
constexpr int kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

// An MPEG-1/2/2.5 audio frame header (sync 0xFFE) at the start of `b`; free-format frames,
// whose length the header does not give, and reserved values are not taken.
std::optional<AudioFrame> MpegAudioFrame(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (b[1] >> 3) & 3;      // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const int layer = 4 - ((b[1] >> 1) & 3);  // 4: reserved
  const int bitrate_index = b[2] >> 4;
  const int rate_index = (b[2] >> 2) & 3;
  const int padding = (b[2] >> 1) & 1;
  if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  const long bits_per_second = kBitRates[table][bitrate_index - 1] * 1000L;
  const long sample_rate = kSampleRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  AudioFrame frame;
  if (layer == 1) {
    frame.length = static_cast<size_t>((12 * bits_per_second / sample_rate + padding) * 4);
    frame.kind = "an MPEG audio file (layer I)";
  } else {
    const long slots_per_bit = layer == 3 && !mpeg1 ? 72 : 144;
    frame.length = static_cast<size_t>(slots_per_bit * bits_per_second / sample_rate + padding);
    frame.kind = layer == 3 ? "an MP3 file (MPEG audio layer III)" : "an MPEG audio file (layer II)";
  }
  return frame;
}

// An ADTS header of AAC audio (sync 0xFFF, layer 0) at the start of `b`.
std::optional<AudioFrame> AdtsFrame(std::span<const uint8_t> b) {
  constexpr size_t kHeaderBytes = 7;
  constexpr int kSampleRateIndices = 13;
  if (b.size() < kHeaderBytes || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  if (((b[2] >> 2) & 0xF) >= kSampleRateIndices) return std::nullopt;
  const size_t length = (size_t{b[3] & 3u} << 11) | (size_t{b[4]} << 3) | (b[5] >> 5);
  if (length < kHeaderBytes) return std::nullopt;
  return AudioFrame{length, "an AAC file (ADTS)"};
}

std::optional<AudioFrame> FrameAt(std::span<const uint8_t> bytes, size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  const std::span<const uint8_t> rest = bytes.subspan(at);
  if (std::optional<AudioFrame> frame = MpegAudioFrame(rest)) return frame;
  return AdtsFrame(rest);
}

// The kind of audio frames the bytes start with: a frame whose successor starts where it ends,
// or which ends with the file.
const char* FramedAudioKind(std::span<const uint8_t> bytes) {
  const std::optional<AudioFrame> first = FrameAt(bytes, 0);
  if (!first) return nullptr;
  if (first->length == bytes.size()) return first->kind;
  const std::optional<AudioFrame> second = FrameAt(bytes, first->length);
  return second && std::string_view(second->kind) == first->kind ? first->kind : nullptr;
}

// MPEG transport stream packets (188 bytes, or 192 with a 4-byte time code before each, as
// camcorders write them) begin with the sync byte 0x47: found at the start of as many packets
// as the bytes hold, up to kPacketsChecked, and of three at least.
bool IsTransportStream(std::span<const uint8_t> bytes) {
  constexpr uint8_t kSyncByte = 0x47;
  constexpr size_t kPacketsChecked = 5;
  constexpr size_t kFewestPackets = 3;
  constexpr struct {
    size_t length;
    size_t sync_at;
  } kPacketForms[] = {{188, 0}, {192, 4}};
  for (const auto& form : kPacketForms) {
    if (bytes.size() <= form.sync_at) continue;
    const size_t starts = std::min(kPacketsChecked, (bytes.size() - form.sync_at - 1) / form.length + 1);
    size_t synced = 0;
    while (synced < starts && bytes[form.sync_at + synced * form.length] == kSyncByte) ++synced;
    if (starts >= kFewestPackets && synced == starts) return true;
  }
  return false;
}

// The end of a start code (00 00 01, after any number of further zero bytes) that begins at
// `at`, or 0 when none does.
size_t StartCodeEnd(std::span<const uint8_t> bytes, size_t at) {
  size_t zeros = 0;
  while (at + zeros < bytes.size() && bytes[at + zeros] == 0) ++zeros;
  return zeros >= 2 && at + zeros < bytes.size() && bytes[at + zeros] == 1 ? at + zeros + 1 : 0;
}

}  // namespace

bool IsH264Stream(std::span<const uint8_t> bytes) {
  // NAL unit types a stream begins with: slices (1, 5), SEI (6), parameter sets (7, 8) and the
  // access unit delimiter (9).
  constexpr uint8_t kFirstUnitTypes[] = {1, 5, 6, 7, 8, 9};
  // A stream's second start code comes within its first units; mu-law that merely begins as
  // a start code is not searched to its end.
  constexpr size_t kSecondStartCodeWithin = 1 << 20;
  const size_t header = StartCodeEnd(bytes, 0);
  if (header == 0 || header >= bytes.size()) return false;
  const uint8_t unit = bytes[header];
  if ((unit & 0x80) != 0 || std::ranges::find(kFirstUnitTypes, unit & 0x1F) == std::end(kFirstUnitTypes)) return false;
  const size_t end = std::min(bytes.size(), kSecondStartCodeWithin);
  for (size_t at = header + 1; at + 3 <= end; ++at)
    if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) return true;
  return false;
}

std::string EncodedAudioKind(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WAVE")) return "a WAV file";
  if (StartsWith(bytes, 0, "ID3")) return "an audio file with an ID3 tag (as MP3 files begin)";
  if (StartsWith(bytes, 4, "ftyp")) return "an ISO media file (MP4, M4A, MOV)";
  if (StartsWith(bytes, 0, "OggS")) return "an Ogg file (Vorbis, Opus)";
  if (StartsWith(bytes, 0, "fLaC")) return "a FLAC file";
  if (StartsWith(bytes, 0, "FORM") && (StartsWith(bytes, 8, "AIFF") || StartsWith(bytes, 8, "AIFC")))
    return "an AIFF file";
  if (StartsWith(bytes, 0, "\x1A\x45\xDF\xA3")) return "a Matroska or WebM file";
  if (StartsWith(bytes, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv))
    return "an ASF file (WMA, WMV)";
  if (StartsWith(bytes, 0, ".snd")) return "a Sun audio file (.au, .snd) with its header";
  if (IsTransportStream(bytes)) return "an MPEG transport stream (.ts, .m2ts)";
  if (const char* kind = FramedAudioKind(bytes)) return kind;
  return {};
}

}  // namespace vxhost
