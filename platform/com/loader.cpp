/*
 * Provides in-process class activation over the registry and dynamically loaded libraries. A
 * ProgID resolves to a CLSID through HKEY_CLASSES_ROOT, following CurVer. The CLSID's
 * InprocServer32 path is opened with dlopen and cached in a process-wide map, keyed by that exact
 * path string and guarded by one mutex. The library's DllGetClassObject supplies a class factory,
 * which CoCreateInstance uses once and releases. CoFreeUnusedLibraries unloads cached libraries
 * whose DllCanUnloadNow returns S_OK, and the apartment calls are no-ops.
 */
#include "platform/com/loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/text.h"

namespace {

// get_class_object is always non-null for a cached entry. can_unload_now may be null, and such a
// library stays loaded.
struct LoadedLibrary {
  void* handle;
  DllGetClassObjectFn get_class_object;
  DllCanUnloadNowFn can_unload_now;
};

std::mutex& LibrariesLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, LoadedLibrary>& Libraries() {
  static std::map<std::string, LoadedLibrary> libraries;
  return libraries;
}

// A ProgID is one registry key name: no path separators, no empty name.
bool IsValidProgId(std::string_view progid) {
  return !progid.empty() && progid.size() <= 255 && progid.find('\\') == std::string_view::npos;
}

HRESULT OpenServerLibrary(const std::string& path, LoadedLibrary* out) {
  std::lock_guard<std::mutex> guard(LibrariesLock());
  auto& libraries = Libraries();
  // A path already opened reuses its cached handle and entry points without another dlopen.
  if (auto it = libraries.find(path); it != libraries.end()) {
    *out = it->second;
    return S_OK;
  }
  // RTLD_NOW resolves every symbol at load, so unresolved dependencies make dlopen fail here
  // rather than later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  LoadedLibrary lib{handle,
                    reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject")),
                    reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"))};
  // A library without DllGetClassObject cannot serve classes. It is closed and never cached.
  if (!lib.get_class_object) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  libraries.emplace(path, lib);
  *out = lib;
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

// A zero-byte request still gets a one-byte block, so success always returns a distinct pointer.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace com {

HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  std::string current(progid);
  // Follow CurVer to the current version's ProgID (bounded, in case of a loop).
  for (int depth = 0; depth < 8; ++depth) {
    if (!IsValidProgId(current)) return CO_E_CLASSSTRING;
    auto next = RegGetString(HKEY_CLASSES_ROOT, current + "\\CurVer");
    if (!next || !IsValidProgId(*next) || EqualsNoCase(*next, current) ||
        !RegGetString(HKEY_CLASSES_ROOT, *next + "\\CLSID"))
      break;
    current = *next;
  }
  auto text = RegGetString(HKEY_CLASSES_ROOT, current + "\\CLSID");
  if (!text) return CO_E_CLASSSTRING;
  auto guid = ParseGuid(*text);
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CreateInstanceByName(std::string_view name, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CLSID clsid;
  // A braced GUID is taken directly as the class id; any other text is treated as a ProgID.
  if (auto guid = ParseGuid(name)) {
    clsid = *guid;
  } else {
    HRESULT hr = CLSIDFromProgID(name, &clsid);
    if (FAILED(hr)) return hr;
  }
  return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}

size_t LoadedLibraryCount() {
  std::lock_guard<std::mutex> guard(LibrariesLock());
  return Libraries().size();
}

}  // namespace com

HRESULT CLSIDFromProgID(const char16_t* progid, CLSID* clsid) {
  if (!progid) return E_INVALIDARG;
  return com::CLSIDFromProgID(com::Utf16ToUtf8(progid), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  // The key uses FormatGuid's upper-case form, and the returned UTF-16 copy belongs to the caller,
  // who frees it with CoTaskMemFree.
  auto text = com::RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + com::FormatGuid(clsid) + "\\ProgID");
  if (!text) return REGDB_E_CLASSNOTREG;
  std::u16string wide = com::Utf8ToUtf16(*text);
  auto* out = static_cast<char16_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *progid = out;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only in-process contexts can be served, and others are reported as not registered.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  auto path = com::RegGetString(HKEY_CLASSES_ROOT,
                                "CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  LoadedLibrary lib;
  HRESULT hr = OpenServerLibrary(*path, &lib);
  if (FAILED(hr)) return hr;
  // The library lock is not held during this call.
  return lib.get_class_object(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregated object may only be asked for IUnknown.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory is released as soon as CreateInstance returns, whether or not it succeeded.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::mutex> guard(LibrariesLock());
  auto& libraries = Libraries();
  // Entries are erased while iterating, with the lock held, and each unload check runs under that
  // lock.
  for (auto it = libraries.begin(); it != libraries.end();) {
    const LoadedLibrary& lib = it->second;
    if (lib.can_unload_now && lib.can_unload_now() == S_OK) {
      dlclose(lib.handle);
      it = libraries.erase(it);
    } else {
      ++it;
    }
  }
}
