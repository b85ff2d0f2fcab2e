#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/gfx/screen_output.h"
#include "platform/gfx/screen_x11.h"
#include "platform/win/icon.h"
#include "platform/win/key_input.h"
#include "platform/win/mouse_input.h"
#include "platform/win/pixel_store.h"
#include "platform/win/utf.h"
#include "platform/win/window.h"

namespace gfx {
namespace {

// How long the screen thread sleeps between looks at the display's input when nothing is
// presented: short enough that a key or a click is answered without a felt delay.
constexpr std::chrono::milliseconds kInputPollInterval{8};

struct ScreenWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  unsigned long x11Id = 0;  // the window's X11 id; 0 when not on X11
  HICON icon = nullptr;     // the top-level window's icon last handed to it
};

// Shared between the presenting threads and the screen thread.
struct ScreenState {
  std::mutex lock;
  std::condition_variable changed;  // a store was presented, or the thread is to stop
  std::set<HWND> presented;  // top-level windows whose store changed
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> lost{false};  // the display's connection was lost since output was enabled
  bool finished = false;          // the screen thread has returned
  bool parked = false;            // the screen thread met the loss and stays where it met it
};

// Made on first use and kept to the end; null while output was never asked for.
std::atomic<ScreenState*> g_state{nullptr};

ScreenState& State() {
  static ScreenState* const state = [] {
    auto* made = new ScreenState;
    g_state.store(made);
    return made;
  }();
  return *state;
}

// Once the connection is lost SDL is not called again: its calls on the dead connection return
// nothing, and some of them (hiding, showing a window) then wait for an answer for ever.
bool DisplayLost() { return State().lost.load(); }

// Everything below runs on the screen thread only.
class Screen {
 public:
  ~Screen() { CloseAll(); }
  void Run();
  void AskAllToClose(const std::set<HWND>& presented);

 private:
  void Present(HWND topLevel);
  void CloseDead();
  void ClosedFromOutside(unsigned long x11Id);
  void CloseAll();
  void Close(ScreenWindow& w);
  ScreenWindow* Prepare(HWND topLevel, int width, int height);
  void UpdateIcons();
  HWND WindowOf(Uint32 sdlWindowId) const;
  HWND KeyWindow(Uint32 sdlWindowId) const;
  void Handle(const SDL_Event& event);
  void Mouse(HWND topLevel, UINT message, int x, int y);
  void Key(HWND topLevel, const SDL_KeyboardEvent& key, bool down);

  std::map<HWND, ScreenWindow> windows_;
  // Top-level windows whose on-screen window another client destroyed: they were asked to
  // close and are not shown again.
  std::set<HWND> closedFromOutside_;
  WPARAM buttons_ = 0;  // MK_ button flags held now
};

WPARAM ModifierKeys() {
  const SDL_Keymod mod = SDL_GetModState();
  WPARAM keys = 0;
  if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mod & KMOD_CTRL) keys |= MK_CONTROL;
  return keys;
}

// Virtual-key code of an SDL key, 0 for keys without one here.
WPARAM VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<WPARAM>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WPARAM>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<WPARAM>(VK_F1 + (key - SDLK_F1));
  switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    default: return 0;
  }
}

// Keys whose character comes with the key press rather than as typed text.
WPARAM ControlCharacter(WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_RETURN: return u'\r';
    case VK_ESCAPE: return 0x1B;
    case VK_TAB: return u'\t';
    case VK_BACK: return 0x08;
    default: return 0;
  }
}

WPARAM ButtonFlag(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
  }
}

UINT ButtonMessage(Uint8 button, bool down) {
  switch (button) {
    case SDL_BUTTON_LEFT: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return 0;
  }
}

std::string WindowTitle(HWND window) {
  WCHAR text[256]{};
  GetWindowTextW(window, text, 256);
  return winplat::Utf16ToUtf8(text, true).value_or(std::string());
}

void Screen::Close(ScreenWindow& w) {
  if (DisplayLost()) {  // the window goes with the process
    w = ScreenWindow{};
    return;
  }
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  if (w.window) SDL_DestroyWindow(w.window);
  w = ScreenWindow{};
}

void Screen::CloseAll() {
  for (auto& [handle, w] : windows_) Close(w);
  windows_.clear();
}

void Screen::CloseDead() {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    Close(it->second);
    it = windows_.erase(it);
  }
  std::erase_if(closedFromOutside_, [](HWND topLevel) { return !IsWindow(topLevel); });
}

// Another client (a window manager, a tool) destroyed an on-screen window: its top-level
// window is asked to close, as by its close button.
void Screen::ClosedFromOutside(unsigned long x11Id) {
  if (x11Id == 0) return;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.x11Id != x11Id) continue;
    const HWND topLevel = it->first;
    Close(it->second);  // SDL's requests about the dead window fail harmlessly
    windows_.erase(it);
    closedFromOutside_.insert(topLevel);
    PostMessageW(topLevel, WM_CLOSE, 0, 0);
    return;
  }
}

// The display is gone: every window shown, or about to be, is asked to close, so the program
// ends the way it does when its windows are closed.
void Screen::AskAllToClose(const std::set<HWND>& presented) {
  std::set<HWND> topLevels = presented;
  for (const auto& [topLevel, w] : windows_) topLevels.insert(topLevel);
  for (HWND topLevel : topLevels)
    if (IsWindow(topLevel)) PostMessageW(topLevel, WM_CLOSE, 0, 0);
}

// Makes (or remakes at a new size) the on-screen window of a top-level window, at its place.
ScreenWindow* Screen::Prepare(HWND topLevel, int width, int height) {
  if (closedFromOutside_.contains(topLevel) || DisplayLost()) return nullptr;
  ScreenWindow& w = windows_[topLevel];
  if (w.window && w.width == width && w.height == height) return &w;
  Close(w);
  RECT place{0, 0, 0, 0};
  GetWindowRect(topLevel, &place);
  w.window = SDL_CreateWindow(WindowTitle(topLevel).c_str(), place.left, place.top, width, height, 0);
  if (!w.window) return nullptr;
  w.x11Id = x11::WindowId(w.window);
  w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (!w.renderer) return nullptr;
  w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
  w.width = width;
  w.height = height;
  return w.texture ? &w : nullptr;
}

// The icon a top-level window was given with WM_SETICON (the big one, else the small one)
// goes to its on-screen window, where the window manager and the task bar take it from; so
// does a later change of it.
void Screen::UpdateIcons() {
  for (auto& [topLevel, w] : windows_) {
    if (DisplayLost()) return;
    HICON icon = KeptWindowIcon(topLevel, ICON_BIG);
    if (icon == nullptr) icon = KeptWindowIcon(topLevel, ICON_SMALL);
    if (w.window == nullptr || icon == w.icon) continue;
    w.icon = icon;
    const IconImage* image = GetIconImage(icon);
    if (image == nullptr || image->width <= 0 || image->height <= 0) continue;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(image->pixels.data()),
                                                              image->width, image->height, 32, image->width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) continue;
    SDL_SetWindowIcon(w.window, surface);
    SDL_FreeSurface(surface);
  }
}

// The store's lock is never held across a call that talks to the display: the presenting
// threads wait for that lock, and a call that meets a lost connection must not keep them
// waiting. Copying into the texture stays in memory (software renderer).
void Screen::Present(HWND topLevel) {
  int width = 0, height = 0;
  {
    PixelStoreLock store(topLevel);
    if (!store.Valid() || store.Width() <= 0 || store.Height() <= 0) return;
    width = store.Width();
    height = store.Height();
  }
  ScreenWindow* w = Prepare(topLevel, width, height);
  if (!w) return;
  {
    PixelStoreLock store(topLevel);
    // Resized in between: the present that follows the resize shows it.
    if (!store.Valid() || store.Width() != width || store.Height() != height) return;
    SDL_UpdateTexture(w->texture, nullptr, store.Bits(), store.StridePixels() * 4);
  }
  if (DisplayLost()) return;
  SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
  SDL_RenderPresent(w->renderer);
}

HWND Screen::WindowOf(Uint32 sdlWindowId) const {
  SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
  for (const auto& [handle, w] : windows_)
    if (w.window == window && window != nullptr) return handle;
  return nullptr;
}

// Keys come before the screen reports which window has the keyboard when they follow a change
// of focus closely; with a single window there is no doubt where they belong.
HWND Screen::KeyWindow(Uint32 sdlWindowId) const {
  if (HWND top = WindowOf(sdlWindowId)) return top;
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) return WindowOf(SDL_GetWindowID(focus));
  return windows_.size() == 1 ? windows_.begin()->first : nullptr;
}

void Screen::Mouse(HWND topLevel, UINT message, int x, int y) {
  MouseInput input;
  input.message = message;
  input.point = POINT{x, y};
  input.keys = buttons_ | ModifierKeys();
  InjectMouseInput(topLevel, input);
}

void Screen::Key(HWND topLevel, const SDL_KeyboardEvent& key, bool down) {
  const WPARAM virtualKey = VirtualKey(key.keysym.sym);
  if (virtualKey == 0) return;
  const LPARAM repeat = down && key.repeat ? 1 : 0;
  InjectKeyInput(topLevel, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, repeat | (down ? 0 : LPARAM{1} << 31));
  if (WPARAM character = ControlCharacter(virtualKey); down && character != 0)
    InjectKeyInput(topLevel, WM_CHAR, character);
}

void Screen::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      if (HWND top = WindowOf(event.motion.windowID)) Mouse(top, WM_MOUSEMOVE, event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      const WPARAM flag = ButtonFlag(event.button.button);
      buttons_ = down ? (buttons_ | flag) : (buttons_ & ~flag);
      const UINT message = ButtonMessage(event.button.button, down);
      if (HWND top = WindowOf(event.button.windowID); top && message != 0)
        Mouse(top, message, event.button.x, event.button.y);
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND top = WindowOf(event.wheel.windowID);
      if (!top) break;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      for (; notches != 0; notches += notches > 0 ? -1 : 1) {
        MouseInput input;
        input.message = WM_MOUSEWHEEL;
        input.point = POINT{x, y};
        input.keys = buttons_ | ModifierKeys();
        input.wheelDelta = static_cast<int16_t>(notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA);
        InjectMouseInput(top, input);
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (HWND top = KeyWindow(event.key.windowID)) Key(top, event.key, event.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT:
      if (HWND top = KeyWindow(event.text.windowID)) {
        for (char16_t unit : winplat::Utf8ToUtf16(event.text.text, true).value_or(std::u16string()))
          if (unit >= 0x20) InjectKeyInput(top, WM_CHAR, unit);
      }
      break;
    case SDL_SYSWMEVENT:
      ClosedFromOutside(x11::DestroyedWindow(event));
      break;
    case SDL_WINDOWEVENT:
      if (HWND top = WindowOf(event.window.windowID)) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) PostMessageW(top, WM_CLOSE, 0, 0);
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Present(top);
      }
      break;
    default:
      break;  // SDL_QUIT among others: closing is the program's decision
  }
}

// Presenting threads never call into SDL: a wake-up pushed from another thread is sent to the
// window the screen thread waits on, and when that window is destroyed at the same moment
// (a dialog closing) the display refuses the request and Xlib ends the process. The screen
// thread instead drains the display's input, then sleeps on a condition the presenting
// threads signal.
//
// A lost connection that a call of this thread meets parks the thread inside that call
// (ParkScreenThread): the loop never comes back. One that another thread met ends the loop:
// the windows are asked to close, and the thread ends without calling SDL again.
void Screen::Run() {
  ScreenState& state = State();
  while (state.running.load() && !DisplayLost()) {
    SDL_Event event;
    while (!DisplayLost() && SDL_PollEvent(&event)) Handle(event);
    std::set<HWND> presented;
    {
      std::unique_lock<std::mutex> guard(state.lock);
      state.changed.wait_for(guard, kInputPollInterval, [&] {
        return !state.presented.empty() || !state.running.load() || state.lost.load();
      });
      if (state.lost.load()) break;  // what waits is asked to close below
      presented.swap(state.presented);
    }
    for (HWND topLevel : presented) Present(topLevel);
    UpdateIcons();
    CloseDead();
  }
  if (!DisplayLost()) return;
  std::set<HWND> presented;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    presented.swap(state.presented);
  }
  AskAllToClose(presented);
}

// Set on the screen thread once it has reported that it runs: a loss it meets from then on parks
// it (below). A loss met before that returns into Xlib, to the exit handler of the connection.
thread_local bool t_parkOnLoss = false;
thread_local Screen* t_screen = nullptr;  // the screen the thread runs, while it exists

// The screen thread never returns into SDL from the Xlib call that met the loss. SDL does not
// check what that call and the ones after it failed to answer: it goes on with the fields of
// replies that never came (a window's visual among them, which it then reads through), and
// waits for ever in loops for events that cannot come (a window's mapping). So the thread asks
// the windows to close, tells whoever waits for it that it is parked, and sleeps until the
// process ends; the connection and SDL's state stay as they are, untouched by any thread.
[[noreturn]] void ParkScreenThread() {
  ScreenState& state = State();
  std::set<HWND> presented;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    presented.swap(state.presented);
  }
  if (t_screen != nullptr) {
    t_screen->AskAllToClose(presented);
  } else {
    for (HWND topLevel : presented)
      if (IsWindow(topLevel)) PostMessageW(topLevel, WM_CLOSE, 0, 0);
  }
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.parked = true;  // from here on the thread touches nothing
  }
  state.changed.notify_all();
  for (;;) pause();
}

// Called by Xlib on the thread that finds a connection gone, inside the call that found it,
// with that connection's lock held by this thread. Elsewhere than on the running screen thread
// it returns, and Xlib goes on to the connection's exit handler.
void OnConnectionLost() {
  ScreenState& state = State();
  state.lost.store(true);
  state.changed.notify_all();
  if (t_parkOnLoss) ParkScreenThread();
}

// Marks the screen thread returned, whichever way it returns.
struct MarkFinished {
  ~MarkFinished() {
    ScreenState& state = State();
    {
      std::lock_guard<std::mutex> guard(state.lock);
      state.finished = true;
    }
    state.changed.notify_all();
  }
};

// SDL's video on the display the environment names. SDL would otherwise fall back to its
// offscreen or dummy drivers when the display refuses the connection, and the program would
// believe it is on screen while nothing shows; refusing lets it answer from the terminal.
// An SDL_VIDEODRIVER set by the user still takes precedence over the hint.
bool InitDisplayVideo() {
  constexpr struct {
    const char* driver;
    const char* variable;
  } kDisplays[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  for (const auto& display : kDisplays) {
    const char* name = std::getenv(display.variable);
    if (!name || !*name) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, display.driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

void ScreenThread(std::promise<bool> started) {
  MarkFinished markFinished;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that brings a window to the front also acts on it, as the platform's windows expect.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The software renderer writes straight into the window's own framebuffer (shared memory on
  // X11) instead of going through an OpenGL texture: the pictures are already composed here,
  // and no GL driver with threads of its own gets loaded for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  x11::InstallErrorHandlers(&OnConnectionLost);
  if (!InitDisplayVideo()) {
    State().running.store(false);
    started.set_value(false);
    return;
  }
  x11::SurviveConnectionLoss();
  // Window-system events SDL has no event of its own for: a window destroyed by another client.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  t_parkOnLoss = true;
  started.set_value(true);
  {
    Screen screen;
    t_screen = &screen;
    screen.Run();
  }  // its destructor may meet the loss too, and parks with the screen still whole
  t_screen = nullptr;
  // After a loss SDL's video stays as it is until the process ends: shutting it down closes
  // a second connection SDL keeps for itself, and Xlib would end the process on finding that
  // one dead too.
  if (DisplayLost()) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(0) == 0) SDL_Quit();  // nothing else of SDL in use: free its global state too
}

void OnPresented(HWND topLevel, void*) {
  ScreenState& state = State();
  if (!state.running.load()) return;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.presented.insert(topLevel);
  }
  state.changed.notify_one();
}

void StopScreenThread() {
  if (g_state.load() == nullptr) return;
  ScreenState& state = State();
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.running.store(false);
    thread.swap(state.thread);
  }
  state.changed.notify_all();
  if (!thread.joinable()) return;
  // Only when the process is ended from the screen thread itself (exit() from a library):
  // the thread cannot wait for itself.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  // A thread parked on a lost connection never returns; it stays asleep until the process ends.
  {
    std::unique_lock<std::mutex> guard(state.lock);
    state.changed.wait(guard, [&] { return state.finished || state.parked; });
    if (state.parked) {
      thread.detach();
      return;
    }
  }
  thread.join();
}

// Ends the screen thread before the process's statics go.
struct StopAtExit {
  ~StopAtExit() { StopScreenThread(); }
} g_stopAtExit;

}  // namespace

bool EnableScreenOutput() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  ScreenState& state = State();
  std::future<bool> started;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // After a loss SDL's video and its connection stay as the loss left them, and a parked
    // thread may hold the connection's lock for good: a new screen thread on them would wait
    // for ever or read what never came. Output stays off for the rest of the process.
    if (state.lost.load()) return false;
    if (!state.thread.joinable()) {
      std::promise<bool> promise;
      started = promise.get_future();
      state.running.store(true);
      state.finished = false;
      state.parked = false;
      state.thread = std::thread(ScreenThread, std::move(promise));
    }
  }
  // No display could be opened: output stays off.
  if (started.valid() && !started.get()) {
    StopScreenThread();
    return false;
  }
  SetPixelStorePresentedHook(&OnPresented, nullptr);
  return true;
}

void DisableScreenOutput() { StopScreenThread(); }

bool ScreenOutputLost() {
  ScreenState* state = g_state.load();
  return state != nullptr && state->lost.load();
}

}  // namespace gfx
