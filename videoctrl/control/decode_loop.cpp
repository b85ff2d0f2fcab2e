#include "videoctrl/control/decode_loop.h"

#include <xvid.h>

#include <cstdlib>
#include <cstring>

#include "platform/win/synch.h"
#include "videoctrl/common/memory_helpers.h"
#include "videoctrl/common/stream_probe.h"
#include "videoctrl/common/xvid_image.h"
#include "videoctrl/display/display_engine.h"

namespace vidrack {
namespace {

bool StartsWithSps(const uint8_t* entry, int32_t size) {
  return size >= 5 && entry[0] == 0 && entry[1] == 0 && entry[2] == 0 && entry[3] == 1 && (entry[4] & 0x1F) == 7;
}

// The display converts and draws pictures of at most this size.
bool ShowableSize(int32_t width, int32_t height) {
  return width <= display::kMaxPictureWidth && height <= display::kMaxPictureHeight;
}

}  // namespace

int32_t ShownHeight(int32_t decoded) {
  switch (decoded) {
    case 192: return 180;
    case 368: return 360;
    case 128: return 120;
    case 544: return 540;
    case 1088: return 1080;
    default: return decoded;
  }
}

int BytesPerPixelOf(int colourSpace, int bitsPerPixel) {
  const int packed = XvidPackedBytesPerPixel(colourSpace);
  return packed != 0 ? packed : bitsPerPixel / 8;
}

DecodeWorker::DecodeWorker(int tile) : m_tile(tile) {
  MallocRetry(reinterpret_cast<void**>(&m_nal.buffer), kNalBufferSize);
  m_nal.buffer_size = m_nal.buffer ? kNalBufferSize : 0;
}

DecodeWorker::~DecodeWorker() {
  DestroyDecoder();
  std::free(m_nal.buffer);
  std::free(m_entry);
  std::free(m_picture);
}

void DecodeWorker::DestroyDecoder() {
  avcdec_destroy(m_decoder);
  m_decoder = nullptr;
  m_decoderWidth = m_decoderHeight = 0;
}

bool DecodeWorker::TakeKeyEntry(const uint8_t* entry, int32_t size) {
  int32_t width = 0, height = 0;
  if (!m_nal.buffer || ProbeSpsSize(&m_nal, entry, size, &width, &height) != 0) return false;
  // A size the display cannot show gets no decoder of its own: the decoder there is, made
  // for a smaller size, refuses the sequence set, so that nothing of this part is decoded
  // and the tile keeps its last picture.
  if (width > 0 && height > 0 && ShowableSize(width, height)) {
    if (m_decoder && (m_decoderWidth != width || m_decoderHeight != height)) DestroyDecoder();
    if (!m_decoder) {
      AvcConfig config;
      std::memset(&config, 0, sizeof config);
      config.max_width_mbs = static_cast<uint32_t>(width / 16);
      config.max_height_mbs = static_cast<uint32_t>(height / 16);
      config.ref_frames = kReferenceFrames;
      config.flags = 0;
      m_decoder = avcdec_create(&config);
      if (m_decoder) ++m_decodersCreated;
    }
    m_decoderWidth = width;
    m_decoderHeight = height;
  }
  // An unreadable size keeps the decoder there is and still starts decoding with it.
  m_ready = true;
  return true;
}

DecodePass DecodeWorker::Pass(CDisplayEngine& engine) {
  const display::TileSource source = engine.tile_sources.Get(m_tile);
  if (source.site_index != m_lastSite || source.device_ch != m_lastDevice) m_ready = false;
  m_lastSite = source.site_index;
  m_lastDevice = source.device_ch;
  if (source.site_index < 0 || source.device_ch < 0 || !source.unique) return DecodePass::Idle;
  if (source.site_index > 3) return DecodePass::Idle;

  if (!m_entry) m_entry = static_cast<uint8_t*>(std::malloc(kEntryBufferSize));
  if (!m_entry) return DecodePass::NoBuffer;

  display::DisplayControlLink* control = engine.Control();
  if (!control) {
    engine.DecodeRecord(m_tile).running.store(0);
    return DecodePass::Stopped;
  }
  uint32_t size = 0;
  if (control->PopStreamData(source.site_index, m_entry, kEntryBufferSize, &size) != 0) return DecodePass::NoEntry;
  if (size > static_cast<uint32_t>(kEntryBufferSize)) return DecodePass::Dropped;

  if (StartsWithSps(m_entry, static_cast<int32_t>(size)) && !TakeKeyEntry(m_entry, static_cast<int32_t>(size)))
    return DecodePass::Dropped;
  if (!m_decoder || !m_ready) return DecodePass::NotReady;

  AvcPicture picture;
  std::memset(&picture, 0, sizeof picture);
  const int32_t result = avcdec_decode(m_decoder, m_entry, size, 0, 0, &picture, 1);
  if (result == AVCDEC_BAD_ARGUMENT) {
    DestroyDecoder();
    return DecodePass::DecoderFailed;
  }
  if (result != AVCDEC_OK) return DecodePass::NoPicture;
  control->CountFrame();
  return ShowPicture(engine, picture, source.device_ch);
}

DecodePass DecodeWorker::ShowPicture(CDisplayEngine& engine, const AvcPicture& picture, int32_t camera) {
  const int32_t width = picture.width;
  const int32_t height = ShownHeight(picture.height - picture.crop_bottom);
  if (width <= 0 || height <= 0) return DecodePass::NoPicture;

  const SurfaceFormat format = engine.CurrentSurfaceFormat();
  const int bytesPerPixel = BytesPerPixelOf(format.colour_space, format.bits_per_pixel);
  // A picture the display does not convert, or whose converted form does not fit the
  // converted-picture buffer (a tile's frame store's size), is not shown: the tile keeps
  // its picture and the zoom that goes with it.
  if (!ShowableSize(width, height) || display::PictureBytes(width, height, bytesPerPixel) == 0)
    return DecodePass::NoPicture;

  // The converted-picture buffer has the size of a tile's frame store, so that storing can
  // exchange it with the tile's store instead of copying the picture.
  if (!m_picture) m_picture = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  if (!m_picture) {
    m_ready = false;
    return DecodePass::NoMemory;
  }
  if (width != m_pictureWidth || height != m_pictureHeight) {
    engine.zoom_rects[m_tile].Set(RECT{0, 0, width, height});
    engine.zoom_percent.store(0);
    m_pictureWidth = width;
    m_pictureHeight = height;
  }
  const PlanarSource planes{picture.y, picture.cb, picture.cr, picture.luma_stride, picture.chroma_stride};
  engine.ConvertPicture(m_tile, width, height, planes, m_picture, width * bytesPerPixel, format.colour_space);

  engine.StoreFrameBuffer(m_tile, camera, width, height, bytesPerPixel, &m_picture);
  engine.Signal(ENGINE_EVENT_FRAME);
  return DecodePass::Shown;
}

DWORD RunDecodeLoop(CDisplayEngine& engine, int tile) {
  Sleep(10);
  DecodeWorker worker(tile);
  while (engine.DecodeRecord(tile).running.load() != 0) {
    Sleep(1);
    switch (worker.Pass(engine)) {
      case DecodePass::Idle:
      case DecodePass::NoBuffer:
      case DecodePass::NoMemory:
        Sleep(10);
        break;
      case DecodePass::NoEntry:
        Sleep(1);
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace vidrack
