// String lists, object lists, memory streams and dictionaries.
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Dictionaries.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Copies the list through Count and operator[], so one comparison with a vector checks length,
// order and empty strings together.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
  return r;
}

class Counted : public TObject {
 public:
  // Holds the caller's counter by reference, so the counter has to outlive the object. The tests
  // therefore declare `freed` outside the inner blocks whose ends destroy the owners.
  explicit Counted(int& n) : n_(n) {}
  ~Counted() override { ++n_; }

 private:
  int& n_;
};

}  // namespace

TEST(StringList, TextSplitsAndJoinsLines) {
  // `joined` is what Text() gives back, and it need not equal `text`: breaks come out as CR LF and
  // the last item gets one too, so "a\nb" returns as "a\r\nb\r\n". LF followed by CR is not a pair
  // but two breaks, hence the empty item in the middle of "a\n\rb". Empty text gives no items,
  // while a lone break gives one empty item.
  struct Case { std::string text; std::vector<std::string> items; std::string joined; } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"a\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"a\rb", {"a", "b"}, "a\r\nb\r\n"},
      {"a\r\n\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"", {}, ""},
      {"\r\n", {""}, "\r\n"},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.items) << testing::PrintToString(c.text);
    EXPECT_EQ(l.Text(), c.joined);
  }
}

TEST(StringList, IndexOfIgnoresCyrillicCaseUnlessCaseSensitive) {
  TStringList l;
  l.Add("Отчет"_cp);
  l.Add("b");
  EXPECT_EQ(l.IndexOf("ОТЧЕТ"_cp), 0);
  EXPECT_EQ(l.IndexOf("B"), 1);
  EXPECT_EQ(l.IndexOf("c"), -1);
  // Changed on a list that already holds items, and it must affect the next lookup: the upper-case
  // query that found index 0 above now misses.
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ОТЧЕТ"_cp), -1);
  // With two items the valid indexes are 0 and 1, so an index equal to Count already throws, as
  // does a negative one.
  EXPECT_THROW(l.Get(2), EStringListError);
  EXPECT_THROW(l.Delete(-1), EStringListError);
}

TEST(StringList, SortedListsKeepOrderAndTheDuplicatesRule) {
  TStringList l;
  l.SetSorted(true);
  // After "c", "A" and "b" the list reads A, b, c. The last "a" is then dropped without an
  // exception, and the spelling that came first stays.
  for (const char* s : {"c", "A", "b", "a"}) l.Add(s);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"A", "b", "c"}));  // "a" equals "A": ignored
  int at = -1;
  EXPECT_TRUE(l.Find("B", at));
  EXPECT_EQ(at, 1);
  // A miss still sets `at`, to the place where the string would go: "bb" belongs after "b" at 1
  // and before "c", so 2.
  EXPECT_FALSE(l.Find("bb", at));
  EXPECT_EQ(at, 2);
  // A caller's index could break the sort order, so a sorted list refuses Insert; Add picks the
  // place itself.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  l.Duplicates = TDuplicates::dupError;
  EXPECT_THROW(l.Add("C"), EStringListError);
  // The rule is consulted at each Add, so it can change on a filled list: "C" now goes in beside
  // "c" and three items become four.
  l.Duplicates = TDuplicates::dupAccept;
  l.Add("C");
  EXPECT_EQ(l.Count(), 4);
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  // A line splits at its first "=", so "name=a=b" has the value "a=b". A line without "=" has no
  // name: IndexOfName does not find "plain", and Values gives an empty string for it.
  l.SetText("Key=1\r\nname=a=b\r\nplain\r\n");
  EXPECT_EQ(l.Values("KEY"), "1");
  EXPECT_EQ(l.Values("name"), "a=b");
  EXPECT_EQ(l.Values("plain"), "");
  EXPECT_EQ(l.Names(1), "name");
  EXPECT_EQ(l.ValueFromIndex(1), "a=b");
  EXPECT_EQ(l.IndexOfName("plain"), -1);
  // The name is matched without regard to case, but the whole line is rewritten with the caller's
  // spelling: "Key=1" turns into "key=2" at the same index.
  l.SetValue("key", "2");
  EXPECT_EQ(l[0], "key=2");
  l.SetValue("new", "x");
  EXPECT_EQ(l[3], "new=x");
  // Setting an empty value removes the line instead of leaving "name=", so the four lines drop to
  // three.
  l.SetValue("name", "");
  EXPECT_EQ(l.IndexOfName("name"), -1);
  EXPECT_EQ(l.Count(), 3);
}

TEST(StringList, DelimitedText) {
  // `back` shows when quotes are needed: an item with a blank gets them, and inner quotes are
  // doubled. A pair of quotes stands for a single empty item, which keeps that list distinct from
  // an empty one.
  struct Case { std::string text; std::vector<std::string> items; std::string back; } cases[] = {
      {"a,b,c", {"a", "b", "c"}, "a,b,c"},
      {"\"a b\",c", {"a b", "c"}, "\"a b\",c"},
      {"a b,c", {"a", "b", "c"}, "a,b,c"},  // blanks separate too
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"a,", {"a", ""}, "a,"},
      {"", {}, ""},
      {"\"\"", {""}, "\"\""},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
    EXPECT_EQ(l.CommaText(), c.back) << c.text;
  }
  // With StrictDelimiter set, a blank is ordinary text: "a b" stays one item and is written back
  // without quotes.
  TStringList strict;
  strict.Delimiter = ';';
  strict.StrictDelimiter = true;
  strict.SetDelimitedText("a b;c");
  EXPECT_EQ(Items(strict), (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(strict.DelimitedText(), "a b;c");
}

TEST(StringList, FilesKeepBytesAndLineBreaks) {
  test::TempDir dir;
  TStringList l;
  l.Add("Строка"_cp);
  l.Add("two");
  l.SaveToFile(dir / "l.txt");
  // Compares raw file bytes: the text is stored in the code page, with CR LF after the last line
  // as well.
  EXPECT_EQ(test::ReadFile(dir / "l.txt"), "Строка\r\ntwo\r\n"_cp);
  TStringList back;
  back.LoadFromFile(dir / "l.txt");
  EXPECT_EQ(Items(back), Items(l));
  EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EFOpenError);
}

TEST(StringList, OwnedObjectsAreFreed) {
  int freed = 0;
  {
    TStringList l;
    l.OwnsObjects = true;
    l.AddObject("a", new Counted(freed));
    l.AddObject("b", new Counted(freed));
    // Delete frees the object at once, giving 1; the other one goes with the list at the end of
    // the block, giving 2.
    l.Delete(0);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);
  {
    TObjectList owning;
    owning.Add(new Counted(freed));
    auto* keep = new Counted(freed);
    owning.Add(keep);
    // Extract takes the object out without freeing it, so the test must delete it. That makes 3,
    // and the list's destructor frees the one still inside for 4.
    owning.Extract(keep);
    delete keep;
    EXPECT_EQ(freed, 3);
  }
  EXPECT_EQ(freed, 4);
}

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  m.WriteString("hello");
  EXPECT_EQ(m.Size(), 5);
  m.Seek(1, soBeginning);
  // Zero-filled, so the three bytes read below are followed by the terminator that EXPECT_STREQ
  // needs.
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 3), 3);
  EXPECT_STREQ(buf, "ell");
  // Four of the five bytes are used up, so a request for 8 returns 1 and the next returns 0. Read
  // reports a short count, whereas ReadBuffer throws when it can't deliver in full.
  EXPECT_EQ(m.Read(buf, 8), 1);
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EStreamError);
  // Moves to offset 7, two past the end. The write then fills the gap with zero bytes and the size
  // becomes 8; the expected string is given its length because it contains zeros.
  m.Seek(2, soEnd);
  m.WriteString("!");
  EXPECT_EQ(m.DataString(), std::string("hello\0\0!", 8));
  // Shrinking pulls the position back from 8 to the new end.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(m.DataString(), "he");
}

TEST(Dictionaries, KeysValuesAndOwnership) {
  TLongIntDictionary d;
  d.Add("a", 1);
  // Add refuses a key that exists, while SetItem overwrites it or creates a new one, as with "B".
  EXPECT_THROW(d.Add("a", 2), EDictionaryError);
  d.SetItem("a", 3);
  d.SetItem("B", 4);
  EXPECT_EQ(d.GetItem("a"), 3);
  EXPECT_FALSE(d.HasKey("b"));  // keys are exact
  EXPECT_THROW(d.GetItem("zz"), EDictionaryError);
  std::int32_t v = 0;
  EXPECT_TRUE(d.LocateItem("B", v));
  EXPECT_EQ(v, 4);
  // Not byte order, in which "B" would come before "a".
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"a", "B"}));
  d.Delete("a");
  EXPECT_EQ(d.Count(), 1);
  int freed = 0;
  {
    // Passing true makes the dictionary own its values: replacing "x" frees the first object, and
    // the destructor frees the second.
    TObjectDictionary owner(true);
    owner.Add("x", new Counted(freed));
    owner.SetItem("x", new Counted(freed));  // the replaced one goes
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);
}
