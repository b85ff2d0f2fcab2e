/*
 * Keeps every live drawing object in a map from handle to owning pointer, guarded by one mutex;
 * the handle is the object's own address. RegisterObject takes ownership and returns that address.
 * LookupObject succeeds only for a registered handle of the requested kind. DestroyObject removes
 * and frees any non-stock object. Surface contexts are ordinary registered DeviceContexts that
 * draw on a caller's pixel view.
 */
#include "platform/gfx/gdi_objects.h"

#include <map>
#include <mutex>

namespace gfx {
namespace {

struct Registry {
  std::mutex lock;
  std::map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
};

Registry& Objects() {
  static Registry* registry = new Registry;  // outlives every static that may still hold handles
  return *registry;
}

}  // namespace

HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object) {
  Registry& r = Objects();
  std::lock_guard<std::mutex> lock(r.lock);
  HGDIOBJ handle = object.get();
  r.objects[handle] = std::move(object);
  return handle;
}

GdiObject* LookupObject(HGDIOBJ handle, GdiKind kind) {
  if (!handle) return nullptr;
  Registry& r = Objects();
  std::lock_guard<std::mutex> lock(r.lock);
  auto it = r.objects.find(handle);
  // A handle of a different kind fails the lookup, so a pen handle is never cast to a brush.
  return (it != r.objects.end() && it->second->kind == kind) ? it->second.get() : nullptr;
}

bool DestroyObject(HGDIOBJ handle) {
  std::unique_ptr<GdiObject> doomed;
  {
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.objects.find(handle);
    if (it == r.objects.end() || it->second->stock) return false;
    // The object is moved out of the map and freed when doomed leaves scope. That happens after
    // the lock is released, so its destructor runs without holding the registry lock.
    doomed = std::move(it->second);
    r.objects.erase(it);
  }
  return true;
}

HDC CreateSurfaceDc(const PixelView& view) {
  auto dc = std::make_unique<DeviceContext>();
  dc->forSurface = true;
  dc->surfaceView = view;
  return static_cast<HDC>(RegisterObject(std::move(dc)));
}

void DestroySurfaceDc(HDC dc) {
  // Only contexts made by CreateSurfaceDc are destroyed here. DeleteDC refuses those contexts and
  // handles memory contexts instead.
  if (DeviceContext* c = LookupDc(dc); c && c->forSurface) DestroyObject(dc);
}

}  // namespace gfx
