// HRESULT and the standard result codes the system and its hosts use.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

using HRESULT = int32_t;
using SCODE = int32_t;

// S_FALSE and any other non-negative code count as success. Only a set top bit is a failure.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Codes at or above 0x80000000 become negative, which is what FAILED tests.
constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

// Win32 error numbers folded into the 0x8007xxxx facility, as the platform does.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  // Zero and negative values pass through unchanged. A positive error keeps only its low 16 bits
  // under 0x80070000: 5 gives 0x80070005 (E_ACCESSDENIED), 87 gives 0x80070057 (E_INVALIDARG), and
  // 0x10005 also gives 0x80070005.
  return error <= 0 ? static_cast<HRESULT>(error)
                    : MakeHresult((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_PENDING = MakeHresult(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
// These three codes are Win32 errors 5, 6 and 14 folded the same way as HRESULT_FROM_WIN32, as is
// E_INVALIDARG (87).
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHresult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802Bu);

constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001u);
constexpr HRESULT STG_E_INVALIDPOINTER = MakeHresult(0x80030009u);
constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001Eu);
constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHresult(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070u);
constexpr HRESULT STG_E_OLDFORMAT = MakeHresult(0x80030104u);

constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = MakeHresult(0x80040003u);
constexpr HRESULT OLE_E_NOCONNECTION = MakeHresult(0x80040004u);
constexpr HRESULT OLE_E_BLANK = MakeHresult(0x80040007u);
constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = MakeHresult(0x80040010u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151u);
constexpr HRESULT REGDB_E_KEYMISSING = MakeHresult(0x80040152u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
constexpr HRESULT OLEOBJ_E_NOVERBS = MakeHresult(0x80040180u);
constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHresult(0x80040181u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHresult(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202u);
// The self-registration codes share the values 0x80040200 and 0x80040201 with
// CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT, so a value alone does not show which meaning
// was intended.
constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3u);
constexpr HRESULT CO_E_APPNOTFOUND = MakeHresult(0x800401F5u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9u);
