// Object holders free what they hold, in order, once; the integer list.
#include "Library/ObjectHolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace koru;

namespace {

// Records its own destruction in a shared log.
class Tracked : public TObject {
 public:
  // The log is kept by reference, so it must outlive the object; the tests declare it before the
  // holders.
  Tracked(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Tracked() override { log_.push_back(name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

}  // namespace

TEST(ObjectHolders, HolderFreesInTheOrderAdded) {
  std::vector<std::string> log;
  {
    // The inner block ends the holder's life before the log is compared.
    TObjHolder h;
    EXPECT_FALSE(h.HasList());
    Tracked* b = nullptr;
    h.Add(new Tracked(log, "A"));
    // Hold puts the new object into the caller's variable and also returns it, so both pointers
    // must agree.
    Tracked* got = h.Hold(b, new Tracked(log, "B"));
    EXPECT_EQ(got, b);
    h.Add(new Tracked(log, "C"));
    // The type is written out because nullptr gives the template nothing to deduce from. The nil
    // entry still counts, which makes 4 with A, B and C.
    h.Add<TObject>(nullptr);  // a nil entry is ignored when freeing
    EXPECT_EQ(h.HeldCount(), 4);
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ObjectHolders, FreeObj) {
  std::vector<std::string> log;
  {
    // Before anything was held FreeObj does nothing at all: the object lives on.
    TBaseObject empty;
    // This object lives on the stack and must not be deleted through the holder; its one log entry
    // comes from the end of the block.
    Tracked outsider(log, "outsider");
    empty.FreeObj(&outsider);
    EXPECT_FALSE(empty.HasList());
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, std::vector<std::string>{"outsider"});
  log.clear();
  {
    TBaseObject h;
    auto* a = h.Add(new Tracked(log, "A"));
    h.Add(new Tracked(log, "B"));
    // FreeObj also takes the entry out of the list, so the count falls from 2 to 1 and the
    // destructor does not meet A again.
    h.FreeObj(a);  // freed at once and not again at the end
    EXPECT_EQ(log, std::vector<std::string>{"A"});
    EXPECT_EQ(h.HeldCount(), 1);
    // Not held, but something was: it is still freed.
    h.FreeObj(new Tracked(log, "stranger"));
    EXPECT_EQ(log, (std::vector<std::string>{"A", "stranger"}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"A", "stranger", "B"}));
}

TEST(ObjectHolders, FactoriesMakeHeldEmptyObjects) {
  std::vector<std::string> log;
  {
    // Declared before the holder, so it is destroyed after it and its name comes last in the log.
    Tracked kept(log, "kept");  // lives on after the holder
    TObjHolder h;
    EXPECT_EQ(h.List()->Count(), 0);
    EXPECT_EQ(h.StringList()->Count(), 0);
    EXPECT_EQ(h.HashedStringList()->Count(), 0);
    EXPECT_EQ(h.MemoryStream()->Size(), 0);
    EXPECT_EQ(h.LongIntDictionary()->Count(), 0);
    EXPECT_EQ(h.DoubleDictionary()->Count(), 0);
    TObjectList* owning = h.ObjectList();
    EXPECT_TRUE(owning->OwnsObjects);
    owning->Add(new Tracked(log, "in list"));
    TObjectDictionary* owner = h.ObjectDictionary(true);
    owner->Add("k", new Tracked(log, "in owning dictionary"));
    // With false the dictionary does not own its values. If it freed kept, the name would be
    // logged before the block's end and a stack object deleted.
    TObjectDictionary* user = h.ObjectDictionary(false);
    user->Add("k", &kept);
    // Six plain containers, the object list and the two dictionaries make 9.
    EXPECT_EQ(h.HeldCount(), 9);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"in list", "in owning dictionary", "kept"}));
}

TEST(ObjectHolders, StringListFromText) {
  // An empty delimiter splits at line breaks instead. Two delimiters in a row give an empty entry:
  // "a::b::::c" becomes a, b, "" and c. One at the very end adds none, so "a;" is just a.
  struct Case { std::string text, delimiter; std::vector<std::string> lines; } cases[] = {
      {"a;b;c", ";", {"a", "b", "c"}},
      {"a;b;c", "", {"a;b;c"}},
      {"a\r\nb", "", {"a", "b"}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"aXbxc", "x", {"aXb", "c"}},  // the delimiter is matched exactly
      {"", ";", {}},
      {"a;", ";", {"a"}},
  };
  TObjHolder h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.delimiter);
    // Each list belongs to h and stays alive until the test ends, so nothing is deleted here.
    TStringList* l = h.StringListFromText(c.text, c.delimiter);
    std::vector<std::string> got;
    for (int i = 0; i < l->Count(); ++i) got.push_back(l->Get(i));
    EXPECT_EQ(got, c.lines);
  }
}

TEST(ObjectHolders, SmartHolderCopiesShareTheirObjects) {
  std::vector<std::string> log;
  {
    TSmartHolder outer;
    {
      TSmartHolder first;
      EXPECT_EQ(first.Holder, nullptr);  // nothing made before first use
      first.Add(new Tracked(log, "A"));
      first.StringList()->Add("x");
      first.ObjectDictionary(true)->Add("d", new Tracked(log, "D"));
      // After the copy both share one holder. The end of first therefore frees nothing; A and D go
      // with outer, the last one to refer to them.
      outer = first;
    }
    EXPECT_TRUE(log.empty());  // the copy keeps them
  }
  EXPECT_EQ(log, (std::vector<std::string>{"A", "D"}));
}

TEST(ObjectHolders, SmartHolderFreesOnException) {
  std::vector<std::string> log;
  try {
    TSmartHolder h;
    // Unwinding destroys h before the handler runs, so A is already logged when the test looks.
    h.Add(new Tracked(log, "A"));
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(log, std::vector<std::string>{"A"});
  auto shared = NewSmartObjectHolder();
  Tracked* t = nullptr;
  shared->Hold(t, new Tracked(log, "B"));
  // B is freed here while shared still lives, so the check does not depend on the end of the
  // scope.
  shared->FreeObj(t);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
}

TEST(ObjectHolders, IntValArray) {
  TIntValArray a;
  EXPECT_EQ(a.ToText(',', true), "[]");
  EXPECT_EQ(a.ToText(',', false), "");
  // With true a value already present is skipped, so two calls leave one 5; with false the third
  // call adds a second one.
  a.Add(5, true);
  a.Add(5, true);
  EXPECT_EQ(a.Count(), 1);
  a.Add(5, false);
  EXPECT_EQ(a.Count(), 2);
  TIntValArray b;
  for (int v : {1, 22, 3}) b.Add(v);
  EXPECT_EQ(b.ToText(',', true), "[1,22,3]");
  EXPECT_EQ(b.ToText(';', false), "1;22;3");
  EXPECT_TRUE(b.Contains(22));
  // Whole numbers are compared, so 22 does not count as containing 2.
  EXPECT_FALSE(b.Contains(2));
  EXPECT_EQ(b.GetItem(1), 22);
  b.Add(-7);
  EXPECT_EQ(b.ToText(',', false), "1,22,3,-7");
  TIntValArrayWrapper w;
  w.Values.Add(9);
  EXPECT_EQ(w.Values.Count(), 1);
}
