// 1-based string routines.
#include "platform/rtl/StrUtils.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"

using namespace koru;

// Runs the string routines over small tables and single calls, with the expected result written
// out beside each input. Positions count from 1 and 0 means not found, and an index or count out
// of range gives a defined result, not an error. The _cp literals hold one byte per Cyrillic
// letter, so positions count letters.
TEST(StrUtils, PositionsAreOneBased) {
  struct Case { std::string sub, s; int offset, want; } cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0}, {"b", "abcb", 0, 0},
      {"", "abc", 1, 0},   {"x", "", 1, 0},     {"cb", "abcb", 1, 3}, {"abcbx", "abcb", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.want) << c.sub << "@" << c.offset;
  EXPECT_EQ(Pos("c", "abc"), 3);
  EXPECT_EQ(AnsiPosText("ДА"_cp, "нет да"_cp), 5);
}

TEST(StrUtils, CopyDeleteInsert) {
  // An index below 1 is raised to 1 without shortening the count: (0, 2) still gives "ab". For (4,
  // kMaxInt) the plain sum would overflow an int, so the end cannot be found by adding the two.
  struct CopyCase { int index, count; std::string want; } copies[] = {
      {1, 2, "ab"}, {2, 100, "bcd"}, {0, 2, "ab"}, {-5, 1, "a"}, {5, 1, ""}, {2, 0, ""}, {2, -1, ""}, {4, kMaxInt, "d"},
  };
  for (const auto& c : copies) EXPECT_EQ(Copy("abcd", c.index, c.count), c.want) << c.index << "," << c.count;
  // Unlike Copy, Delete does not raise a low index: (0, 1) leaves "abcd" whole.
  struct DelCase { int index, count; std::string want; } dels[] = {
      {1, 1, "bcd"}, {2, 2, "ad"}, {3, 100, "ab"}, {0, 1, "abcd"}, {5, 1, "abcd"}, {2, 0, "abcd"},
  };
  for (const auto& c : dels) {
    std::string s = "abcd";
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.want) << c.index << "," << c.count;
  }
  struct InsCase { int index; std::string want; } ins[] = {{1, "XYab"}, {2, "aXYb"}, {3, "abXY"}, {99, "abXY"}, {-1, "XYab"}};
  for (const auto& c : ins) {
    std::string s = "ab";
    Insert("XY", s, c.index);
    EXPECT_EQ(s, c.want) << c.index;
  }
}

TEST(StrUtils, TrimCaseAndQuotes) {
  EXPECT_EQ(Trim(" \t\r\nab c \x01"), "ab c");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(UpperCase("abcЯя"_cp), "ABCЯя"_cp);  // ASCII only
  EXPECT_TRUE(SameText("Abc", "aBC"));
  // SameText folds ASCII letters alone, while StartsText below matches Cyrillic in either case.
  EXPECT_FALSE(SameText("Ябц"_cp, "ябц"_cp));
  EXPECT_LT(CompareText("a", "B"), 0);
  // By byte value 'B' (0x42) comes before 'a' (0x61); CompareText ignores case and orders them the
  // other way.
  EXPECT_LT(CompareStr("B", "a"), 0);
  EXPECT_TRUE(StartsText("ОТЧ"_cp, "отчет"_cp));
  EXPECT_TRUE(EndsText(".HTML", "a.html"));
  EXPECT_FALSE(StartsStr("A", "abc"));
  EXPECT_TRUE(ContainsText("abcd", "BC"));
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  // What follows the closing quote is dropped; with no closing quote, as in 'open, the rest of the
  // string is taken.
  EXPECT_EQ(AnsiDequotedStr("'it''s' tail", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', -1), "");
  EXPECT_EQ(DupeString("ab", 2), "abab");
  EXPECT_EQ(LeftStr("abc", 2), "ab");
  EXPECT_EQ(RightStr("abc", 2), "bc");
  EXPECT_EQ(RightStr("abc", 9), "abc");
}

TEST(StrUtils, StringReplace) {
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  // Without rfIgnoreCase the capital X is passed over, so the match is the x at position 4.
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfNone), "aXb-c");
  EXPECT_EQ(StringReplace("abc", "", "-", rfReplaceAll), "abc");
  EXPECT_EQ(StringReplace("Щит щит"_cp, "ЩИТ"_cp, "1", rfReplaceAll | rfIgnoreCase), "1 1");
}

TEST(StrUtils, FileNameParts) {
  // A dot in a folder's name starts no extension, and the folder of a file in the drive's root
  // keeps its backslash.
  struct Case { std::string name, path, dir, file, ext; } cases[] = {
      {"C:\\KORU\\INI\\cnf.set", "C:\\KORU\\INI\\", "C:\\KORU\\INI", "cnf.set", ".set"},
      {"C:\\a.b\\file", "C:\\a.b\\", "C:\\a.b", "file", ""},
      {"C:\\file.txt", "C:\\", "C:\\", "file.txt", ".txt"},
      {"/tmp/x/y.tar.gz", "/tmp/x/", "/tmp/x", "y.tar.gz", ".gz"},
      {"name", "", "", "name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path);
    EXPECT_EQ(ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(ExtractFileName(c.name), c.file);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\file", ".txt"), "C:\\a.b\\file.txt");
  EXPECT_EQ(ChangeFileExt("r.frm", ".html"), "r.html");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\KORU"), "C:\\KORU\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\KORU\\"), "C:\\KORU\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\KORU\\"), "C:\\KORU");
}
