/*
 * Hosts the control for measurement: the constructor installs a present hook, then builds the
 * window, the site and the control. Start activates the control, pumps messages until the display
 * has initialised and presented once, checks its layout size, then maps the tiles and sets the
 * split mode. OnPresented runs on the render thread and feeds the atomics that the host thread
 * reads. DecodedFrames turns the timer's per-second counter into a running total. The destructor
 * tears things down in reverse order and removes the hook last.
 */
#include "control_rig.h"

#include <chrono>

#include "cpu_usage.h"
#include "platform/audio/audio_backend.h"
#include "platform/win/pixel_store.h"
#include "videoctrl/control/ips_timer.h"
#include "videoctrl/display/display_engine.h"

namespace pipebench {

void PumpMessages(int ms) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  if (ms <= 0) return;
  // One sleep for the whole wait: the host's own polling would otherwise count in the
  // pipeline's processor time.
  Sleep(static_cast<DWORD>(ms));
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

ControlRig::ControlRig(int width, int height) : width_(width), height_(height) {
  // Audio never plays here; the control still opens its player.
  audio::SelectWaveOutBackend(audio::WaveOutBackend::Capture);
  // Installed before the control exists so that the very first present is counted, since Start
  // waits for Presents() to be non-zero.
  SetPixelStorePresentedHook(&ControlRig::OnPresented, this);
  window_.Create(nullptr, RECT{0, 0, width, height}, nullptr, WS_OVERLAPPED);
  com::ComObject<com::ControlSite>::Create(nullptr, &site_, window_.m_hWnd, RECT{0, 0, width, height});
  com::ComObject<Czel_ctrl>::Create(nullptr, &control_);
}

ControlRig::~ControlRig() {
  if (control_) com::CloseControl(static_cast<IOleObject*>(control_.get()));
  control_.reset();
  site_.reset();
  if (window_.IsWindow()) window_.DestroyWindow();
  // Cleared only after the control is closed and released, so any present made while it closes
  // still reaches a live rig.
  SetPixelStorePresentedHook(nullptr, nullptr);
}

void ControlRig::OnPresented(HWND, void* context) {
  auto* rig = static_cast<ControlRig*>(context);
  // Atomics, because these are written on the render thread and read on the host thread.
  rig->render_thread_.store(CurrentThreadId());
  rig->presents_.fetch_add(1);
}

bool ControlRig::Start(int splitMode, int tiles) {
  if (!control_ || FAILED(com::ActivateControl(static_cast<IOleObject*>(control_.get()), site_.get()))) return false;
  CDisplayEngine* engine = control_->Engine();
  if (!engine) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both conditions are needed: the engine must have initialised at least once and the render
  // thread must have presented. The loop gives up after 10 s and pumps this thread's messages
  // every 5 ms between checks.
  while (engine->InitializationCount() == 0 || Presents() == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    PumpMessages(5);
  }
  if (engine->layout_width.load() != width_ || engine->layout_height.load() != height_) return false;
  // Tile n goes to n, never past the engine's kTiles.
  for (int tile = 0; tile < tiles && tile < CDisplayEngine::kTiles; ++tile) engine->tile_sources.Map(tile, tile, 0);
  return engine->SetSplitMode(0, splitMode) >= 0;
}

int64_t ControlRig::DecodedFrames() {
  CMMTimer* timer = control_->Timer();
  const int32_t pending = timer ? timer->PendingFrames() : 0;
  // A smaller count than last time means the timer reported and started again.
  decoded_ += pending >= last_pending_ ? pending - last_pending_ : pending;
  last_pending_ = pending;
  return decoded_;
}

}  // namespace pipebench
