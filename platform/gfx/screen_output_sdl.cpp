#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <map>

#include "platform/gfx/screen_output.h"
#include "platform/win/pixel_store.h"

namespace gfx {
namespace {

struct ScreenWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
};

std::atomic<bool> g_enabled{false};
// Touched only on the presenting thread.
bool g_videoReady = false;
std::map<HWND, ScreenWindow> g_windows;

void Close(ScreenWindow& w) {
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  if (w.window) SDL_DestroyWindow(w.window);
  w = ScreenWindow{};
}

void CloseAll() {
  for (auto& [handle, w] : g_windows) Close(w);
  g_windows.clear();
  if (g_videoReady) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoReady = false;
}

// Makes (or remakes at a new size) the on-screen window for a top-level window.
ScreenWindow* Prepare(HWND topLevel, int width, int height) {
  ScreenWindow& w = g_windows[topLevel];
  if (w.window && w.width == width && w.height == height) return &w;
  Close(w);
  w.window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  if (!w.window) return nullptr;
  w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  if (!w.renderer) return nullptr;
  w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
  w.width = width;
  w.height = height;
  return w.texture ? &w : nullptr;
}

void OnPresented(HWND topLevel, void*) {
  if (!g_enabled) {
    CloseAll();
    return;
  }
  if (!g_videoReady) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      g_enabled = false;
      return;
    }
    g_videoReady = true;
  }
  SDL_PumpEvents();
  PixelStoreLock store(topLevel);
  if (!store.Valid() || store.Width() <= 0 || store.Height() <= 0) return;
  ScreenWindow* w = Prepare(topLevel, store.Width(), store.Height());
  if (!w) return;
  SDL_UpdateTexture(w->texture, nullptr, store.Bits(), store.StridePixels() * 4);
  SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
  SDL_RenderPresent(w->renderer);
}

}  // namespace

bool EnableScreenOutput() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  g_enabled = true;
  SetPixelStorePresentedHook(&OnPresented, nullptr);
  return true;
}

void DisableScreenOutput() { g_enabled = false; }

}  // namespace gfx
