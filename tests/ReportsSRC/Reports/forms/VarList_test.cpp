// The property list: values held or bound to the caller's variables, loading
// and saving by value type through the locked settings files, the value
// column's texts, Execute undoing every edit unless it ends with OK, and the
// waybill rights tree over "Cnf".
#include "ReportsSRC/Reports/forms/VarList.h"

#include <gtest/gtest.h>

#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "ReportsSRC/Reports/forms/RepPropSettings.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

class VarList : public ::testing::Test {
 protected:
  // SaveToIniFile puts Test.set into this folder, so it is made before each test body runs.
  void SetUp() override { test::MakeDirs(root / "INI"); }
  test::ScopedKoruRoot root;
};

TEST_F(VarList, ValuesLoadAndSaveByTheirTypeAndBoundVariablesFollow) {
  TVarList list;
  list.SetValue("Flag", Variant(true));
  list.SetValue("Count", Variant(static_cast<short>(7)));
  // Currency takes the amount in ten-thousandths, so 12345 is written to the file as 1.2345.
  list.SetValue("Money", Variant::Currency(12345));  // 1.2345
  list.SetValue("Name", Variant("Имя"_cp));
  list.SetValue("When", Variant(45000.5));           // a double: neither loaded nor saved
  std::int32_t bound = 0;
  // The last argument is the item's own section, which wins over the one passed to SaveToIniFile
  // and LoadFromIniFile. The initial value is stored in the bound variable at once.
  TVarItem* b = list.AddIntVar("Связанный"_cp, "Bound", Variant(5), &bound, nullptr, "Other");
  EXPECT_EQ(bound, 5);
  EXPECT_EQ(b->GetValue(), Variant(5));
  list.Add("Info", TVarItem::InfoLine("Справка"_cp));
  // The item is built apart from the list because ReadOnly has to be set before ownership moves
  // into the list.
  auto ro = std::make_unique<TVarItem>("RO", Variant(1), nullptr);
  ro->ReadOnly = true;
  list.Add("RO", std::move(ro));

  list.SaveToIniFile("Test", "Main");
  const std::string file = test::ReadFile(root / "INI/Test.set");
  for (const char* line : {"Flag=1", "Count=7", "Money=1.2345", "Bound=5"})
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  EXPECT_NE(file.find("Name="_cp + "Имя"_cp), std::string::npos);
  EXPECT_NE(file.find("[Other]"), std::string::npos);
  for (const char* absent : {"When", "Info", "RO="}) EXPECT_EQ(file.find(absent), std::string::npos) << absent;

  // The file is reached here by its short name and below by a full Windows path; both must lead to
  // the same file under the test root.
  TSafeIniFile ini(CnfFileName("Test"));
  ini.WriteString("Main", "Flag", "0");
  ini.WriteString("Main", "Count", "-3");
  ini.WriteString("Main", "Money", "2.5");
  ini.WriteString("Main", "Name", "Другое"_cp);
  // The key is present this time, so the unchanged 45000.5 below shows that loading skips the item
  // by its value type, not because the key is missing.
  ini.WriteString("Main", "When", "1");
  ini.WriteString("Other", "Bound", "9");
  ini.WriteString("Main", "RO", "4");
  list.LoadFromIniFile("C:\\KORU\\INI\\Test.set", "Main");
  EXPECT_EQ(list.GetValue("flag"), Variant(false));  // names ignore letter case
  EXPECT_EQ(list.GetValue("Count").AsInteger(), -3);
  // 2.5 in the file becomes 25000 ten-thousandths.
  EXPECT_EQ(list.GetValue("Money"), Variant::Currency(25000));
  EXPECT_EQ(list.GetValue("Name").AsString(), "Другое"_cp);
  EXPECT_EQ(list.GetValue("When"), Variant(45000.5));
  // Loading writes through the pointer, so the caller's variable changes without any further call.
  EXPECT_EQ(bound, 9);
  // An unknown name reads as null and does not throw.
  EXPECT_TRUE(list.GetValue("Missing").IsNull());
  // Loading reads read-only properties too; only saving skips them.
  EXPECT_EQ(list.GetValue("RO").AsInteger(), 4);
}

TEST_F(VarList, TheValueColumnAndWhatMayBeEdited) {
  TVarList list;
  // With two choices the valid indexes are 0 and 1. DisplayText clamps to them, 7 to the last and
  // -1 to the first, while the variable keeps its own value.
  std::int32_t choice = 7;
  TVarItem* c = list.AddIntVar("Группа"_cp, "G", Variant(7), &choice, nullptr, "");
  c->AddItems(VarArrayOf({Variant("Администратор"_cp), Variant("Кассир"_cp)}));
  EXPECT_EQ(c->DisplayText(), "Кассир"_cp);  // beyond the last choice: the last
  choice = -1;
  EXPECT_EQ(c->DisplayText(), "Администратор"_cp);
  list.SetValue("B", Variant(false));
  EXPECT_EQ(list.Find("B")->DisplayText(), "Нет"_cp);
  auto masked = std::make_unique<TVarItem>("Пароль"_cp, "P", Variant("secret"), nullptr);
  masked->EditKind = kEditMasked;
  // The mask has five characters for a six-letter value, so it does not follow the value's length.
  EXPECT_EQ(masked->DisplayText(), "*****");
  EXPECT_FALSE(TVarItem::InfoLine("x")->Editable());
  // An item with an empty caption starts out hidden, whether it is an info line or a property.
  EXPECT_FALSE(TVarItem::InfoLine("")->Visible);
  EXPECT_FALSE(TVarItem("", "Hidden", Variant(1), nullptr).Visible);
  // Plain doubles and dates share the class Other, the one that loading and saving pass over.
  EXPECT_EQ(ClassOf(Variant(45000.5)), TValueClass::Other);
  EXPECT_EQ(ClassOf(Variant::Date(1.0)), TValueClass::Other);
  // Setting an unknown name appends a visible top-level property.
  list.SetValue("New", Variant(1));
  ASSERT_NE(list.Find("NEW"), nullptr);
  EXPECT_TRUE(list.Find("NEW")->Visible);
  EXPECT_EQ(list.Find("NEW")->Parent, nullptr);
}

TEST_F(VarList, ExecuteUndoesEveryEditUnlessOk) {
  TVarList list;
  std::int32_t bound = 1;
  list.AddIntVar("A", "A", Variant(1), &bound, nullptr, "");
  list.SetValue("S", Variant("before"));
  auto edit = [&](int answer) {
    // The answer is captured by copy because the returned callback outlives this call's parameter;
    // a reference to it would dangle.
    return [&, answer](TVarList& l) {
      l.Find("A")->SetValue(Variant(4));
      l.SetValue("S", Variant("after"));
      return answer;
    };
  };
  EXPECT_EQ(list.Execute(edit(2)), 2);
  // The edit had already put 4 into the variable, so undoing has to write the old value back
  // through the pointer as well as restore the held one.
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(list.GetValue("S").AsString(), "before");
  // 1 is the OK answer and keeps both edits; 2 above is a cancel.
  EXPECT_EQ(list.Execute(edit(1)), 1);
  EXPECT_EQ(bound, 4);
  EXPECT_EQ(list.GetValue("S").AsString(), "after");
}

TEST_F(VarList, WaybillRightsGoToCnfRoleOnlyOnOk) {
  // The groups are separated by tabs and numbered from 0, so a right stored as 1 means the second
  // group.
  ConfWriteString("Cnf", "GroupName", "Items", "Администратор\tМенеджер\tКассир"_cp);
  // Only right 1 is stored beforehand. The others start at the default 3, which lies beyond the
  // three groups and so shows as the last one.
  ConfWriteString("Cnf", "Role", "1", "0");
  std::vector<std::string> shown;
  SelectRoleForTTN([&](TVarList& l) {
    EXPECT_EQ(l.Caption, "Настройка прав доступа по ТТН:"_cp);
    for (int i = 0; i < l.Count(); ++i) shown.push_back(l.Item(i).Caption + "=" + l.Item(i).DisplayText());
    l.Find("0")->SetValue(Variant(1));
    return 2;  // cancelled
  });
  // Three info lines come first, the third with a single space as its caption, then the six
  // rights. The texts were collected before the edit, so right 0 still shows its default.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Для выполнения перечисленных функций, пользователю необходимо="_cp,
                       "обладать правами не ниже выбранных:="_cp, " =",
                       "Добавление ТТН=Кассир"_cp, "Удаление ТТН=Администратор"_cp, "Изменение ТТН=Кассир"_cp,
                       "Проведение ТТН=Кассир"_cp, "Добавление/Изменение/Удаление груза в ТТН=Кассир"_cp,
                       "Корректировка параметров груза=Кассир"_cp}));
  EXPECT_FALSE(ConfValueExists("Cnf", "Role", "0"));
  SelectRoleForTTN([](TVarList& l) {
    l.Find("0")->SetValue(Variant(1));
    return 1;
  });
  std::vector<std::string> role;
  ConfReadSection("Cnf", "Role", true, &role);
  // OK writes all six rights, the untouched ones too, with the raw 3 and not the clamped index.
  // The key that already existed keeps its place, and the new ones follow it.
  EXPECT_EQ(role, (std::vector<std::string>{"1=0", "0=1", "2=3", "3=3", "4=3", "5=3"}));
  // Without a group list every function shows the one default group.
  ConfEraseValue("Cnf", "GroupName", "");
  SelectRoleForTTN([](TVarList& l) {
    // Counting starts at 3 to pass over the info lines. With one group, the stored 1 and 3 both
    // clamp to index 0.
    for (int i = 3; i < l.Count(); ++i) EXPECT_EQ(l.Item(i).DisplayText(), "Администратор"_cp) << i;
    return 2;
  });
}

}  // namespace
}  // namespace koru
