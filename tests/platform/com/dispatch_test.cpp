/*
 * Checks how DispatchImpl turns IDispatch calls into typed C++ calls on Calc, whose member table
 * binds ten method names to DISPIDs 1 to 10. Separate tests cover name lookup, argument order,
 * conversion to the declared parameter types, the standard DISP_E errors with argument indices,
 * and return-value handling. Others cover SAFEARRAY and by-reference parameters. InvokeByName
 * takes arguments in call order and lays them into rgvarg reversed: Subtract(10, "3") gives 7, and
 * a direct Invoke with rgvarg {2, 10} gives 8. So argerr indices count from the last argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace {

struct ICalc : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("2B1F0A44-7D0C-4B0E-8F51-0D7C3E9A1A01");
};

class Calc : public com::ObjectRoot, public com::DispatchImpl<Calc, ICalc> {
 public:
  // ICalc is returned both for its own IID and for IID_IDispatch. Nothing else is answered.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr com::InterfaceEntry<Calc> kMap[] = {
        com::Entry<Calc, ICalc>(), com::Entry<Calc, ICalc>(IID_IDispatch)};
    return com::FindInMap(this, kMap, riid);
  }
  // Each entry binds a name and an explicit DISPID to a member function, and that function's
  // parameter types decide how incoming arguments are converted.
  static std::span<const com::DispMember> DispatchMembers() {
    static constexpr com::DispMember kMembers[] = {
        com::DispMethod<Calc, &Calc::Subtract>("Subtract", 1),
        com::DispMethod<Calc, &Calc::Label>("Label", 2),
        com::DispMethod<Calc, &Calc::SumBytes>("SumBytes", 3),
        com::DispMethod<Calc, &Calc::Split>("Split", 4),
        com::DispMethod<Calc, &Calc::Refuse>("Refuse", 5),
        com::DispMethod<Calc, &Calc::Small>("Small", 6),
        com::DispMethod<Calc, &Calc::Remember>("Remember", 7),
        com::DispMethod<Calc, &Calc::SumLongs>("SumLongs", 8),
        com::DispMethod<Calc, &Calc::JoinTexts>("JoinTexts", 9),
        com::DispMethod<Calc, &Calc::FillBytes>("FillBytes", 10),
    };
    return kMembers;
  }

  HRESULT Subtract(LONG a, LONG b, LONG* result) {
    *result = a - b;
    return S_OK;
  }
  HRESULT Label(BSTR name, LONG n, BSTR* result) {
    *result = com::BstrFromUtf8(com::Utf8FromBstr(name) + "#" + std::to_string(n));
    return S_OK;
  }
  HRESULT SumBytes(SAFEARRAY* data, LONG* result) {
    auto bytes = com::SafeArrayBytes(data);
    *result = std::accumulate(bytes.begin(), bytes.end(), 0);
    return S_OK;
  }
  // Two [out] parameters by reference and a result.
  HRESULT Split(LONG value, LONG* high, LONG* low, LONG* result) {
    *high = value / 100;
    *low = value % 100;
    *result = 0;
    return S_OK;
  }
  HRESULT Refuse(LONG* result) {
    *result = -1;
    // Writes the result and still fails, so the caller sees both the failure HRESULT and the -1.
    return E_ACCESSDENIED;
  }
  HRESULT Small(SHORT a, BYTE b, LONG* result) {
    *result = a * 1000 + b;
    return S_OK;
  }
  HRESULT Remember(LONG value) {
    remembered = value;
    return S_OK;
  }
  HRESULT SumLongs(com::LongArray values, LONG* result) {
    auto longs = com::SafeArrayLongs(values.array);
    *result = std::accumulate(longs.begin(), longs.end(), 0);
    return S_OK;
  }
  HRESULT JoinTexts(com::StringArray texts, BSTR* result) {
    std::string joined;
    for (BSTR text : com::SafeArrayStrings(texts.array)) joined += com::Utf8FromBstr(text) + ";";
    *result = com::BstrFromUtf8(joined);
    return S_OK;
  }
  // Writes value into every byte of the caller's array.
  HRESULT FillBytes(BYTE value, SAFEARRAY** data, LONG* result) {
    // Works on the array the caller passed by reference, so the bytes land in that array rather
    // than in a copy.
    auto bytes = com::SafeArrayBytes(*data);
    std::fill(bytes.begin(), bytes.end(), value);
    *result = static_cast<LONG>(bytes.size());
    return S_OK;
  }
  LONG remembered = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::ComObject<Calc>::CreateInstance(nullptr, IID_IDispatch, calc_.receive_void()),
              S_OK);
  }
  com::ComPtr<IDispatch> calc_;
};

TEST_F(DispatchTest, NamesAreFoundWithoutCase) {
  // Every spelling maps to DISPID 1.
  for (const char16_t* name : {u"subtract", u"SUBTRACT", u"SubTract"}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(calc_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
  }
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Multiply"), const_cast<LPOLESTR>(u"x")};
  DISPID ids[2] = {5, 5};
  // When a name is unknown the call fails and the unmatched slot is set to DISPID_UNKNOWN. Here
  // the first name already fails.
  EXPECT_EQ(calc_->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  LPOLESTR prefix[] = {const_cast<LPOLESTR>(u"Sub")};
  // Matching needs the whole name, and a prefix is not enough.
  EXPECT_EQ(calc_->GetIDsOfNames(IID_NULL, prefix, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(DispatchTest, ArgumentsArriveInReverseOrderAndAreCoerced) {
  com::Variant result;
  // Subtract(10, "3"): the text is converted to the declared long.
  com::Variant args[] = {com::Variant(10), com::Variant("3")};
  ASSERT_EQ(com::InvokeByName(calc_.get(), "subtract", args, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);

  // "12" is converted for the LONG n.
  com::Variant label_args[] = {com::Variant("cam"), com::Variant("12")};
  ASSERT_EQ(com::InvokeByName(calc_.get(), "Label", label_args, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(com::Utf8FromBstr(result.bstrVal), "cam#12");

  // -3 fits in SHORT and 200 fits in BYTE.
  com::Variant small_args[] = {com::Variant(-3), com::Variant(200)};
  ASSERT_EQ(com::InvokeByName(calc_.get(), "Small", small_args, &result), S_OK);
  EXPECT_EQ(result.lVal, -2800);
}

TEST_F(DispatchTest, ReportsTheStandardErrors) {
  com::Variant result;
  // argerr starts at 99 so the test can see it overwritten.
  UINT argerr = 99;
  com::Variant bad_text[] = {com::Variant(1), com::Variant("three")};
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", bad_text, &result, &argerr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argerr, 0u);  // rgvarg index of the second argument

  // 70000 does not fit the SHORT parameter. It is the first of two arguments, so its rgvarg index
  // is 1.
  com::Variant too_big[] = {com::Variant(70000), com::Variant(1)};
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Small", too_big, &result, &argerr), DISP_E_OVERFLOW);
  EXPECT_EQ(argerr, 1u);

  com::Variant one[] = {com::Variant(1)};
  // Both too few and too many arguments give DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", one, &result), DISP_E_BADPARAMCOUNT);
  com::Variant three[] = {com::Variant(1), com::Variant(2), com::Variant(3)};
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", three, &result), DISP_E_BADPARAMCOUNT);

  EXPECT_EQ(com::InvokeById(calc_.get(), 99, {}, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Nothing", {}, &result), DISP_E_UNKNOWNNAME);

  com::Variant missing[] = {com::Variant(1), com::Variant()};
  // A VT_ERROR holding DISP_E_PARAMNOTFOUND marks an omitted argument, and Subtract has no
  // optional parameters.
  missing[1].SetError(DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", missing, &result), DISP_E_PARAMNOTOPTIONAL);

  com::Variant array_for_long[] = {com::Variant(), com::Variant(2)};
  const BYTE bytes[] = {1};
  // A byte array cannot be converted to LONG.
  array_for_long[0].SetByteArray(com::SafeArrayFromBytes(bytes));
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", array_for_long, &result),
            DISP_E_TYPEMISMATCH);

  // Property puts, named arguments and a foreign riid are refused.
  com::Variant reversed[] = {com::Variant(2), com::Variant(10)};
  // This calls Invoke directly, where rgvarg is already in reverse order, so {2, 10} means
  // Subtract(10, 2) = 8.
  DISPPARAMS params{reversed, nullptr, 2, 0};
  EXPECT_EQ(calc_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Only IID_NULL is accepted as riid.
  EXPECT_EQ(calc_->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  DISPID named = 0;
  // A single named-argument DISPID is enough for the call to be refused.
  DISPPARAMS with_named{reversed, &named, 2, 1};
  EXPECT_EQ(calc_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &with_named, &result, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // A property get of a method works the way script engines call it.
  EXPECT_EQ(calc_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.lVal, 8);
}

TEST_F(DispatchTest, MethodResultPassesThrough) {
  com::Variant result;
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Refuse", {}, &result), E_ACCESSDENIED);
  // The result was written even though the call failed.
  EXPECT_EQ(result.lVal, -1);
  // No result variant: the retval is dropped, the call still happens.
  com::Variant pair[] = {com::Variant(5), com::Variant(1)};
  // With a null result variant the return value is thrown away, but the HRESULT still comes back.
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Subtract", pair, nullptr), S_OK);
  com::Variant remember[] = {com::Variant("41")};
  // "41" is converted for Remember's LONG, and Remember has no return value.
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Remember", remember, nullptr), S_OK);
}

TEST_F(DispatchTest, BuffersTravelAsByteArrays) {
  const BYTE bytes[] = {10, 20, 30, 255};
  com::Variant arg;
  arg.SetByteArray(com::SafeArrayFromBytes(bytes));
  com::Variant result;
  ASSERT_EQ(com::InvokeByName(calc_.get(), "SumBytes", std::span<const com::Variant>(&arg, 1), &result),
            S_OK);
  // 10 + 20 + 30 + 255 = 315.
  EXPECT_EQ(result.lVal, 315);
  // The caller still owns its array.
  EXPECT_EQ(com::SafeArrayBytes(arg.parray).size(), 4u);
  com::Variant number(1234);
  // A plain number is not accepted where a SAFEARRAY is declared.
  EXPECT_EQ(com::InvokeByName(calc_.get(), "SumBytes", std::span<const com::Variant>(&number, 1), &result),
            DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, NumberAndStringListsTravelAsTypedArrays) {
  const LONG values[] = {5, -2, 100000};
  com::Variant longs;
  longs.SetArray(VT_I4, com::SafeArrayFromLongs(values));
  com::Variant result;
  ASSERT_EQ(com::InvokeByName(calc_.get(), "SumLongs", std::span<const com::Variant>(&longs, 1), &result), S_OK);
  // 5 - 2 + 100000 = 100003.
  EXPECT_EQ(result.lVal, 100003);
  const std::u16string_view names[] = {u"Gate", u"", u"Yard"};
  com::Variant texts;
  texts.SetArray(VT_BSTR, com::SafeArrayFromStrings(names));
  ASSERT_EQ(com::InvokeByName(calc_.get(), "JoinTexts", std::span<const com::Variant>(&texts, 1), &result), S_OK);
  // Each string, the empty one included, is followed by ";".
  EXPECT_EQ(com::Utf8FromBstr(result.bstrVal), "Gate;;Yard;");
  // Each list type converts only from itself.
  EXPECT_EQ(com::InvokeByName(calc_.get(), "SumLongs", std::span<const com::Variant>(&texts, 1), &result),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(com::InvokeByName(calc_.get(), "JoinTexts", std::span<const com::Variant>(&longs, 1), &result),
            DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, ByteArrayByReferenceIsFilledInPlace) {
  // Six zero bytes. The test owns this array and destroys it at the end.
  SAFEARRAY* array = com::SafeArrayFromBytes(std::vector<BYTE>(6, 0));
  SAFEARRAY* const original = array;
  com::Variant args[2];
  args[0].SetLong(7);
  // args are in call order: 7 goes to value, and args[1] is the array passed by reference for
  // data.
  args[1].vt = VT_BYREF | VT_ARRAY | VT_UI1;
  args[1].pparray = &array;
  com::Variant result;
  ASSERT_EQ(com::InvokeByName(calc_.get(), "FillBytes", args, &result), S_OK);
  EXPECT_EQ(result.lVal, 6);
  EXPECT_EQ(array, original);  // the caller's own array, not a copy
  for (BYTE b : com::SafeArrayBytes(array)) EXPECT_EQ(b, 7);
  SafeArrayDestroy(array);
}

TEST_F(DispatchTest, OutParametersGoThroughReferences) {
  LONG high = 0;
  com::Variant low_holder;  // a BYREF VARIANT receives a VT_I4
  com::Variant args[3];
  // Split(1234, &high, &low_holder), with a LONG reference for high and a VARIANT reference for
  // low.
  args[0].SetLong(1234);
  args[1].vt = VT_BYREF | VT_I4;
  args[1].plVal = &high;
  args[2].vt = VT_BYREF | VT_VARIANT;
  args[2].pvarVal = &low_holder;
  com::Variant result;
  ASSERT_EQ(com::InvokeByName(calc_.get(), "Split", args, &result), S_OK);
  // 1234 / 100 = 12 and 1234 % 100 = 34.
  EXPECT_EQ(high, 12);
  EXPECT_EQ(low_holder.vt, VT_I4);
  EXPECT_EQ(low_holder.lVal, 34);
  args[1].vt = VT_I4;  // by value where a reference is required
  args[1].lVal = 0;
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Split", args, &result), DISP_E_TYPEMISMATCH);
  args[1].vt = VT_BYREF | VT_BSTR;  // reference to the wrong type
  BSTR text = nullptr;
  args[1].pbstrVal = &text;
  EXPECT_EQ(com::InvokeByName(calc_.get(), "Split", args, &result), DISP_E_TYPEMISMATCH);
}

}  // namespace
