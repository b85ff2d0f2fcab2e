// Registration keys of a type library, written from a small description in code (no binary
// type library is carried): TypeLib\{libid}\<major.minor> and Interface\{iid} for each
// interface the library describes.
#pragma once
#include <span>
#include <string>

#include "platform/com/unknown.h"

namespace com {

struct InterfaceDescription {
  const IID* iid;
  const char* name;
  // A dispinterface (events) is marshalled as plain IDispatch; a dual interface through the
  // automation marshaller.
  bool dispinterface = false;
};

struct TypeLibDescription {
  const GUID* libid;
  WORD major;
  WORD minor;
  LCID lcid;                // the locale subkey, written in hex ("0", "409")
  const char* help_string;  // the default value of the version key
  std::span<const InterfaceDescription> interfaces;
  DWORD flags = 0;
};

// Writes, under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<maj>.<min> = help_string, with <lcid>\win32 = module_path,
//     FLAGS = "<flags>", HELPDIR = the module's folder;
//   Interface\{iid} = name, with ProxyStubClsid and ProxyStubClsid32 = the marshaller,
//     TypeLib = {libid} and its named value Version = "<maj>.<min>".
HRESULT RegisterTypeLibKeys(const TypeLibDescription& library, const std::string& module_path);
// Removes those keys; TypeLib\{libid} goes when no other version remains.
HRESULT UnregisterTypeLibKeys(const TypeLibDescription& library);

}  // namespace com
