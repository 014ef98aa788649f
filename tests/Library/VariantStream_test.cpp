// The variant stream and its hex text: the known byte layouts both ways,
// round trips of every type and array shape, and refusal of broken input.
#include "Library/VariantStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

// Fills a 2x3 array so that element [i, j] holds 10 * i + j: 0, 1, 2 in row 0 and 10, 11, 12 in
// row 1. The tens digit gives the first index and the units digit the second, so the order of
// elements in a stream can be read straight from the values.
Variant Int2D(TVarType element) {
  Variant a = VarArrayCreate({0, 1, 0, 2}, element);
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 2; ++j) a.Put({i, j}, Variant(10 * i + j));
  return a;
}

// The hex form of a stream given as a sequence of 32-bit little-endian words.
std::string Words(std::initializer_list<std::uint32_t> words) {
  std::string out;
  char buf[16];
  for (std::uint32_t w : words) {
    // The lowest byte goes out first, so 0x2003 becomes "03200000". The digits must be upper case,
    // because HexToVariant refuses lower case ones.
    for (int b = 0; b < 4; ++b) {
      std::snprintf(buf, sizeof buf, "%02X", (w >> (8 * b)) & 0xFF);
      out += buf;
    }
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// The expected text is spelled out instead of being produced by the writer, since a mistake made
// alike in writer and reader would survive a plain round trip.
TEST(VariantStream, KnownLayoutsBothWays) {
  // Each item opens with a 32-bit type word. Currency 1.5 is held as 15000, or 0x3A98, hence 983A
  // and six zero bytes. A string carries its count of 16-bit units. An array has 0x2000 added to
  // its type word, then the dimension count and a low and high bound per dimension. Fixed-size
  // elements follow as a byte count and raw data: three integers give 0C000000, which is 12.
  // Variant elements have no byte count; each is a complete item with its own type word.
  struct Case { const char* name; Variant v; std::string hex; } cases[] = {
      {"empty", Variant(), "00000000"},
      {"null", Variant::Null(), "01000000"},
      {"integer 5", Variant(5), "0300000005000000"},
      {"string ab", Variant("ab"), "080000000200000061006200"},
      {"string AB cyrillic", Variant("АБ"_cp), "080000000200000010041104"},
      {"boolean true", Variant(true), "0B000000FFFF"},
      {"byte", Variant(static_cast<unsigned char>(0xAB)), "11000000AB"},
      {"currency 1.5", Variant::Currency(15000), "06000000983A000000000000"},
      {"integers 1 2", [] { Variant a = VarArrayCreate({0, 1}, varInteger); a.Put({0}, 1); a.Put({1}, 2); return a; }(),
       "03200000010000000000000001000000080000000100000002000000"},
      {"integers 7 8 9", [] { Variant a = VarArrayCreate({0, 2}, varInteger); a.Put({0}, 7); a.Put({1}, 8); a.Put({2}, 9); return a; }(),
       "032000000100000000000000020000000C000000070000000800000009000000"},
      {"variants 1 a", VarArrayOf({1, "a"}), "0C200000010000000000000001000000030000000100000008000000010000006100"},
      {"empty variant array", VarArrayCreate({0, -1}, varVariant), "0C2000000100000000000000FFFFFFFF0300000000000000"},
      {"empty integer array", VarArrayCreate({0, -1}, varInteger), "032000000100000000000000FFFFFFFF00000000"},
      // Raw storage: the first dimension varies fastest.
      {"2-D integers", Int2D(varInteger),
       Words({0x2003, 2, 0, 0, 1, 2, 24, 0, 10, 1, 11, 2, 12})},
      // One item per element: the last index varies fastest.
      {"2-D variants", Int2D(varVariant),
       Words({0x200C, 2, 0, 0, 1, 2, 3, 0, 3, 1, 3, 2, 3, 10, 3, 11, 3, 12})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VariantToHex(c.v), c.hex);
    EXPECT_EQ(HexToVariant(c.hex), c.v);
  }
}

TEST(VariantStream, EveryTypeRoundTrips) {
  // Several values sit at the edge of their type. The signed char -1 and the unsigned char 255
  // share the bits FF, so only the type word tells them apart on reading, and 4000000000 would
  // turn negative if taken as a signed 32-bit integer.
  std::vector<Variant> values = {
      Variant(), Variant::Null(), Variant(static_cast<short>(-2)), Variant(-123456), Variant(1.5f),
      Variant(-0.1), Variant::Currency(-9223372036854775807LL), Variant::Date(46361.25), Variant("Отчет №5"_cp),
      Variant(u"\u03A9 wide"), Variant(std::u16string()), Variant::Error(kDispEParamNotFound), Variant(true),
      Variant(false), Variant(static_cast<signed char>(-1)), Variant(static_cast<unsigned char>(255)),
      Variant(static_cast<unsigned short>(65535)), Variant(4000000000u), Variant(-5000000000LL),
  };
  const TVarType fixed[] = {varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate,
                            varBoolean,  varShortInt, varByte,  varWord,   varLongWord, varInt64};
  for (TVarType e : fixed) {
    // The low bound of -1 shows that bounds are kept as signed numbers. Element 0 is not assigned,
    // so the value it got on creation has to survive as well.
    Variant a = VarArrayCreate({-1, 1}, e);
    a.Put({-1}, 1);
    a.Put({1}, 0);
    values.push_back(a);
  }
  // Only element 1 gets text; element 2 goes through the stream as VarArrayCreate left it.
  Variant strings = VarArrayCreate({1, 2}, varOleStr);
  strings.Put({1}, "один"_cp);
  values.push_back(strings);
  Variant errors = VarArrayCreate({0, 0}, varError);
  errors.Put({0}, Variant::Error(5));
  values.push_back(errors);
  // Covers an array inside an array, an empty inner array and a plain value side by side, so the
  // reader must find the exact end of each item to start the next.
  values.push_back(VarArrayOf({VarArrayOf({1, "a", Variant::Null()}), VarArrayOf({}), Variant(2.5)}));
  values.push_back(VarArrayCreate({0, 1, 1, 0}, varVariant));  // 2-D with no elements
  values.push_back(VarArrayCreate({0, 1, 1, 0}, varDouble));
  Variant cube = VarArrayCreate({0, 1, 0, 1, 0, 1}, varVariant);
  // The three bits of i serve as the three indexes, so each of the eight elements gets its own
  // value: i = 5 goes to {1, 0, 1}.
  for (int i = 0; i < 8; ++i) cube.Put({i & 1, (i >> 1) & 1, i >> 2}, Variant(i));
  values.push_back(cube);
  values.push_back(Int2D(varInteger));
  values.push_back(Int2D(varVariant));
  for (const Variant& v : values) {
    SCOPED_TRACE(testing::Message() << v);
    // The hex pair and the byte string pair are separate entry points, so each value goes through
    // both.
    EXPECT_EQ(HexToVariant(VariantToHex(v)), v);
    EXPECT_EQ(VariantFromStream(VariantToStream(v)), v);
  }
}

// A reference sets 0x4000 in the type word and is followed by the value it points to, never by an
// address. Reading gives a plain variant, so the text of a reference does not come back as a
// reference.
TEST(VariantStream, ReferencesAreWrittenAndReadAsPlainValues) {
  std::int32_t x = 5;
  Variant ref = Variant::ByRef(varInteger, &x);
  EXPECT_EQ(VariantToHex(ref), "0340000005000000");
  EXPECT_EQ(HexToVariant("0340000005000000"), Variant(5));
  Variant target("ab");
  // A reference to a variant has the bare word 0x4000, and the target follows as a complete item
  // with its own type word 8. An integer reference instead merges both into 0x4003 and writes just
  // the value.
  EXPECT_EQ(VariantToHex(Variant::ByRef(&target)), "00400000080000000200000061006200");
  EXPECT_EQ(HexToVariant("00400000080000000200000061006200"), Variant("ab"));
  std::u16string w = u"a";
  EXPECT_EQ(HexToVariant(VariantToHex(Variant::ByRef(&w))), Variant("a"));
  // An array element by reference keeps its value.
  EXPECT_EQ(HexToVariant(VariantToHex(VarArrayOf({ref}))), VarArrayOf({5}));
}

TEST(VariantStream, EmptyArrayFillerIsConsumed) {
  // Either filler the writers make: the integer 0 or the byte 0.
  for (const std::string filler : {"0300000000000000", "1100000000"}) {
    std::string hex = "0C2000000100000000000000FFFFFFFF" + filler;
    TMemoryStream s;
    for (std::size_t k = 0; k < hex.size(); k += 2) {
      char b = static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      s.Write(&b, 1);
    }
    // Writing leaves the position at the end, so without this the read would start where there is
    // no data.
    s.SetPosition(0);
    Variant v;
    ReadVariantFromStream(s, v);
    // The position is the real check here. HexToVariant accepts leftover bytes and would not
    // notice an unread filler, but inside an outer array those bytes would be taken for the next
    // element.
    EXPECT_EQ(s.Position(), s.Size()) << filler;
    EXPECT_EQ(v, VarArrayCreate({0, -1}, varVariant)) << filler;
  }
  // Whatever the element type, an empty array of items reads as variants.
  EXPECT_EQ(HexToVariant("082000000100000000000000FFFFFFFF1100000000"), VarArrayCreate({0, -1}, varVariant));
}

TEST(VariantStream, UnsupportedTypesAreRefused) {
  const std::string dispatch = "Вариантный тип varDispatch не поддерживается для записи\\чтения в файл "_cp;
  // ADD_FAILURE records a failure without throwing. EInterpreterError derives from Exception and
  // the first matching handler wins, so it must be caught first; with the order reversed, the
  // wrong class would pass unnoticed.
  try {
    VariantToHex(Variant::Interface(varDispatch, nullptr));
    ADD_FAILURE();
  } catch (const EInterpreterError&) {
    ADD_FAILURE() << "dispatch raises the plain class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), dispatch);
  }
  // The class name is part of the expected result: varDispatch raises a plain Exception with its
  // own message, also as an array element type, while the other codes raise EInterpreterError with
  // the low 16 bits in hex. For example, the bytes 03100000 form the word 0x1003 and are reported
  // as 1003.
  struct Case { const char* name; std::string hex; const char* cls; std::string msg; } cases[] = {
      {"dispatch", "09000000", "Exception", dispatch},
      {"dispatch array", Words({0x2009, 1, 0, 0}), "Exception", dispatch},
      {"unknown", "0D000000", "EInterpreterError", "Unsupported variant type: 000D"},
      {"bare variant", "0C000000", "EInterpreterError", "Unsupported variant type: 000C"},
      {"decimal", "0E000000", "EInterpreterError", "Unsupported variant type: 000E"},
      {"code 21", "15000000", "EInterpreterError", "Unsupported variant type: 0015"},
      {"code 0x100", "00010000", "EInterpreterError", "Unsupported variant type: 0100"},
      {"stray flag", "0310000005000000", "EInterpreterError", "Unsupported variant type: 1003"},
      {"unknown array", Words({0x200D, 1, 0, 0}), "EInterpreterError", "Unsupported variant type: 200D"},
      // Named as it came, the by-reference bit included.
      {"every bit of the low word", "FFFF0000", "EInterpreterError", "Unsupported variant type: FFFF"},
      {"unknown by reference", "0D400000", "EInterpreterError", "Unsupported variant type: 400D"},
  };
  for (const auto& c : cases) {
    try {
      HexToVariant(c.hex);
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.cls) << c.name;
      EXPECT_EQ(e.Message(), c.msg) << c.name;
    }
  }
  EXPECT_THROW(VariantToHex(Variant::Interface(varUnknown, nullptr)), EInterpreterError);
  try {
    // The unsupported value is the second element, so the writer must check elements as it reaches
    // them, and the error must come out of the nested write unchanged.
    VariantToHex(VarArrayOf({1, Variant::Interface(varDispatch, nullptr)}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), dispatch);
  }
}

TEST(VariantStream, BadTextAndBrokenStreamsRaiseClearErrors) {
  // Sizes are picked to wrap in 32 bits. Bounds 0x80000000 to 0x7FFFFFFF span 2^32 elements, which
  // would be cut to 0 and match the byte count of 0. In "huge fixed array", 0x7FFFFFFF integers
  // need 0x1FFFFFFFC bytes, whose low half is the given 0xFFFFFFFC. Both must end as a short
  // stream, not as an array. High equal to low - 1 is a valid empty array, so the refused bounds
  // start at low - 2.
  struct Case { const char* name; std::string hex; bool readError; } cases[] = {
      // readError: the stream ended early (EStreamError); else EInterpreterError.
      {"odd length", "0000000", false},
      {"non-hex", "0G000000", false},
      {"lower case", "0a000000", false},
      {"empty text", "", true},
      {"string count negative", Words({8, 0xFFFFFFFF}), false},
      {"string count huge", Words({8, 0x7FFFFFFF, 0}), true},
      {"byte count short", Words({0x2003, 1, 0, 2, 8, 7, 8}), false},
      {"byte count long", Words({0x2003, 1, 0, 2, 16, 7, 8, 9, 0}), false},
      {"byte count negative", Words({0x2003, 1, 0, 0, 0xFFFFFFFC, 7}), false},
      {"no dimensions", Words({0x200C, 0}), false},
      {"negative dimensions", Words({0x200C, 0xFFFFFFFF, 0, 0}), false},
      {"huge dimensions", Words({0x200C, 0x7FFFFFFF, 0, 0}), false},
      {"bounds missing", Words({0x200C, 64, 0, 0}), true},
      {"high below low - 1", Words({0x200C, 1, 0, 0xFFFFFFFE, 3, 0}), false},
      {"high below low - 1, fixed", Words({0x2003, 1, 5, 2, 0}), false},
      {"huge fixed array", Words({0x2003, 1, 0, 0x7FFFFFFE, 0xFFFFFFFC}), true},
      {"huge 2-D array", Words({0x200C, 2, 0, 0, 0xFFFF, 0xFFFF, 0}), true},
      {"bounds spanning all ints", Words({0x2011, 1, 0x80000000, 0x7FFFFFFF, 0}), true},
      {"items beyond the bytes", Words({0x200C, 1, 0, 9, 3, 1, 3, 2}), true},
      {"item cut short", Words({0x200C, 1, 0, 1, 3, 1, 3}), true},
      {"double cut short", "05000000000000", true},
      {"reference to nothing", "00400000", true},
  };
  for (const auto& c : cases) {
    if (c.readError) {
      EXPECT_THROW(HexToVariant(c.hex), EStreamError) << c.name;
    } else {
      EXPECT_THROW(HexToVariant(c.hex), EInterpreterError) << c.name;
    }
  }
}

TEST(VariantStream, EveryCutOfAStreamFails) {
  Variant v = VarArrayOf({VarArrayOf({1, "ab", Variant::Null()}), Int2D(varInteger), Int2D(varVariant), 2.5,
                          Variant::Currency(1), VarArrayCreate({0, -1}, varVariant)});
  const std::string bytes = VariantToStream(v);
  // The cuts run from no bytes at all to one byte short. The last element is an empty variant
  // array, so the final cuts fall inside its filler, which therefore has to be present in full.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(VariantFromStream(std::string_view(bytes).substr(0, n)), EStreamError) << "cut at " << n;
  }
  EXPECT_EQ(VariantFromStream(bytes), v);
  // VariantFromStream demands that the item ends exactly where the bytes end, so a single extra
  // zero byte is refused.
  EXPECT_THROW(VariantFromStream(bytes + '\0'), EInterpreterError);
  // The hex reader looks at one item only.
  EXPECT_EQ(HexToVariant("0000000000"), Variant());
}

TEST(VariantStream, NestingIsBounded) {
  const std::string ref = "00400000";
  // Pins the limit from both sides: exactly kVariantStreamMaxDepth references around a value are
  // read, one more is refused. The arrays below are held to the same limit.
  EXPECT_EQ(HexToVariant(Repeat(ref, kVariantStreamMaxDepth) + "0300000007000000"), Variant(7));
  EXPECT_THROW(HexToVariant(Repeat(ref, kVariantStreamMaxDepth + 1) + "0300000007000000"), EInterpreterError);
  // Arrays of one array of one array ... of an integer.
  const std::string level = Words({0x200C, 1, 0, 0});
  EXPECT_EQ(HexToVariant(Repeat(level, kVariantStreamMaxDepth) + "0300000007000000").Array().ElementCount(), 1);
  EXPECT_THROW(HexToVariant(Repeat(level, kVariantStreamMaxDepth + 1) + "0300000007000000"), EInterpreterError);
  // The text also stops before any innermost value. EInterpreterError, not EStreamError, shows
  // that the depth limit stops the reader long before it gets to the end of the data.
  EXPECT_THROW(HexToVariant(Repeat(level, 100000)), EInterpreterError);
  // A variant that refers to itself is refused by the writer, not followed forever.
  Variant self;
  // The variable has to exist before its address can be taken, hence the separate assignment.
  // After it, each step through the reference leads back to the same variant.
  self = Variant::ByRef(&self);
  EXPECT_THROW(VariantToHex(self), EInterpreterError);
}
