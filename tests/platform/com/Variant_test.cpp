// The Variant stand-in: the conversion rules, arrays with bounds, currency,
// Boolean and by-reference values.
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;

namespace {

// The result of one conversion as text, or "!cast" / "!overflow".
template <typename F>
std::string Try(F f) {
  // A failed conversion becomes a marker string, so a failure can stand in a table cell like any
  // other expected result. The two exception types keep separate markers, and any exception of
  // another type escapes and fails the test.
  try {
    return f();
  } catch (const EVariantTypeCastError&) {
    return "!cast";
  } catch (const EVariantOverflowError&) {
    return "!overflow";
  }
}

// These four wrappers all return text so one row can mix results and failures. A date is printed
// as its day count, with the decimal comma that FloatToStr writes, as in "46361,5".
std::string ToInt(const Variant& v) { return Try([&] { return std::to_string(v.AsInteger()); }); }
std::string ToDate(const Variant& v) { return Try([&] { return FloatToStr(v.AsDateTime()); }); }
std::string ToText(const Variant& v) { return Try([&] { return v.AsString(); }); }
std::string ToBool(const Variant& v) { return Try([&] { return std::string(v.AsBoolean() ? "T" : "F"); }); }

}  // namespace

TEST(Variant, ConversionTable) {
  // The expected texts are compared by content, since EXPECT_EQ gets a std::string on the other
  // side. Day 46361, counted from 30 December 1899, is 5 December 2026, so the date string, the
  // date with a time and the plain day check one another.
  struct Case { const char* name; Variant v; const char* toInt; const char* toDate; std::string toText; const char* toBool; } cases[] = {
      {"Empty", Variant(), "0", "0", "", "F"},
      {"Null", Variant::Null(), "!cast", "!cast", "!cast", "!cast"},
      {"'5'", Variant("5"), "5", "!cast", "5", "T"},
      {"'0'", Variant("0"), "0", "!cast", "0", "F"},
      {"'5,5'", Variant("5,5"), "6", "!cast", "5,5", "T"},
      {"'abc'", Variant("abc"), "!cast", "!cast", "abc", "!cast"},
      {"''", Variant(""), "!cast", "!cast", "", "!cast"},
      {"'true'", Variant("true"), "!cast", "!cast", "true", "T"},
      {"'05.12.2026'", Variant("05.12.2026"), "!cast", "46361", "05.12.2026", "!cast"},
      {"5.5", Variant(5.5), "6", "5,5", "5,5", "T"},
      {"4.5", Variant(4.5), "4", "4,5", "4,5", "T"},   // half to even
      {"-2.5", Variant(-2.5), "-2", "-2,5", "-2,5", "T"},
      {"0.0", Variant(0.0), "0", "0", "0", "F"},
      {"1e10", Variant(1e10), "!overflow", "10000000000", "10000000000", "T"},
      {"True", Variant(true), "-1", "-1", "True", "T"},
      {"False", Variant(false), "0", "0", "False", "F"},
      {"date", Variant::Date(46361.5), "46362", "46361,5", "05.12.2026 12:00:00", "T"},
      {"day", Variant::Date(46361), "46361", "46361", "05.12.2026", "T"},
      {"currency 2.5", Variant::Currency(25000), "2", "2,5", "2,5", "T"},
      {"currency 3.5", Variant::Currency(35000), "4", "3,5", "3,5", "T"},
      {"byte", Variant(static_cast<unsigned char>(200)), "200", "200", "200", "T"},
      {"int64", Variant(5000000000LL), "!overflow", "5000000000", "5000000000", "T"},
      {"cyrillic", Variant("Отчет"_cp), "!cast", "!cast", "Отчет"_cp, "!cast"},
      {"error", Variant::EmptyParam(), "!cast", "!cast", "!cast", "!cast"},
      {"array", VarArrayOf({1}), "!cast", "!cast", "!cast", "!cast"},
  };
  for (const auto& c : cases) {
    // The four checks below are shared by all rows, so only this trace tells which row failed.
    SCOPED_TRACE(c.name);
    // Ties round to the even neighbour for doubles, currency and dates alike: 5.5 gives 6, 4.5
    // gives 4, currency 2.5 gives 2 and 46361.5 gives 46362. 1e10 does not fit 32 bits and must
    // overflow rather than wrap.
    EXPECT_EQ(ToInt(c.v), c.toInt);
    // A string converts only if it reads as a date, so '5' is refused here although it is a good
    // integer. A number is taken as the day count itself.
    EXPECT_EQ(ToDate(c.v), c.toDate);
    // The time of day is written only when there is a fraction: 46361.5 ends in 12:00:00, while
    // 46361 is the bare date.
    EXPECT_EQ(ToText(c.v), c.toText);
    // Any nonzero number is true. An empty string is a cast error, unlike the Empty variant, which
    // is false.
    EXPECT_EQ(ToBool(c.v), c.toBool);
  }
}

TEST(Variant, CastErrorNamesBothTypes) {
  try {
    Variant::Null().AsInteger();
    // Reached only if nothing was thrown; without it a conversion that wrongly succeeds would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    Variant("abc").AsDouble();
    ADD_FAILURE();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (OleStr) into type (Double)");
  }
  // VarToStr turns Null into an empty string, where AsString throws for the same value.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
}

TEST(Variant, TypeCodesAndStorage) {
  // The type of the constructor's C++ argument picks the type code, hence the casts. Size 0 is
  // expected for Empty, Null and strings.
  struct Case { Variant v; TVarType type; std::size_t size; } cases[] = {
      {Variant(), varEmpty, 0},
      {Variant::Null(), varNull, 0},
      {Variant(static_cast<short>(1)), varSmallint, 2},
      {Variant(1), varInteger, 4},
      {Variant(1.0f), varSingle, 4},
      {Variant(1.0), varDouble, 8},
      {Variant::Currency(1), varCurrency, 8},
      {Variant::Date(1), varDate, 8},
      {Variant("a"), varOleStr, 0},
      {Variant::Error(1), varError, 4},
      {Variant(true), varBoolean, 2},
      {Variant(static_cast<signed char>(1)), varShortInt, 1},
      {Variant(static_cast<unsigned char>(1)), varByte, 1},
      {Variant(static_cast<unsigned short>(1)), varWord, 2},
      {Variant(1u), varLongWord, 4},
      {Variant(1LL), varInt64, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.VType(), c.type) << c.v;
    EXPECT_EQ(VarTypeSize(c.v.BaseType()), c.size) << c.v;
  }
  std::int16_t raw;
  // Copying the two bytes out shows the stored form: True is -1, all bits set, not 1.
  std::memcpy(&raw, Variant(true).RawData(), 2);
  EXPECT_EQ(raw, -1);
  EXPECT_EQ(Variant("Аб"_cp).OleStr(), u"Аб");
  EXPECT_EQ(Variant(u"Ω").AsString(), "?");  // outside the code page
}

TEST(Variant, CurrencyIsTenThousandths) {
  EXPECT_DOUBLE_EQ(Variant::Currency(12345).AsDouble(), 1.2345);
  // Currency and AsCurrency both work with the raw count: 1.23456 * 10000 = 12345.6 rounds to
  // 12346, and the integer 7 becomes 70000.
  EXPECT_EQ(VarAsType(Variant(1.23456), varCurrency).AsCurrency(), 12346);
  EXPECT_EQ(VarAsType(Variant(7), varCurrency).AsCurrency(), 70000);
  EXPECT_EQ(Variant::Currency(-12345678).AsString(), "-1234,5678");
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
}

TEST(Variant, VarAsTypeChecksRanges) {
  EXPECT_EQ(VarAsType(Variant(200), varByte), Variant(static_cast<unsigned char>(200)));
  // A value outside the target's range throws instead of being cut to its low bits: 300 is above
  // 255, and -1 must not turn into 65535.
  EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(-1), varWord), EVariantOverflowError);
  EXPECT_EQ(VarAsType(Variant("12"), varSmallint), Variant(static_cast<short>(12)));
  EXPECT_EQ(VarAsType(Variant(5), varOleStr), Variant("5"));
  EXPECT_EQ(VarAsType(Variant(0), varBoolean), Variant(false));
  EXPECT_THROW(VarAsType(Variant("x"), varInt64), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Variant(1), varDispatch), EVariantTypeCastError);
}

TEST(Variant, ArraysKeepBoundsAndSafeArrayOrder) {
  // Bounds come as low and high pairs: the first dimension runs 0..2 and the second 1..2, so there
  // are 3 * 2 = 6 elements. Dimensions are numbered from 1 in the bound queries.
  Variant a = VarArrayCreate({0, 2, 1, 2}, varInteger);
  EXPECT_EQ(a.VType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(a.Array().ElementCount(), 6);
  a.Put({1, 2}, Variant(7));
  a.Put({2, 1}, Variant("8"));  // converted to the element type
  std::int32_t raw[6];
  std::memcpy(raw, a.Array().Data(), sizeof raw);
  // The first dimension varies fastest: (1,2) is element 1 + 1*3.
  EXPECT_EQ(raw[4], 7);
  // Index (2,1) is at the second dimension's low bound, so its offset is 2 + 0 * 3 = 2.
  EXPECT_EQ(raw[2], 8);
  EXPECT_EQ(a.Get({1, 2}), Variant(7));
  // An index past the high bound and a wrong number of indexes raise the same error.
  EXPECT_THROW(a.Get({3, 1}), EVariantBadIndexError);
  EXPECT_THROW(a.Get({1}), EVariantBadIndexError);
  EXPECT_THROW(a.Put({0, 1}, Variant("x")), EVariantTypeCastError);
  EXPECT_THROW(Variant(5).Array(), EVariantInvalidArgError);
}

TEST(Variant, ArrayCreationRefusesBadBoundsWithoutAllocating) {
  // A high bound one below the low one means an empty dimension and is accepted further down; two
  // below is refused, as is an odd number of bounds.
  EXPECT_THROW(VarArrayCreate({0, -2}, varVariant), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantArrayCreateError);
  // 100001 * 100001 is about ten thousand million one-byte elements, so the element count has to
  // be checked without wrapping at 32 bits.
  EXPECT_THROW(VarArrayCreate({0, 100000, 0, 100000}, varByte), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varDispatch), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varEmpty), EVariantArrayCreateError);
  Variant empty = VarArrayCreate({0, -1}, varVariant);
  EXPECT_EQ(empty.Array().ElementCount(), 0);
  // The second dimension, 5..4, has no elements, so 4 * 0 gives no data at all.
  Variant flat = VarArrayCreate({0, 3, 5, 4}, varDouble);  // a dimension with no elements
  EXPECT_EQ(flat.Array().DataSize(), 0u);
}

TEST(Variant, CopiesAreDeep) {
  Variant rows = VarArrayOf({VarArrayOf({1, "a"}), Variant(2.5)});
  Variant copy = rows;
  // The write goes into the nested array, so the checks below fail if a copy shares anything
  // beneath its top level.
  copy.Array().Items()[0].Put({1}, Variant("b"));
  EXPECT_EQ(rows[0][1], Variant("a"));
  EXPECT_EQ(copy[0][1], Variant("b"));
  EXPECT_FALSE(rows == copy);
  Variant moved = std::move(copy);
  // Reading a moved-from variant is intended here: a move must leave its source Empty.
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(moved[1], Variant(2.5));
}

TEST(Variant, ByReferenceReadsTheCallersStorage) {
  std::int32_t x = 5;
  // The variant keeps the address of x and reads through it on each conversion, so x has to
  // outlive it.
  Variant r = Variant::ByRef(varInteger, &x);
  EXPECT_EQ(r.VType(), varInteger | varByRef);
  EXPECT_EQ(r.AsInteger(), 5);
  x = 6;
  EXPECT_EQ(r.AsString(), "6");
  Variant target("abc");
  Variant rv = Variant::ByRef(&target);
  EXPECT_EQ(rv.VType(), varVariant | varByRef);
  EXPECT_EQ(rv.Deref(), Variant("abc"));
  EXPECT_EQ(rv.AsString(), "abc");
  // An array element keeps the value, not the reference.
  Variant arr = VarArrayOf({r});
  // Changed after the array was built: element 0 stays at 6, the value x had at that moment.
  x = 7;
  EXPECT_EQ(arr[0], Variant(6));
}

// Items handed over to an array are moved into it: a nested array keeps its
// storage (building a deep array level by level copies nothing), while the
// copying form leaves the items as they were and a by-reference item is
// stored as its value.
TEST(VarArray, ItemsHandedOverAreMovedNotCopied) {
  Variant inner = VarArrayOf({Variant(1), Variant("a")});
  // The address of the nested elements serves as identity: the same address later means a move, a
  // different one a copy.
  const Variant* storage = inner.Array().Items().data();
  // Braces copy inner into the vector, so inner still owns the original storage when it is moved
  // further down.
  std::vector<Variant> items{inner};
  Variant copied = VarArrayOf(items);
  EXPECT_NE(copied.Array().Items()[0].Array().Items().data(), storage);
  EXPECT_TRUE(items[0].IsArray());
  std::vector<Variant> moved;
  // push_back with std::move is needed here because an initializer list would copy the item.
  moved.push_back(std::move(inner));
  Variant outer = VarArrayOf(std::move(moved));
  EXPECT_EQ(outer.Array().Items()[0].Array().Items().data(), storage);
  EXPECT_EQ(outer, copied);
  std::int32_t target = 7;
  std::vector<Variant> refs{Variant::ByRef(varInteger, &target)};
  Variant byValue = VarArrayOf(std::move(refs));
  // Changed only after the array took the item, so reading 7 shows that the value was fetched
  // while the array was built.
  target = 8;
  EXPECT_FALSE(byValue.Array().Items()[0].IsByRef());
  EXPECT_EQ(byValue.Array().Items()[0].AsInteger(), 7);
}
