// The host stand-in's settings file: typed values, arrays, sub-ids, reports,
// the shipped sample file, and clear errors for lines it cannot read.
#include "standins/host/HostValues.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "support/TestEnv.h"

using namespace koru;
using K = THostValue::Kind;

TEST(HostValues, TypedValuesParse) {
  // The i column also carries the expected boolean, as 0 or 1. Columns that do not belong to a
  // row's kind are fillers and are not compared.
  struct Case {
    std::string text;
    K kind;
    std::int32_t i;
    double d;
    std::string s;
  } cases[] = {
      {"s:C:\\KORU\\DB\\", K::String, 0, 0, "C:\\KORU\\DB\\"},
      {"C:\\KORU\\DB\\", K::String, 0, 0, "C:\\KORU\\DB\\"},
      {"s:", K::String, 0, 0, ""},
      {"i:-17", K::Integer, -17, 0, ""},
      {"f:2.5", K::Double, 0, 2.5, ""},
      {"b:1", K::Boolean, 1, 0, ""},
      {"b:false", K::Boolean, 0, 0, ""},
      {"t:45419.375", K::DateTime, 0, 45419.375, ""},
      {"t:2024-05-07 09:00:00", K::DateTime, 0, 45419.375, ""},
      {"e:", K::Empty, 0, 0, ""},
      {"n:", K::Null, 0, 0, ""},
      {"throw:нет связи"_cp, K::Throw, 0, 0, "нет связи"_cp},
  };
  for (const auto& c : cases) {
    THostValue v = ParseHostValue(c.text);
    EXPECT_EQ(v.kind, c.kind) << c.text;
    if (c.kind == K::Integer) { EXPECT_EQ(v.Int, c.i) << c.text; }
    if (c.kind == K::Boolean) { EXPECT_EQ(v.Bool, c.i != 0) << c.text; }
    // Both spellings of a time must give one number: 09:00 is 9/24 = 0.375 of a day, so the dated
    // text and 45419.375 are equal.
    if (c.kind == K::Double || c.kind == K::DateTime) { EXPECT_DOUBLE_EQ(v.Dbl, c.d) << c.text; }
    if (c.kind == K::String || c.kind == K::Throw) { EXPECT_EQ(v.Str, c.s) << c.text; }
  }
}

TEST(HostValues, ArraysNestAndEscape) {
  // Unescaped, the text is a:s:&Нал|s:|[i:104|b:1]|s:a\|b\\|[] and splits into five items. The bar
  // inside the brackets belongs to the nested array, and \| is a literal bar. In \\| the first
  // backslash escapes the second, so the bar after them separates again.
  THostValue v = ParseHostValue("a:s:&Нал|s:|[i:104|b:1]|s:a\\|b\\\\|[]"_cp);
  ASSERT_EQ(v.kind, K::Array);
  ASSERT_EQ(v.Items.size(), 5u);
  EXPECT_EQ(v.Items[0].Str, "&Нал"_cp);
  EXPECT_EQ(v.Items[1].Str, "");
  ASSERT_EQ(v.Items[2].Items.size(), 2u);
  EXPECT_EQ(v.Items[2].Items[0].Int, 104);
  EXPECT_TRUE(v.Items[2].Items[1].Bool);
  EXPECT_EQ(v.Items[3].Str, "a|b\\");
  EXPECT_EQ(v.Items[4].kind, K::Array);
  EXPECT_TRUE(v.Items[4].Items.empty());
  // Nothing after the prefix means no items, not one empty item. An empty string has to be written
  // as s:, like the second item above.
  EXPECT_TRUE(ParseHostValue("a:").Items.empty());
}

TEST(HostValues, BadValuesAreRefusedWithTheirText) {
  // Among these, 99999999999 does not fit 32 bits, 30 February is no day, and the arrays have a
  // bracket left open or closed without an opening. The last text ends in a backslash with nothing
  // to escape, which is refused inside an array although a plain string may end in one.
  const char* bad[] = {"i:12x", "i:99999999999", "f:abc", "b:2", "t:2024-02-30", "t:soon", "a:[i:1", "a:i:1]",
                       "a:s:x\\"};
  for (const char* text : bad) {
    try {
      ParseHostValue(text);
      // Records the failure and goes on, so one accepted text does not hide the ones after it.
      ADD_FAILURE() << text;
    } catch (const EHostValuesError& e) {
      // The message has to quote the whole text given, also when only one item of an array is bad.
      EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message();
    }
  }
}

TEST(HostValues, FileGivesIdsSubIdsAndReportsAndNamesBadLines) {
  THostValues hv = THostValues::FromText("[Values]\r\n18=s:any\r\n18.2=s:two\r\n; note\r\n\r\n[Reports]\r\n29=r29\r\n");
  // The entry with the sub-id wins over the plain one, although the plain one stands first in the
  // file.
  EXPECT_EQ(hv.Find(18, 2)->Str, "two");
  EXPECT_EQ(hv.Find(18, 1)->Str, "any");  // falls back to the id
  EXPECT_EQ(hv.Find(19, 0), nullptr);
  EXPECT_EQ(hv.Report(29), "r29");
  // A missing report is an empty string, whereas a missing value is a null pointer that must be
  // checked before use.
  EXPECT_EQ(hv.Report(30), "");

  struct Case {
    const char* text;
    const char* says;
  } cases[] = {{"[Values]\r\nx=i:1\r\n", "f.set:2"}, {"[Values]\r\n5\r\n", "f.set:2"},
               {"[Values]\r\n\r\n46=i:z\r\n", "f.set:3"}};
  for (const auto& c : cases) {
    try {
      // The second argument is the name the messages give the file. Blank lines count in the
      // number after it, so the bad line after a header and a blank one is f.set:3.
      THostValues::FromText(c.text, "f.set");
      ADD_FAILURE() << c.text;
    } catch (const EHostValuesError& e) {
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
    }
  }
  EXPECT_THROW(THostValues::Load("/nonexistent/host.set"), EHostValuesError);
}

TEST(HostValues, SampleFileAnswersEveryIdTheLibrariesAsk) {
  THostValues hv = THostValues::Load(test::SourceDir() + "/standins/host/HostValues.set");
  struct Case {
    int id, sub;
    K kind;
  } cases[] = {{5, 0, K::String},  {7, 0, K::String},
               {8, 0, K::Boolean},  {9, 0, K::Integer},  {13, 0, K::String},  {18, 1, K::String}, {43, 1, K::String},
               {44, 1, K::String},  {23, 0, K::Array},   {46, 0, K::Integer}, {56, 0, K::Integer}, {57, 0, K::Array},
               {77, 0, K::Array},   {80, 0, K::Boolean}, {87, 2, K::String},  {87, 3, K::String}, {87, 6, K::String},
               {88, 0, K::Integer}, {102, 0, K::Boolean}, {103, 0, K::Integer}, {116, 0, K::Boolean}};
  for (const auto& c : cases) {
    const THostValue* v = hv.Find(c.id, c.sub);
    // Stops the test here, since the next line reads through the pointer.
    ASSERT_NE(v, nullptr) << c.id << "." << c.sub;
    EXPECT_EQ(v->kind, c.kind) << c.id << "." << c.sub;
  }
  // The open shift is left to the station (the registry, the database):
  // a value here would be the host's answer over it.
  for (const int id : {0, 1, 2, 3, 4}) EXPECT_EQ(hv.Find(id, 0), nullptr) << id;
  EXPECT_EQ(hv.Find(5, 0)->Str.back(), '\\');
  // The two arrays must stay equally long: an entry added to one in the sample file needs its
  // counterpart in the other.
  EXPECT_EQ(hv.Find(23, 0)->Items.size(), hv.Find(57, 0)->Items.size());
  EXPECT_EQ(hv.Find(23, 0)->Items[0].Str, "&Наличные"_cp);
  // A fuel record's element 5 is the index of its unit, as the reports read
  // it (a unit text there failed the dispenser sales history).
  for (const THostValue& fuel : hv.Find(77, 0)->Items) {
    // The size is asserted first because the next line reads element 5, the last of six.
    ASSERT_EQ(fuel.Items.size(), 6u);
    EXPECT_EQ(fuel.Items[5].kind, K::Integer) << fuel.Items[0].Str;
  }
  for (int no : {29, 30}) EXPECT_FALSE(hv.Report(no).empty()) << no;
  // The station's host gives no report 95 or 255 between the shift report's sections.
  for (int no : {95, 255}) EXPECT_TRUE(hv.Report(no).empty()) << no;
}
