/*
 * Writes and removes the registry keys that register a type library and its interfaces, built from
 * a TypeLibDescription rather than a binary library. Registration writes the version key and its
 * subkeys first, then each interface key, stopping at the first failure and returning its HRESULT;
 * keys already written stay in place. Unregistration deletes interface keys, then the version key,
 * and drops the library key only when no other version is left.
 */
#include "platform/com/typelib.h"

#include <cstdio>

#include "platform/com/registry.h"

namespace com {
namespace {

constexpr GUID kDualMarshaller = GuidLiteral("00020424-0000-0000-C000-000000000046");
constexpr GUID kDispatchMarshaller = GuidLiteral("00020420-0000-0000-C000-000000000046");

// Lowercase hex without prefix: lcid 0x409 gives "409", so version 1.10 is written as "1.a".
std::string Hex(DWORD value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  return buf;
}

std::string VersionText(const TypeLibDescription& library) {
  return Hex(library.major) + "." + Hex(library.minor);
}

// The part before the last '/': "/opt/x/lib.so" gives "/opt/x", "/lib.so" gives "/", and a bare
// file name gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

HRESULT Check(LONG r) { return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r); }

}  // namespace

HRESULT RegisterTypeLibKeys(const TypeLibDescription& library, const std::string& module_path) {
  // Requires a libid and a module path; every interface also needs a non-null iid, which is
  // dereferenced below.
  if (!library.libid || module_path.empty()) return E_INVALIDARG;
  std::string libid = FormatGuid(*library.libid);
  std::string version = VersionText(library);
  std::string base = "TypeLib\\" + libid + "\\" + version;
  HRESULT hr = Check(RegSetString(HKEY_CLASSES_ROOT, base, "", library.help_string));
  if (SUCCEEDED(hr))
    hr = Check(RegSetString(HKEY_CLASSES_ROOT, base + "\\" + Hex(library.lcid) + "\\win32", "",
                            module_path));
  if (SUCCEEDED(hr))
    hr = Check(RegSetString(HKEY_CLASSES_ROOT, base + "\\FLAGS", "", Hex(library.flags)));
  if (SUCCEEDED(hr))
    hr = Check(RegSetString(HKEY_CLASSES_ROOT, base + "\\HELPDIR", "", FolderOf(module_path)));
  for (const auto& itf : library.interfaces) {
    if (FAILED(hr)) break;
    std::string key = "Interface\\" + FormatGuid(*itf.iid);
    // The proxy/stub class follows whether the interface is a dispinterface or a dual one.
    std::string marshaller = FormatGuid(itf.dispinterface ? kDispatchMarshaller : kDualMarshaller);
    hr = Check(RegSetString(HKEY_CLASSES_ROOT, key, "", itf.name));
    if (SUCCEEDED(hr))
      hr = Check(RegSetString(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid", "", marshaller));
    if (SUCCEEDED(hr))
      hr = Check(RegSetString(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid32", "", marshaller));
    if (SUCCEEDED(hr)) hr = Check(RegSetString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "", libid));
    if (SUCCEEDED(hr))
      hr = Check(RegSetString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version", version));
  }
  return hr;
}

HRESULT UnregisterTypeLibKeys(const TypeLibDescription& library) {
  if (!library.libid) return E_INVALIDARG;
  for (const auto& itf : library.interfaces) {
    LONG r = RegDeleteTree(HKEY_CLASSES_ROOT, ("Interface\\" + FormatGuid(*itf.iid)).c_str());
    // A key that is already gone counts as removed, so unregistering twice succeeds.
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(r);
  }
  std::string lib_key = "TypeLib\\" + FormatGuid(*library.libid);
  LONG r = RegDeleteTree(HKEY_CLASSES_ROOT, (lib_key + "\\" + VersionText(library)).c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(r);
  HKEY key;
  // Only once no other version subkey is left is the libid key itself deleted; if it cannot be
  // opened, nothing more is done.
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, lib_key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD subkeys = 0;
    RegQueryInfoKey(key, &subkeys, nullptr);
    RegCloseKey(key);
    if (subkeys == 0) RegDeleteTree(HKEY_CLASSES_ROOT, lib_key.c_str());
  }
  return S_OK;
}

}  // namespace com
