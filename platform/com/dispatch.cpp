/*
 * Implements IDispatch from a member table on the called side, plus caller-side helpers that build
 * DISPPARAMS. DispatchGetIDsOfNames resolves one name to a member id. DispatchInvoke finds the row
 * by id and places each argument into a LocalArgs slot of its declared type, either borrowed,
 * converted or prepared as an [out] value. It then calls the row's invoker, moves [out] values
 * back through WriteBack and moves the retval into the caller's result. LocalArgs frees every slot
 * it did not borrow on every return path. InvokeById and InvokeByName reverse natural-order
 * arguments and always call as a method.
 */
#include "platform/com/dispatch.h"

#include <vector>

#include "platform/com/text.h"

namespace com {
namespace {

// Compares case-insensitively, folding only ASCII A-Z, and requires equal lengths. For example,
// "setownerhwnd" matches a table name "SetOwnerHwnd", but "SetOwner" does not.
bool NameMatches(const char* table_name, const OLECHAR* asked) {
  size_t i = 0;
  for (; table_name[i] && asked[i]; ++i) {
    char16_t a = asked[i];
    char t = table_name[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
    // Table bytes are widened through unsigned char so that a byte above 0x7F compares as its own
    // code unit and never as a negative value.
    if (a != static_cast<char16_t>(static_cast<unsigned char>(t))) return false;
  }
  // The loop stops at the first terminator, so a match needs both strings to end at the same
  // index.
  return table_name[i] == 0 && asked[i] == 0;
}

// Prepares an [out] argument: the caller's reference must be to the declared type or to a
// VARIANT. The local value starts as the caller's current value where it converts.
HRESULT PrepareOut(const VARIANT& arg, const DispParam& param, VARIANT* local) {
  // The caller must pass a non-null reference, either typed exactly as declared or as a VARIANT
  // that the method's value will replace whole.
  VARTYPE ref = arg.vt & ~VT_BYREF;
  if (!(arg.vt & VT_BYREF) || !arg.byref || (ref != param.vt && ref != VT_VARIANT))
    return DISP_E_TYPEMISMATCH;
  VariantInit(local);
  // When the caller's current value cannot be converted, the method still gets a slot of the
  // declared type to write into.
  if (FAILED(VariantChangeType(local, &arg, 0, param.vt))) {
    VariantInit(local);
    local->vt = param.vt;
  }
  return S_OK;
}

// Moves the local value into the caller's reference, freeing what was there.
void WriteBack(const VARIANT& arg, VARIANT* local) {
  // A VARIANT reference takes the whole local value. The old contents are cleared first, and the
  // local is reset so that LocalArgs does not free what the caller now owns.
  if ((arg.vt & ~VT_BYREF) == VT_VARIANT) {
    VariantClear(arg.pvarVal);
    *arg.pvarVal = *local;
    VariantInit(local);
    return;
  }
  switch (local->vt) {
    // Scalars are plain copies, and the local owns nothing for them.
    case VT_I4: *arg.plVal = local->lVal; break;
    case VT_I2: *arg.piVal = local->iVal; break;
    case VT_UI1: *arg.pbVal = local->bVal; break;
    case VT_UI4: *arg.pulVal = local->ulVal; break;
    case VT_BSTR:
      // The caller's old string is freed before the new one replaces it. The local is then reset
      // so that its destructor does not free the string now owned by the caller.
      SysFreeString(*arg.pbstrVal);
      *arg.pbstrVal = local->bstrVal;
      VariantInit(local);
      return;
    case VT_DISPATCH: case VT_UNKNOWN:
      // The caller's old interface loses its reference, and the new one moves over with the
      // reference the method returned.
      if (*arg.ppunkVal) (*arg.ppunkVal)->Release();
      *arg.ppunkVal = local->punkVal;
      VariantInit(local);
      return;
    default:
      if (local->vt & VT_ARRAY) {
        // An array filled in place is the caller's own: nothing to move.
        if (*arg.pparray != local->parray) {
          SafeArrayDestroy(*arg.pparray);
          *arg.pparray = local->parray;
        }
        VariantInit(local);
      }
      return;
  }
}

// The caller's array passed by reference as the declared array type: the method works on it.
bool IsInPlaceArray(const VARIANT& arg, const DispParam& param) {
  // This holds only when the caller passed a non-null array pointer by reference with exactly the
  // declared array type. Any other [out] array goes through PrepareOut and WriteBack.
  return param.out && (param.vt & VT_ARRAY) && arg.vt == (VT_BYREF | param.vt) && arg.pparray;
}

// Holds one VARIANT per table parameter, the retval included, in parameter order (the reverse of
// rgvarg). Borrowed slots alias the caller's data and are never cleared; every other slot is owned
// here and cleared in the destructor.
class LocalArgs {
 public:
  explicit LocalArgs(size_t n) : values_(n), borrowed_(n, false) {
    for (auto& v : values_) VariantInit(&v);
  }
  ~LocalArgs() {
    for (size_t i = 0; i < values_.size(); ++i)
      if (!borrowed_[i]) VariantClear(&values_[i]);
  }
  // Uses the caller's value as it is (already of the declared type): no copy of big buffers.
  void Borrow(size_t i, const VARIANT& v) {
    values_[i] = v;
    borrowed_[i] = true;
  }
  VARIANT* data() { return values_.data(); }
  VARIANT& operator[](size_t i) { return values_[i]; }

 private:
  std::vector<VARIANT> values_;
  std::vector<bool> borrowed_;
};

}  // namespace

HRESULT DispatchGetIDsOfNames(std::span<const DispMember> members, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* dispids) {
  // Only IID_NULL is accepted, as IDispatch requires.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !dispids) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  // Every id starts as DISPID_UNKNOWN, so each failure below leaves all entries unknown except the
  // member id in the count>1 case.
  for (UINT i = 0; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  for (const auto& m : members) {
    // The first row whose name matches wins.
    if (NameMatches(m.name, names[0])) {
      dispids[0] = m.id;
      // Parameter names are not carried, so naming them cannot succeed.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(std::span<const DispMember> members, void* self, DISPID dispid,
                       REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       UINT* argerr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const DispMember* member = nullptr;
  // This scan does not stop at a match, so with duplicate ids the last row is used.
  for (const auto& m : members)
    if (m.id == dispid) member = &m;
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // A call that has neither the method nor the property-get flag, such as a property put alone, is
  // reported as not found.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // The retval is not passed by the caller. For example, a member with params (LONG, BSTR, LONG*)
  // and a retval has declared = 2, so cArgs must be 2.
  size_t declared = member->params.size() - (member->has_retval ? 1 : 0);
  if (params->cArgs != declared) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;

  LocalArgs local(member->params.size());
  for (size_t i = 0; i < declared; ++i) {
    // With cArgs = 2, parameter 0 is rgvarg[1] and parameter 1 is rgvarg[0]. *argerr reports this
    // rgvarg index.
    UINT position = params->cArgs - 1 - static_cast<UINT>(i);  // arguments arrive reversed
    const VARIANT& arg = params->rgvarg[position];
    const DispParam& p = member->params[i];
    HRESULT hr;
    // A VT_ERROR argument marks an omitted one. It is refused for an [in] parameter that is not
    // itself declared VT_ERROR.
    if ((arg.vt & ~VT_BYREF) == VT_ERROR && !p.out && p.vt != VT_ERROR) {
      hr = DISP_E_PARAMNOTOPTIONAL;  // a missing argument where one is required
    } else if (IsInPlaceArray(arg, p)) {
      VARIANT borrowed;
      VariantInit(&borrowed);
      borrowed.vt = p.vt;
      borrowed.parray = *arg.pparray;
      local.Borrow(i, borrowed);
      hr = S_OK;
    } else if (p.out) {
      hr = PrepareOut(arg, p, &local[i]);
    } else if (arg.vt == p.vt) {
      // An exact type match is used without copying. The caller keeps ownership and the slot is
      // never cleared.
      local.Borrow(i, arg);
      hr = S_OK;
    } else {
      // A converted value is owned by the slot and is freed by LocalArgs after the call.
      hr = VariantChangeType(&local[i], &arg, 0, p.vt);
    }
    if (FAILED(hr)) {
      if (argerr) *argerr = position;
      // Slots filled before the failure are released by LocalArgs on this return.
      return hr;
    }
  }
  // The retval slot's type must be set before the call, because the invoker hands the method a
  // pointer into the matching union field.
  if (member->has_retval) local[declared].vt = member->params.back().vt;

  HRESULT hr = member->invoke(self, local.data());

  // Out values are written back to the same reversed rgvarg positions whatever HRESULT the method
  // returned.
  for (size_t i = 0; i < declared; ++i)
    if (member->params[i].out) WriteBack(params->rgvarg[params->cArgs - 1 - i], &local[i]);
  if (member->has_retval && result) {
    // The caller's previous result is released, and the retval moves in. With no result pointer,
    // LocalArgs frees the retval instead.
    VariantClear(result);
    *result = local[declared];
    VariantInit(&local[declared]);
  }
  return hr;
}

HRESULT InvokeById(IDispatch* target, DISPID id, std::span<const VARIANT> args, VARIANT* result,
                   UINT* argerr) {
  if (!target) return E_POINTER;
  // Arguments a, b, c become rgvarg c, b, a. Only the VARIANT structs are copied, so nothing here
  // is cleared.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // shallow: the caller owns them
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                        nullptr, argerr);
}

HRESULT InvokeByName(IDispatch* target, const char* name, std::span<const VARIANT> args,
                     VARIANT* result, UINT* argerr) {
  if (!target || !name) return E_POINTER;
  // The UTF-16 copy must outlive GetIDsOfNames, which reads it through names.
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  return InvokeById(target, id, args, result, argerr);
}

}  // namespace com
