// IDispatch from a static table per interface.
//
// Each member names a method of the class, its dispatch id and its parameters, whose
// automation types are taken from the C++ signature:
//   LONG -> VT_I4, SHORT (and VARIANT_BOOL) -> VT_I2, BYTE -> VT_UI1, ULONG -> VT_UI4,
//   BSTR -> VT_BSTR, SAFEARRAY* -> VT_ARRAY|VT_UI1 (how buffers travel), com::LongArray ->
//   VT_ARRAY|VT_I4, com::StringArray -> VT_ARRAY|VT_BSTR, IDispatch* -> VT_DISPATCH,
//   IUnknown* -> VT_UNKNOWN; a pointer to one of those is an [out] parameter passed BYREF,
//   and a final pointer parameter is the [out, retval] result. A BYREF array of the declared
//   type reaches the method as the caller's own array, so the method fills it in place.
//
//   static constexpr com::DispMember kMembers[] = {
//       com::DispMethod<CMsgCtrl, &CMsgCtrl::SetOwnerHwnd>("SetOwnerHwnd", 1), ...};
//
// Invoke takes the arguments in reverse order, converts each to its declared type, writes
// [out] values back through their references, and returns the method's HRESULT.
#pragma once
#include <array>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"

namespace com {

struct DispParam {
  VARTYPE vt;  // the declared type (without VT_BYREF)
  bool out;    // passed by reference
};

// Calls the method with args[i] holding parameter i, already of its declared type.
using DispInvoker = HRESULT (*)(void* self, VARIANT* args);

struct DispMember {
  const char* name;
  DISPID id;
  std::span<const DispParam> params;  // every parameter, the retval included
  bool has_retval;
  DispInvoker invoke;
};

template <class P>
struct DispArg;

#define COM_DISP_ARG(Type, Vt, Field)                                   \
  template <>                                                           \
  struct DispArg<Type> {                                                \
    static constexpr DispParam param{Vt, false};                        \
    static Type Get(VARIANT& v) { return v.Field; }                     \
  };                                                                    \
  template <>                                                           \
  struct DispArg<Type*> {                                               \
    static constexpr DispParam param{Vt, true};                         \
    static Type* Get(VARIANT& v) { return &v.Field; }                   \
  };
COM_DISP_ARG(LONG, VT_I4, lVal)
COM_DISP_ARG(SHORT, VT_I2, iVal)
COM_DISP_ARG(BYTE, VT_UI1, bVal)
COM_DISP_ARG(ULONG, VT_UI4, ulVal)
COM_DISP_ARG(BSTR, VT_BSTR, bstrVal)
COM_DISP_ARG(SAFEARRAY*, VT_ARRAY | VT_UI1, parray)
COM_DISP_ARG(IDispatch*, VT_DISPATCH, pdispVal)
COM_DISP_ARG(IUnknown*, VT_UNKNOWN, punkVal)
#undef COM_DISP_ARG

// [in] arrays of numbers and of strings (SAFEARRAY* alone means bytes).
struct LongArray {
  SAFEARRAY* array;
};
struct StringArray {
  SAFEARRAY* array;
};
template <>
struct DispArg<LongArray> {
  static constexpr DispParam param{VT_ARRAY | VT_I4, false};
  static LongArray Get(VARIANT& v) { return {v.parray}; }
};
template <>
struct DispArg<StringArray> {
  static constexpr DispParam param{VT_ARRAY | VT_BSTR, false};
  static StringArray Get(VARIANT& v) { return {v.parray}; }
};

template <class T, auto Method>
struct DispMethodTraits;

template <class T, class C, class... P, HRESULT (C::*Method)(P...)>
struct DispMethodTraits<T, Method> {
  static constexpr std::array<DispParam, sizeof...(P)> params{DispArg<P>::param...};
  static constexpr bool has_retval = sizeof...(P) > 0 && params[sizeof...(P) - 1].out;

  static HRESULT Invoke(void* self, VARIANT* args) {
    return Call(static_cast<T*>(self), args, std::index_sequence_for<P...>{});
  }
  template <size_t... I>
  static HRESULT Call(T* self, [[maybe_unused]] VARIANT* args, std::index_sequence<I...>) {
    return (self->*Method)(DispArg<P>::Get(args[I])...);
  }
};

// A table row for T's method. T is the class whose `this` the dispatch implementation holds.
template <class T, auto Method>
constexpr DispMember DispMethod(const char* name, DISPID id) {
  using Traits = DispMethodTraits<T, Method>;
  return {name, id, Traits::params, Traits::has_retval, &Traits::Invoke};
}

// The table-driven halves of IDispatch.
HRESULT DispatchGetIDsOfNames(std::span<const DispMember> members, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* dispids);
HRESULT DispatchInvoke(std::span<const DispMember> members, void* self, DISPID dispid,
                       REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       UINT* argerr);

// Implements the IDispatch slots of interface I for class T, which provides
//   static std::span<const com::DispMember> DispatchMembers();
// Type information is not carried: GetTypeInfoCount reports 0.
template <class T, class I>
class DispatchImpl : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                        DISPID* dispids) override {
    return DispatchGetIDsOfNames(T::DispatchMembers(), riid, names, count, dispids);
  }
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO*, UINT* argerr) override {
    return DispatchInvoke(T::DispatchMembers(), static_cast<T*>(this), dispid, riid, flags,
                          params, result, argerr);
  }
};

// Caller side: looks the member up by name and calls it as a method with args given in
// their natural order (the function reverses them as DISPPARAMS requires).
HRESULT InvokeByName(IDispatch* target, const char* name, std::span<const VARIANT> args,
                     VARIANT* result = nullptr, UINT* argerr = nullptr);
// Calls a dispatch id as a method, args in their natural order.
HRESULT InvokeById(IDispatch* target, DISPID id, std::span<const VARIANT> args,
                   VARIANT* result = nullptr, UINT* argerr = nullptr);

// The same with the arguments in a range of com::Variant (or anything holding VARIANTs).
template <class Range>
  requires(!std::is_convertible_v<const Range&, std::span<const VARIANT>>)
HRESULT InvokeByName(IDispatch* target, const char* name, const Range& args,
                     VARIANT* result = nullptr, UINT* argerr = nullptr) {
  std::vector<VARIANT> plain(std::begin(args), std::end(args));  // shallow: args keep ownership
  return InvokeByName(target, name, std::span<const VARIANT>(plain), result, argerr);
}
template <class Range>
  requires(!std::is_convertible_v<const Range&, std::span<const VARIANT>>)
HRESULT InvokeById(IDispatch* target, DISPID id, const Range& args, VARIANT* result = nullptr,
                   UINT* argerr = nullptr) {
  std::vector<VARIANT> plain(std::begin(args), std::end(args));
  return InvokeById(target, id, std::span<const VARIANT>(plain), result, argerr);
}

}  // namespace com
