/*
 * Exercises the string and variant layer from the outside: length-counted BSTRs with embedded
 * zeros and UTF-8 round trips, then VariantChangeType driven by a table of source value, target
 * type and expected HRESULT. Each table row is converted into a fresh empty Variant, so a failure
 * can be checked by the destination staying VT_EMPTY. Later tests cover by-reference sources,
 * converting a variant onto itself, and copies that must duplicate their strings and safe arrays
 * instead of sharing them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/unknown.h"

namespace {

TEST(Bstr, LengthPrefixAndNullAsEmpty) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  // The middle zero is part of the data, so only the length-counted allocator keeps all three
  // units; the byte length is 3 × 2 = 6 because each unit is a char16_t.
  const char16_t with_zero[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(with_zero, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[2], u'b');
  EXPECT_EQ(b[3], 0);  // always terminated
  SysFreeString(b);

  // The accented letter takes two UTF-8 bytes but one UTF-16 unit, so six input bytes give a
  // length of 5.
  com::Bstr text("h\xC3\xA9llo");  // UTF-8 in, UTF-16 inside
  EXPECT_EQ(text.length(), 5u);
  EXPECT_EQ(text.view()[1], u'\u00E9');
  EXPECT_EQ(text.utf8(), "h\xC3\xA9llo");
  // A byte-length allocation keeps an odd count of 3 bytes instead of rounding up to whole
  // characters.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  SysFreeString(odd);
}

// One conversion case; value is compared only for numeric targets and text only for VT_BSTR, and
// neither is read when expected is a failure.
struct Coercion {
  const char* label;
  com::Variant source;
  VARTYPE target;
  HRESULT expected;
  LONGLONG value;        // for numeric targets
  const char* text;      // for VT_BSTR targets
};

// Sets vt and the union member that matches it; any type outside the switch gets only its vt set.
com::Variant Make(VARTYPE vt, LONGLONG value) {
  com::Variant v;
  v.vt = vt;
  switch (vt) {
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_I4: v.lVal = static_cast<LONG>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(value); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(value); break;
  }
  return v;
}

// The sentinel makes a result of an unlisted type fail the comparison instead of passing as zero.
LONGLONG NumberIn(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI1: return v.bVal;
    case VT_UI4: return v.ulVal;
    case VT_BOOL: return v.boolVal;
  }
  return -999999;
}

TEST(Variant, CoercionTable) {
  com::Variant null_value;
  null_value.vt = VT_NULL;
  // Worked limits: 40000 exceeds the I2 maximum of 32767, 2147483648 is one past the I4 maximum,
  // and VARIANT_TRUE is -1, so BOOL converts to -1 as a number and "-1" as text.
  const Coercion table[] = {
      {"I4 to I2", Make(VT_I4, 1234), VT_I2, S_OK, 1234, nullptr},
      {"I4 to I2 overflow", Make(VT_I4, 40000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {"I4 -1 to UI1", Make(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
      {"I4 255 to UI1", Make(VT_I4, 255), VT_UI1, S_OK, 255, nullptr},
      {"UI4 max to I4", Make(VT_UI4, 0xFFFFFFFFll), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {"I4 to UI4", Make(VT_I4, 7), VT_UI4, S_OK, 7, nullptr},
      {"I4 to BOOL", Make(VT_I4, 5), VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {"BOOL to I4", Make(VT_BOOL, VARIANT_TRUE), VT_I4, S_OK, -1, nullptr},
      {"EMPTY to I4", com::Variant(), VT_I4, S_OK, 0, nullptr},
      {"NULL to I4", null_value, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"text to I4", com::Variant(" -42 "), VT_I4, S_OK, -42, nullptr},
      {"text + to I4", com::Variant("+9"), VT_I4, S_OK, 9, nullptr},
      {"text to I4 overflow", com::Variant("2147483648"), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {"huge text to I4", com::Variant("99999999999999999999999"), VT_I4, DISP_E_OVERFLOW, 0,
       nullptr},
      {"word to I4", com::Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"empty text to I4", com::Variant(""), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"True to BOOL", com::Variant("True"), VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {"I4 to text", Make(VT_I4, -17), VT_BSTR, S_OK, 0, "-17"},
      {"UI1 to text", Make(VT_UI1, 200), VT_BSTR, S_OK, 0, "200"},
      {"BOOL to text", Make(VT_BOOL, VARIANT_TRUE), VT_BSTR, S_OK, 0, "-1"},
      {"EMPTY to text", com::Variant(), VT_BSTR, S_OK, 0, ""},
      {"ERROR to I4", Make(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"I4 to byte array", Make(VT_I4, 1), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"I4 to dispatch", Make(VT_I4, 1), VT_DISPATCH, DISP_E_TYPEMISMATCH, 0, nullptr},
  };
  for (const auto& row : table) {
    com::Variant out;
    HRESULT hr = VariantChangeType(&out, &row.source, 0, row.target);
    EXPECT_EQ(hr, row.expected) << row.label;
    // Either side failing skips the value checks, because failing rows carry zero and null in
    // place of a result.
    if (FAILED(hr) || FAILED(row.expected)) {
      EXPECT_EQ(out.vt, VT_EMPTY) << row.label;  // a failed conversion leaves dest alone
      continue;
    }
    // ASSERT stops the row here so the union is never read under the wrong type.
    ASSERT_EQ(out.vt, row.target) << row.label;
    if (row.target == VT_BSTR)
      EXPECT_EQ(com::Utf8FromBstr(out.bstrVal), row.text) << row.label;
    else
      EXPECT_EQ(NumberIn(out), row.value) << row.label;
  }
}

TEST(Variant, ByReferenceSourcesAreReadThrough) {
  LONG number = 77;
  com::Variant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  com::Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(com::Utf8FromBstr(out.bstrVal), "77");

  com::Variant inner("12");
  com::Variant ref_variant;
  ref_variant.vt = VT_BYREF | VT_VARIANT;
  ref_variant.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &ref_variant, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 12);

  com::Variant bad_type;
  bad_type.vt = 0x0FFF;  // not a type this layer knows
  EXPECT_EQ(VariantChangeType(&out, &bad_type, 0, VT_I4), DISP_E_BADVARTYPE);
}

TEST(Variant, InPlaceConversionAndAlphaBool) {
  com::Variant v("123");
  // Source and destination are the same variant, so the conversion must read the string before
  // replacing it with the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the old string is freed
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 123);
  v.SetBool(false);
  // With VARIANT_ALPHABOOL a false BOOL becomes the word "False" instead of "0".
  ASSERT_EQ(VariantChangeType(&v, &v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(com::Utf8FromBstr(v.bstrVal), "False");
}

TEST(Variant, CopiesOwnTheirStringsAndArrays) {
  const BYTE bytes[] = {1, 2, 3, 250};
  com::Variant original;
  original.SetByteArray(com::SafeArrayFromBytes(bytes));
  com::Variant copy(original);
  ASSERT_EQ(copy.vt, VT_ARRAY | VT_UI1);
  EXPECT_NE(copy.parray, original.parray);
  auto view = com::SafeArrayBytes(copy.parray);
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(std::memcmp(view.data(), bytes, 4), 0);
  // Starting at -1 shows whether the bound calls really wrote their outputs.
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(copy.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(copy.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 3);
  // The vector has a single dimension, so asking for dimension 2 is an index error.
  EXPECT_EQ(SafeArrayGetUBound(copy.parray, 2, &upper), DISP_E_BADINDEX);

  com::Variant text("abc");
  com::Variant text_copy(text);
  EXPECT_NE(text_copy.bstrVal, text.bstrVal);
  EXPECT_EQ(com::Utf8FromBstr(text_copy.bstrVal), "abc");

  com::Variant empty_array;
  // A zero-length byte vector is still a valid array and reads back as an empty span.
  empty_array.SetByteArray(SafeArrayCreateVector(VT_UI1, 0, 0));
  EXPECT_TRUE(com::SafeArrayBytes(empty_array.parray).empty());
  EXPECT_EQ(SafeArrayCreateVector(VT_I2, 0, 4), nullptr);  // bytes, longs and strings only

  // Lists of numbers and of strings copy deeply too, and keep their element type.
  const LONG numbers[] = {3, -1, 7};
  com::Variant longs;
  longs.SetArray(VT_I4, com::SafeArrayFromLongs(numbers));
  com::Variant longs_copy(longs);
  ASSERT_EQ(longs_copy.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(longs_copy.parray, longs.parray);
  const auto copied_numbers = com::SafeArrayLongs(longs_copy.parray);
  EXPECT_EQ(std::vector<LONG>(copied_numbers.begin(), copied_numbers.end()), (std::vector<LONG>{3, -1, 7}));
  // SafeArrayBytes yields nothing for an array whose elements are not bytes, just as
  // SafeArrayLongs does for strings below.
  EXPECT_TRUE(com::SafeArrayBytes(longs_copy.parray).empty());  // not a byte array
  const std::u16string_view names[] = {u"Gate", u"Yard"};
  com::Variant strings;
  strings.SetArray(VT_BSTR, com::SafeArrayFromStrings(names));
  com::Variant strings_copy(strings);
  const auto original_texts = com::SafeArrayStrings(strings.parray);
  const auto copied_texts = com::SafeArrayStrings(strings_copy.parray);
  ASSERT_EQ(copied_texts.size(), 2u);
  // Distinct pointers show the copy allocated its own BSTR for each element instead of sharing the
  // originals.
  EXPECT_NE(copied_texts[0], original_texts[0]);  // each string duplicated
  EXPECT_EQ(com::Utf8FromBstr(copied_texts[1]), "Yard");
  VARTYPE element = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(strings_copy.parray, &element), S_OK);
  EXPECT_EQ(element, VT_BSTR);
  EXPECT_TRUE(com::SafeArrayLongs(strings_copy.parray).empty());
}

}  // namespace
