// IDispatch argument coercion with arbitrary arguments: values of every automation type the
// layer knows (also by reference, strings of any content, byte arrays of any length) and type
// numbers it does not know, converted with VariantChangeType and passed to methods of every
// parameter type through the table-driven Invoke.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace {

// Methods of every parameter type the dispatch table supports; they only look at what they get.
class Target {
 public:
  // Each Take method hands its argument's bytes to Touch, so the whole parameter value the
  // dispatch layer produced is actually read.
  HRESULT TakeLong(LONG v) { return Touch(&v, sizeof v); }
  HRESULT TakeShort(SHORT v) { return Touch(&v, sizeof v); }
  HRESULT TakeByte(BYTE v) { return Touch(&v, sizeof v); }
  HRESULT TakeUlong(ULONG v) { return Touch(&v, sizeof v); }
  // A null BSTR is accepted and ignored; otherwise SysStringByteLen gives the byte length, so
  // strings built from an odd number of bytes are read whole.
  HRESULT TakeText(BSTR text) { return text ? Touch(text, SysStringByteLen(text)) : S_OK; }
  HRESULT TakeBytes(SAFEARRAY* array) {
    if (!array) return S_OK;
    const std::span<BYTE> bytes = com::SafeArrayBytes(array);
    return Touch(bytes.data(), bytes.size());
  }
  // Both calls always return S_OK (0), so the OR is S_OK too.
  HRESULT TakeTwo(LONG a, BSTR b) { return TakeLong(a) | TakeText(b); }
  HRESULT GiveLong(LONG v, LONG* result) {
    *result = v;
    return S_OK;
  }
  HRESULT FillLong(LONG* out) {
    *out = 7;
    return S_OK;
  }
  HRESULT FillText(BSTR* out) {
    *out = SysAllocString(u"out");
    return S_OK;
  }

  // Ids 1 to 8 live here and 9 and 10 in OutMembers; the loop below asks for ids 0 to 11, so some
  // ids name no member of the table they are sent to.
  static std::span<const com::DispMember> DispatchMembers() {
    static constexpr com::DispMember kMembers[] = {
        com::DispMethod<Target, &Target::TakeLong>("TakeLong", 1),
        com::DispMethod<Target, &Target::TakeShort>("TakeShort", 2),
        com::DispMethod<Target, &Target::TakeByte>("TakeByte", 3),
        com::DispMethod<Target, &Target::TakeUlong>("TakeUlong", 4),
        com::DispMethod<Target, &Target::TakeText>("TakeText", 5),
        com::DispMethod<Target, &Target::TakeBytes>("TakeBytes", 6),
        com::DispMethod<Target, &Target::TakeTwo>("TakeTwo", 7),
        com::DispMethod<Target, &Target::GiveLong>("GiveLong", 8),
    };
    return kMembers;
  }
  static std::span<const com::DispMember> OutMembers() {
    static constexpr com::DispMember kMembers[] = {
        com::DispMethod<Target, &Target::FillLong>("FillLong", 9),
        com::DispMethod<Target, &Target::FillText>("FillText", 10),
    };
    return kMembers;
  }

 private:
  // Adds every byte into sum_, which wraps freely and is never checked; what matters is that each
  // byte is read.
  HRESULT Touch(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) sum_ += bytes[i];
    return S_OK;
  }
  unsigned sum_ = 0;
};

// Storage that BYREF arguments point into; it outlives the call.
struct ByrefStorage {
  LONG l = 0;
  SHORT s = 0;
  BYTE b = 0;
  ULONG ul = 0;
  VARIANT_BOOL flag = 0;
  // Made at most once per storage, so every BYREF BSTR argument of one call points at this same
  // string.
  BSTR text = nullptr;
  SAFEARRAY* array = nullptr;
  // The value a VT_BYREF | VT_VARIANT argument points to; it is filled only once per storage.
  VARIANT inner{};
  // Frees what BYREF arguments point at, since VariantClear on a BYREF variant leaves the
  // referenced data alone.
  ~ByrefStorage() {
    SysFreeString(text);
    if (array) SafeArrayDestroy(array);
    VariantClear(&inner);
  }
};

// Allocated by byte length, 0 to 64 bytes, so the text need not be whole UTF-16 units.
BSTR MakeText(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRandomLengthString(64);
  return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
}

SAFEARRAY* MakeArray(FuzzedDataProvider& input) {
  // The length is drawn first; ConsumeBytes returns fewer bytes when the input runs out.
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64));
  return com::SafeArrayFromBytes(bytes);
}

// A valid argument of a type chosen by the input; the value owns what it holds, except BYREF
// values, which point into `storage`.
VARIANT MakeArgument(FuzzedDataProvider& input, ByrefStorage& storage, int depth = 0) {
  VARIANT v;
  // VariantInit leaves VT_EMPTY, which case 0 and an unfilled case 16 return as is.
  VariantInit(&v);
  switch (input.ConsumeIntegralInRange<int>(0, 17)) {
    case 0: break;  // VT_EMPTY
    case 1: v.vt = VT_NULL; break;
    case 2: v.vt = VT_I2; v.iVal = input.ConsumeIntegral<int16_t>(); break;
    case 3: v.vt = VT_I4; v.lVal = input.ConsumeIntegral<int32_t>(); break;
    case 4: v.vt = VT_UI1; v.bVal = input.ConsumeIntegral<uint8_t>(); break;
    case 5: v.vt = VT_UI4; v.ulVal = input.ConsumeIntegral<uint32_t>(); break;
    case 6: v.vt = VT_BOOL; v.boolVal = input.ConsumeIntegral<int16_t>(); break;
    case 7: v.vt = VT_ERROR; v.scode = input.ConsumeIntegral<int32_t>(); break;
    case 8: v.vt = VT_BSTR; v.bstrVal = MakeText(input); break;
    case 9: v.vt = VT_BSTR; v.bstrVal = nullptr; break;
    case 10: v.vt = VT_ARRAY | VT_UI1; v.parray = MakeArray(input); break;
    case 11: v.vt = input.ConsumeBool() ? VT_DISPATCH : VT_UNKNOWN; v.punkVal = nullptr; break;
    // A second VT_I4 BYREF argument in the same call overwrites storage.l, so both point at the
    // latest value.
    case 12: v.vt = VT_BYREF | VT_I4; storage.l = input.ConsumeIntegral<int32_t>(); v.plVal = &storage.l; break;
    case 13: v.vt = VT_BYREF | VT_I2; storage.s = input.ConsumeIntegral<int16_t>(); v.piVal = &storage.s; break;
    case 14:
      v.vt = VT_BYREF | VT_BSTR;
      if (!storage.text) storage.text = MakeText(input);
      v.pbstrVal = &storage.text;
      break;
    case 15:
      v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
      if (!storage.array) storage.array = MakeArray(input);
      v.pparray = &storage.array;
      break;
    case 16:
      // Only one level of nesting: the inner value is made with depth 1, so it may be a BYREF into
      // this storage but never another BYREF VARIANT.
      if (depth == 0 && storage.inner.vt == VT_EMPTY) {
        storage.inner = MakeArgument(input, storage, depth + 1);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &storage.inner;
      }
      break;
    case 17: {
      // A type number outside what the layer knows, with no payload it could follow.
      v.vt = input.ConsumeIntegral<uint16_t>();
      // Strips the BYREF and ARRAY bits, e.g. 0x4008 becomes 0x0008, which the next line then
      // empties because it is VT_BSTR.
      if (v.vt & (VT_BYREF | VT_ARRAY)) v.vt = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
      if (v.vt == VT_BSTR || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || v.vt == VT_VARIANT) v.vt = VT_EMPTY;
      // Clears all eight payload bytes before setting the low four, so no leftover bits remain.
      v.llVal = 0;
      v.lVal = input.ConsumeIntegral<int32_t>();
      break;
    }
  }
  return v;
}

// Each argument is converted to every target, with and without VARIANT_ALPHABOOL (24 conversions),
// then copied with its BYREF level removed; each result is cleared and failures are ignored.
void Coerce(const VARIANT& source) {
  static constexpr VARTYPE kTargets[] = {VT_EMPTY, VT_NULL, VT_I2,   VT_I4,      VT_UI1,  VT_UI4,
                                         VT_BOOL,  VT_BSTR, VT_ERROR, VT_VARIANT, VT_ARRAY | VT_UI1, 0x7777};
  for (VARTYPE target : kTargets) {
    for (USHORT flags : {USHORT{0}, VARIANT_ALPHABOOL}) {
      VARIANT out;
      VariantInit(&out);
      // The result is ignored: out was initialised empty, so clearing it is valid whether or not
      // the conversion succeeded.
      VariantChangeType(&out, &source, flags, target);
      VariantClear(&out);
    }
  }
  VARIANT copy;
  VariantInit(&copy);
  VariantCopyInd(&copy, &source);
  VariantClear(&copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Target target;
  const int calls = input.ConsumeIntegralInRange<int>(1, 4);
  for (int call = 0; call < calls && input.remaining_bytes() > 0; ++call) {
    // One storage per call, so BYREF pointers never outlive the call they belong to.
    ByrefStorage storage;
    const UINT count = input.ConsumeIntegralInRange<UINT>(0, 3);
    std::vector<VARIANT> args;
    for (UINT i = 0; i < count; ++i) args.push_back(MakeArgument(input, storage));
    for (const VARIANT& arg : args) Coerce(arg);

    const DISPID id = input.ConsumeIntegralInRange<DISPID>(0, 11);
    // Any byte is used as the flags, including zero and combinations no caller would send.
    const WORD flags = input.ConsumeIntegral<uint8_t>();
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    UINT argerr = 0;
    // Ids 9 to 11 go to OutMembers, all others to DispatchMembers.
    const auto members = id >= 9 ? Target::OutMembers() : Target::DispatchMembers();
    com::DispatchInvoke(members, &target, id, IID_NULL, flags, &params, &result, &argerr);
    VariantClear(&result);
    // Clears what each argument owns; what BYREF arguments point at is freed when storage leaves
    // scope.
    for (VARIANT& arg : args) VariantClear(&arg);
  }
  return 0;
}
