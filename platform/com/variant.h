// VARIANT: the automation value (the subset this system passes through IDispatch), the
// one-dimensional SAFEARRAYs that carry buffers, lists of numbers and lists of strings, and
// coercion between the types.
#pragma once
#include <span>

#include "platform/com/bstr.h"

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Flags of VariantChangeType.
constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // BOOL to text as "True"/"False"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// SAFEARRAY.fFeatures bits.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;  // the element type is known
constexpr USHORT FADF_BSTR = 0x0100;         // the elements are BSTRs the array owns

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct tagVARIANT;
using VARIANT = tagVARIANT;
using VARIANTARG = tagVARIANT;

struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    ULONG* pulVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
static_assert(sizeof(VARIANT) == 16);

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, reference, array) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy: strings and arrays are duplicated, interfaces AddRef'd, BYREF copies the pointer.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a BYREF source is copied as the value it points to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src into dest as type vt (dest may be src). Errors: DISP_E_TYPEMISMATCH for a
// conversion that has no meaning, DISP_E_OVERFLOW for a number out of the target's range,
// DISP_E_BADVARTYPE for a type outside the supported set.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// One-dimensional arrays of VT_UI1 (buffers), VT_I4 (lists of numbers) and VT_BSTR (lists of
// strings, owned by the array), zero-filled when created.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// The element type (VT_UI1, VT_I4 or VT_BSTR).
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dest);

namespace com {

// The bytes of a one-dimensional byte array (empty for NULL).
std::span<BYTE> SafeArrayBytes(SAFEARRAY* array);
// A new byte array holding a copy of bytes; NULL when out of memory.
SAFEARRAY* SafeArrayFromBytes(std::span<const BYTE> bytes);
// The elements of a VT_I4 array (empty for NULL or another type).
std::span<LONG> SafeArrayLongs(SAFEARRAY* array);
SAFEARRAY* SafeArrayFromLongs(std::span<const LONG> values);
// The elements of a VT_BSTR array (empty for NULL or another type); the array owns them.
std::span<BSTR> SafeArrayStrings(SAFEARRAY* array);
SAFEARRAY* SafeArrayFromStrings(std::span<const std::u16string_view> texts);

// Owns one VARIANT and clears it on destruction.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  explicit Variant(LONG value) : Variant() { SetLong(value); }
  explicit Variant(const char* utf8) : Variant() { SetString(utf8); }
  explicit Variant(std::u16string_view text) : Variant() { SetString(text); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  ~Variant() { VariantClear(this); }

  void SetLong(LONG value) {
    VariantClear(this);
    vt = VT_I4;
    lVal = value;
  }
  void SetBool(bool value) {
    VariantClear(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void SetString(const char* utf8);
  void SetString(std::u16string_view text);
  // Takes ownership of the array.
  void SetByteArray(SAFEARRAY* array) { SetArray(VT_UI1, array); }
  // Takes ownership of an array of element type element_vt.
  void SetArray(VARTYPE element_vt, SAFEARRAY* array) {
    VariantClear(this);
    vt = static_cast<VARTYPE>(VT_ARRAY | element_vt);
    parray = array;
  }
  // Takes ownership of one reference.
  void SetDispatch(IDispatch* dispatch) {
    VariantClear(this);
    vt = VT_DISPATCH;
    pdispVal = dispatch;
  }
  void SetError(SCODE code) {
    VariantClear(this);
    vt = VT_ERROR;
    scode = code;
  }
};

}  // namespace com
