/*
 * Implements the automation VARIANT's lifetime, copying and type coercion, plus one-dimensional
 * SAFEARRAYs of bytes, LONGs and owned BSTRs. Each public copy or conversion checks the type set
 * with IsSupportedType, reads through a BYREF with Dereference, builds its result in a local
 * variant, and only then clears dest and moves the result in, so a failure leaves dest unchanged
 * and dest may be src. Arrays are calloc'd blocks whose element type is inferred from their flags
 * and element size; SafeArrayAccessData raises a lock count that blocks destruction until
 * unaccessed. The com helpers view or build arrays, and Variant's setters clear before storing a
 * new value.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/com/text.h"
#include "platform/com/unknown.h"

void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof *v); }

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A BYREF variant only points at storage it does not own, so nothing is freed; every case ends
  // zeroed as VT_EMPTY.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
      if (v->punkVal) v->punkVal->Release();
    } else if (v->vt & VT_ARRAY) {
      SafeArrayDestroy(v->parray);
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {

bool IsSupportedType(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_BSTR: case VT_DISPATCH:
    case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_UI1: case VT_UI4:
    case VT_ARRAY | VT_UI1: case VT_ARRAY | VT_I4: case VT_ARRAY | VT_BSTR:
      // BYREF is accepted only for real values: VT_BYREF|VT_I4 (0x4003) passes since 3 > VT_NULL,
      // while a BYREF EMPTY or NULL fails. VT_VARIANT is valid only as a BYREF.
      return (vt & VT_BYREF) == 0 || (vt & ~VT_BYREF) > VT_NULL;
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

// Copies src (not BYREF) into dest, which must be cleared already.
HRESULT CopyValue(VARIANT* dest, const VARIANT* src) {
  *dest = *src;
  // After the shallow copy each owned part is duplicated so dest holds its own string, reference
  // or array; on failure dest is reset to VT_EMPTY so nothing is freed twice.
  if (src->vt == VT_BSTR && src->bstrVal) {
    dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!dest->bstrVal) {
      VariantInit(dest);
      return E_OUTOFMEMORY;
    }
  } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
    src->punkVal->AddRef();
  } else if ((src->vt & VT_ARRAY) && src->parray) {
    HRESULT hr = SafeArrayCopy(src->parray, &dest->parray);
    if (FAILED(hr)) {
      VariantInit(dest);
      return hr;
    }
  }
  return S_OK;
}

// The value a BYREF variant points to, as a plain variant that borrows (does not own) it.
HRESULT Dereference(const VARIANT* src, VARIANT* out) {
  VariantInit(out);
  if (!(src->vt & VT_BYREF)) {
    *out = *src;
    return S_OK;
  }
  // A null pointer in any BYREF form is refused before it is read.
  if (!src->byref) return E_POINTER;
  VARTYPE base = src->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    if (src->pvarVal->vt & VT_BYREF) return DISP_E_TYPEMISMATCH;  // no chains of references
    *out = *src->pvarVal;
    return S_OK;
  }
  // The pointed-to value is read under its base type; out borrows it, so callers copy it and never
  // clear it.
  out->vt = base;
  switch (base) {
    case VT_I2: out->iVal = *src->piVal; break;
    case VT_I4: out->lVal = *src->plVal; break;
    case VT_UI1: out->bVal = *src->pbVal; break;
    case VT_UI4: out->ulVal = *src->pulVal; break;
    case VT_BOOL: out->boolVal = *src->pboolVal; break;
    case VT_ERROR: out->scode = *src->pscode; break;
    case VT_BSTR: out->bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: out->pdispVal = *src->ppdispVal; break;
    case VT_UNKNOWN: out->punkVal = *src->ppunkVal; break;
    case VT_ARRAY | VT_UI1: case VT_ARRAY | VT_I4: case VT_ARRAY | VT_BSTR:
      out->parray = *src->pparray;
      break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

std::optional<int64_t> NumberOf(const VARIANT& v) {
  switch (v.vt) {
    // An empty value counts as 0 and a true boolean as -1, matching VARIANT_TRUE.
    case VT_EMPTY: return 0;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI1: return v.bVal;
    case VT_UI4: return v.ulVal;
    case VT_BOOL: return v.boolVal ? -1 : 0;
    default: return std::nullopt;
  }
}

// Decimal integer with optional sign and surrounding blanks; "True"/"False" as -1/0.
HRESULT ParseNumber(BSTR text, int64_t* out) {
  std::string s = com::Utf8FromBstr(text);
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  // Empty or all-blank text is a type mismatch, not zero.
  if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
  std::string_view t(s.data() + b, e - b + 1);
  if (com::EqualsNoCase(t, "true")) {
    *out = -1;
    return S_OK;
  }
  if (com::EqualsNoCase(t, "false")) {
    *out = 0;
    return S_OK;
  }
  // from_chars takes no plus sign, so "  +42 " is trimmed to "+42", stripped to "42" and parsed as
  // 42; trailing text like "12abc" is a mismatch.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (ec != std::errc() || ptr != t.data() + t.size()) return DISP_E_TYPEMISMATCH;
  *out = value;
  return S_OK;
}

HRESULT ToNumberType(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  int64_t n = 0;
  if (src.vt == VT_BSTR) {
    HRESULT hr = ParseNumber(src.bstrVal, &n);
    if (FAILED(hr)) return hr;
  } else if (auto value = NumberOf(src)) {
    n = *value;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  VariantInit(out);
  out->vt = vt;
  switch (vt) {
    case VT_I2:
      // Each target checks its range before narrowing: "300" to VT_UI1 overflows, as does "True"
      // (-1). On failure the caller discards out.
      if (n < INT16_MIN || n > INT16_MAX) return DISP_E_OVERFLOW;
      out->iVal = static_cast<SHORT>(n);
      break;
    case VT_I4:
      if (n < INT32_MIN || n > INT32_MAX) return DISP_E_OVERFLOW;
      out->lVal = static_cast<LONG>(n);
      break;
    case VT_UI1:
      if (n < 0 || n > UINT8_MAX) return DISP_E_OVERFLOW;
      out->bVal = static_cast<BYTE>(n);
      break;
    case VT_UI4:
      if (n < 0 || n > UINT32_MAX) return DISP_E_OVERFLOW;
      out->ulVal = static_cast<ULONG>(n);
      break;
    case VT_BOOL:
      out->boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
      break;
  }
  return S_OK;
}

HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT* out) {
  std::string text;
  if (src.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
    text = src.boolVal ? "True" : "False";
  } else if (auto value = NumberOf(src)) {
    // Without VARIANT_ALPHABOOL a boolean becomes "-1" or "0"; an empty value becomes an empty
    // string.
    text = src.vt == VT_EMPTY ? "" : std::to_string(*value);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = com::BstrFromUtf8(text);
  return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToInterface(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  VariantInit(out);
  out->vt = vt;
  if (!src.punkVal) return S_OK;
  if (vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
    // A dispatch pointer is an IUnknown too; the identity is not required here.
    out->punkVal = src.punkVal;
    out->punkVal->AddRef();
    return S_OK;
  }
  // IUnknown to IDispatch needs a QueryInterface; the reference it returns is owned by out.
  void* dispatch = nullptr;
  if (FAILED(src.punkVal->QueryInterface(IID_IDispatch, &dispatch))) {
    VariantInit(out);
    return DISP_E_TYPEMISMATCH;
  }
  out->pdispVal = static_cast<IDispatch*>(dispatch);
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsSupportedType(src->vt)) return DISP_E_BADVARTYPE;
  // Copying onto itself does nothing; otherwise the copy is built before dest is cleared, so a
  // failed allocation leaves dest as it was.
  if (dest == src) return S_OK;
  VARIANT copy;
  // A BYREF source is copied as the bare pointer, owning nothing.
  HRESULT hr = (src->vt & VT_BYREF) ? (copy = *src, S_OK) : CopyValue(&copy, src);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsSupportedType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  // value borrows from src and CopyValue duplicates it, so dest owns its result even when src was
  // a reference.
  HRESULT hr = Dereference(src, &value);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  hr = CopyValue(&copy, &value);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // BYREF and VT_NULL targets are refused; VT_VARIANT also fails here because it is valid only as
  // BYREF.
  if (!IsSupportedType(src->vt) || (vt & VT_BYREF) || !IsSupportedType(vt) || vt == VT_NULL)
    return DISP_E_BADVARTYPE;
  VARIANT value;
  HRESULT hr = Dereference(src, &value);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  // Same type after dereferencing is a plain deep copy, the only path for VT_EMPTY, VT_ERROR and
  // arrays.
  if (value.vt == vt) {
    hr = CopyValue(&converted, &value);
  } else {
    switch (vt) {
      case VT_I2: case VT_I4: case VT_UI1: case VT_UI4: case VT_BOOL:
        hr = ToNumberType(value, vt, &converted);
        break;
      case VT_BSTR:
        hr = ToText(value, flags, &converted);
        break;
      case VT_DISPATCH: case VT_UNKNOWN:
        hr = ToInterface(value, vt, &converted);
        break;
      default:  // EMPTY, ERROR and byte arrays convert only from themselves
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
  }
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = converted;
  return S_OK;
}

namespace {

ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I4: return sizeof(LONG);
    case VT_BSTR: return sizeof(BSTR);
    default: return 0;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  // Only byte, LONG and BSTR elements have a size; any other type gives 0 and no array.
  const ULONG size = ElementSize(vt);
  if (size == 0) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  // calloc zero-fills, so BSTR slots start null, and at least one element is allocated so pvData
  // is set even for an empty vector.
  array->pvData = std::calloc(elements ? elements : 1, size);
  if (!array->pvData) {
    std::free(array);
    return nullptr;
  }
  array->cDims = 1;
  array->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0));
  array->cbElements = size;
  array->rgsabound[0].cElements = elements;
  array->rgsabound[0].lLbound = lowerBound;
  return array;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  // The BSTR flag is checked first because the other types are told apart by element size alone.
  if (array->fFeatures & FADF_BSTR)
    *vt = VT_BSTR;
  else if (array->cbElements == sizeof(LONG))
    *vt = VT_I4;
  else if (array->cbElements == 1)
    *vt = VT_UI1;
  else
    return E_INVALIDARG;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // An array still held through SafeArrayAccessData cannot be destroyed.
  if (array->cLocks) return MakeHresult(0x8002000Du);  // DISP_E_ARRAYISLOCKED
  if (array->fFeatures & FADF_BSTR) {
    auto* strings = static_cast<BSTR*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) SysFreeString(strings[i]);
  }
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Each access must be paired with SafeArrayUnaccessData before the array can be destroyed.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array || array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// Computed in 64 bits: lower bound 1 with 3 elements gives 3; lower bound 0 with none gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) +
                             array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dest) {
  if (!src || !dest) return E_INVALIDARG;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(src, &vt))) return E_INVALIDARG;
  const ULONG count = src->rgsabound[0].cElements;
  SAFEARRAY* copy = SafeArrayCreateVector(vt, src->rgsabound[0].lLbound, count);
  if (!copy) return E_OUTOFMEMORY;
  // The copy keeps the source's lower bound and type; null strings stay null from calloc, and a
  // failed string allocation destroys the partial copy.
  if (vt == VT_BSTR) {
    auto* from = static_cast<BSTR*>(src->pvData);
    auto* to = static_cast<BSTR*>(copy->pvData);
    for (ULONG i = 0; i < count; ++i) {
      if (!from[i]) continue;
      to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
      if (!to[i]) {
        SafeArrayDestroy(copy);
        return E_OUTOFMEMORY;
      }
    }
  } else if (count) {
    std::memcpy(copy->pvData, src->pvData, static_cast<size_t>(count) * src->cbElements);
  }
  *dest = copy;
  return S_OK;
}

namespace com {

// The span aliases the array's storage without a lock and lasts only as long as the array; a null
// array or the wrong type gives an empty span.
std::span<BYTE> SafeArrayBytes(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  if (!array || array->cDims != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_UI1) return {};
  return {static_cast<BYTE*>(array->pvData), array->rgsabound[0].cElements};
}

std::span<LONG> SafeArrayLongs(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  if (!array || array->cDims != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_I4) return {};
  return {static_cast<LONG*>(array->pvData), array->rgsabound[0].cElements};
}

SAFEARRAY* SafeArrayFromLongs(std::span<const LONG> values) {
  // Counts whose byte size would exceed UINT32_MAX are refused.
  if (values.size() > UINT32_MAX / sizeof(LONG)) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
  if (array && !values.empty()) std::memcpy(array->pvData, values.data(), values.size_bytes());
  return array;
}

std::span<BSTR> SafeArrayStrings(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  if (!array || array->cDims != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_BSTR) return {};
  return {static_cast<BSTR*>(array->pvData), array->rgsabound[0].cElements};
}

SAFEARRAY* SafeArrayFromStrings(std::span<const std::u16string_view> texts) {
  if (texts.size() > UINT32_MAX / sizeof(BSTR)) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (!array) return nullptr;
  BSTR* strings = static_cast<BSTR*>(array->pvData);
  for (size_t i = 0; i < texts.size(); ++i) {
    strings[i] = SysAllocStringLen(texts[i].data(), static_cast<UINT>(texts[i].size()));
    if (!strings[i]) {
      // Destroying the array frees the strings already made, since the array owns them.
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

SAFEARRAY* SafeArrayFromBytes(std::span<const BYTE> bytes) {
  if (bytes.size() > UINT32_MAX) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array && !bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return array;
}

void Variant::SetString(const char* utf8) {
  VariantClear(this);
  vt = VT_BSTR;
  // A null pointer is stored as an empty string.
  bstrVal = BstrFromUtf8(utf8 ? utf8 : "");
}

void Variant::SetString(std::u16string_view text) {
  VariantClear(this);
  vt = VT_BSTR;
  bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace com
