// Finding and creating classes through the registry, as a COM host does:
// ProgID (following CurVer) -> CLSID -> InprocServer32 -> dlopen -> DllGetClassObject
// -> IClassFactory::CreateInstance. A loaded library stays loaded until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK.
#pragma once
#include <string_view>

#include "platform/com/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// The library exports, as the loader calls them.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

// Apartments are not modelled: these succeed and keep no state.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

HRESULT CLSIDFromProgID(const char16_t* progid, CLSID* clsid);
// *progid is allocated with CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID riid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
void CoFreeUnusedLibraries();

namespace com {

HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid);
// "Name" as a ProgID, or "{...}" as a CLSID.
HRESULT CreateInstanceByName(std::string_view progid_or_clsid, REFIID riid, void** object);
// How many libraries the loader holds (for tests of unloading).
size_t LoadedLibraryCount();

}  // namespace com
