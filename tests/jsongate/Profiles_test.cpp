// Field profiles: the built-in structure, the stored default, the editor's
// loading (merge, older keys, errors) and the field list of one request.
#include "jsongate/Profiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "jsongate/Api.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {

// The texts under test are CP1251 and the JSON parser accepts only UTF-8, so they are converted
// first. The ordered type keeps the keys as written, which lets the dump() comparisons below check
// key order too.
ojson Parse(const std::string& cp) { return ojson::parse(Cp1251ToUtf8(cp)); }

// The names come out in the order the model holds the fields, not the order of the stored text.
// The profile index must exist and the profile must have a group for jtype, because the result of
// FindGroup is dereferenced directly.
std::vector<std::string> EnabledNames(TProfileEditorModel& m, int profile, int jtype) {
  std::vector<std::string> out;
  for (const auto& f : m.Profiles()[profile].FindGroup(jtype)->Fields)
    if (f.Enabled) out.push_back(f.Name);
  return out;
}

// The reverse of Parse: turns a UTF-8 literal into the CP1251 form the code under test takes as
// stored text.
std::string Stored(const std::string& utf8) { return Utf8ToCp1251(utf8); }

// The group of a JType in a profile (a null value when it has none).
const ojson& GroupOf(const ojson& profile, int jtype) {
  // ADD_FAILURE only records the failure and the function goes on, so something must still be
  // returned. Being static, this null value outlives the call. A group that is found is a
  // reference into the caller's profile, which must stay alive while it is used.
  static const ojson none;
  for (const auto& g : profile["FieldGroups"])
    if (g["JType"] == jtype) return g;
  ADD_FAILURE() << "no group for JType " << jtype;
  return none;
}

}  // namespace

// The built-in structure against the request-type table, row by row: a
// group only for a type of the table, in the table's order, each with named
// fields of its own (a type without a group gets every field).
TEST(Profiles, BuiltInStructureFollowsTheRequestTypeTable) {
  ojson doc = Parse(StructureText());
  const auto& p = doc["FieldProfiles"][0];
  EXPECT_EQ(p["ProfileName"], "По умолчанию"_utf8);
  const auto& types = RequestTypes();
  // The row index only moves forward over all the groups. With table types 1, 2 and groups 2, 1,
  // group 2 matches the second row, then the search for 1 starts past it, runs to the end and
  // fails the assertion. The step after a match makes a repeated JType fail the same way.
  std::size_t row = 0;
  for (const auto& g : p["FieldGroups"]) {
    const int jtype = g["JType"].get<int>();
    SCOPED_TRACE(jtype);
    while (row < types.size() && types[row].JType != jtype) ++row;
    ASSERT_LT(row, types.size()) << "a group of a type the table has not, or out of the table's order";
    ++row;
    EXPECT_FALSE(g["GroupName"].get<std::string>().empty());
    ASSERT_FALSE(g["Fields"].empty());
    // A new set for each group: a name may occur in several groups but not twice in one. The
    // insert reports false for a repeat.
    std::set<std::string> names;
    for (const auto& f : g["Fields"]) {
      EXPECT_TRUE(names.insert(f["Name"].get<std::string>()).second) << f["Name"] << " twice";
      EXPECT_FALSE(f["Type"].get<std::string>().empty()) << f["Name"];
      EXPECT_TRUE(f["Default"].is_boolean()) << f["Name"];
    }
  }
  // A few fields checked one by one.
  const auto& f = GroupOf(p, 102)["Fields"][8];
  // Index 8 is the ninth field, so this also pins its position: a field inserted before it in the
  // structure breaks these checks.
  EXPECT_EQ(f["Name"], "PrxResult.Volume");
  EXPECT_EQ(f["Type"], "дробное"_utf8);
  EXPECT_EQ(f["Default"], true);
  EXPECT_EQ(f["Description"], "Объем фактический"_utf8);
  EXPECT_EQ(GroupOf(p, 8)["Fields"][5]["Name"], "ИНН"_utf8);
}

TEST(Profiles, DefaultProfileListsOnlyMandatoryFields) {
  std::string text = GetDefaultProfileJson(StructureText());
  // The profiles are kept as the value of one key in a settings file, so the text must not contain
  // a line break.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ojson doc = Parse(text);
  const auto& groups = doc["FieldProfiles"][0]["FieldGroups"];
  // A group for each group of the structure, in its order.
  const ojson structure = Parse(StructureText())["FieldProfiles"][0]["FieldGroups"];
  // Fatal on purpose: the loop below indexes both arrays with the same i.
  ASSERT_EQ(groups.size(), structure.size());
  for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i]["JType"], structure[i]["JType"]);
  // Comparing the dumped text fixes the stored form exactly: JType before Fields, and Fields as
  // bare names instead of the structure's objects with Name, Type and Default.
  EXPECT_EQ(GroupOf(doc["FieldProfiles"][0], 1).dump(), R"({"JType":1,"Fields":["Name","Number"]})");
  EXPECT_EQ(GroupOf(doc["FieldProfiles"][0], 101).dump(), R"({"JType":101,"Fields":["MOVRAName","Date","Summa"]})");
  EXPECT_EQ(GroupOf(doc["FieldProfiles"][0], 102).dump(),
            R"({"JType":102,"Fields":["MOVRAName","BegTime","GSMName","PrxResult.Volume","OperationInfo.Direction"]})");
  EXPECT_EQ(GroupOf(doc["FieldProfiles"][0], 104).dump(),
            R"({"JType":104,"Fields":["MOVRAName","DepName","DocDate","Id","GoodsId","Count"]})");
  // The editor's model built from the structure writes the same stored form.
  TProfileEditorModel m;
  // An empty stored text means nothing was saved yet, so the model holds just the default profile
  // of the structure.
  m.LoadProfiles(StructureText(), "");
  EXPECT_EQ(m.BuildProfilesJson(), text);
  // Each name is followed by a line break, the last one included.
  EXPECT_EQ(GetProfileNames(text), "По умолчанию\r\n"_cp);
}

TEST(Profiles, LoadMergesStoredProfilesAndOlderKeys) {
  // Each profile brings its own case: a default that lists only an optional field, a list with an
  // unknown name, a repeat in other case and an unknown group, the older flat keys, and a profile
  // with no groups at all.
  const std::string stored = Stored(R"({"FieldProfiles":[
    {"ProfileName":"По умолчанию","FieldGroups":[{"JType":1,"Fields":["Code"]}]},
    {"ProfileName":"Бухгалтерия","FieldGroups":[
       {"JType":101,"Fields":["Kolvo","NoSuchField","kolvo"]},
       {"JType":55,"Fields":["Name"]}]},
    {"ProfileName":"Старый","TransactionFields":["Kolvo"],"UserFields":["Operator"]},
    {"ProfileName":"бухгалтерия"}]})"_utf8);
  TProfileEditorModel m;
  std::string warned;
  m.LoadProfiles(StructureText(), stored, [&](const std::string&, const std::string& t) { warned = t; });
  EXPECT_TRUE(warned.empty());
  ASSERT_EQ(m.Names().size(), 4u);
  EXPECT_EQ(m.Names()[3], "бухгалтерия"_cp);  // names differ by case: two profiles
  // The stored list has only Code, yet Name and Number are enabled too: loading adds the mandatory
  // fields to whatever was stored.
  EXPECT_EQ(EnabledNames(m, 0, 1), (std::vector<std::string>{"Name", "Number", "Code"}));
  // The order is the structure's, so Kolvo lands between Date and Summa. The unknown name is
  // dropped, and the second spelling "kolvo" adds nothing.
  EXPECT_EQ(EnabledNames(m, 1, 101), (std::vector<std::string>{"MOVRAName", "Date", "Kolvo", "Summa"}));
  // The older keys are mapped to groups: TransactionFields goes to type 101 here and UserFields to
  // type 4 on the next line, both with the mandatory fields added.
  EXPECT_EQ(EnabledNames(m, 2, 101), (std::vector<std::string>{"MOVRAName", "Date", "Kolvo", "Summa"}));
  EXPECT_EQ(EnabledNames(m, 2, 4), (std::vector<std::string>{"MOVRAName", "Num", "Operator"}));
  EXPECT_EQ(EnabledNames(m, 3, 1), (std::vector<std::string>{"Name", "Number"}));
  EXPECT_EQ(m.CountLabel(), "Профилей: 4"_cp);
  // Unknown names and the group 55 are gone from what is written back.
  ojson out = Parse(m.BuildProfilesJson());
  // The stored profile had two groups, one of them unknown; what is written has a group for each
  // one in the structure.
  EXPECT_EQ(out["FieldProfiles"][1]["FieldGroups"].size(),
            Parse(StructureText())["FieldProfiles"][0]["FieldGroups"].size());
  EXPECT_EQ(GroupOf(out["FieldProfiles"][1], 101)["Fields"].dump(), R"(["MOVRAName","Date","Kolvo","Summa"])");
  // The initial text is the merged form, not the stored string that was passed in. This has to be
  // compared before AddProfile changes the list.
  EXPECT_EQ(m.InitialText(), m.BuildProfilesJson());
  EXPECT_THROW(m.AddProfile("Старый"_cp), EProfileError);
  m.AddProfile("Новый"_cp);
  // The refused duplicate must leave the list at four profiles, so the new one gets index 4 and
  // becomes the selected one.
  EXPECT_EQ(m.Selected(), 4);
}

TEST(Profiles, LoadErrorsCarryTheEditorMessages) {
  const std::string suffix = "\r\nНевозможно открыть окно настроек.\r\nОбратитесь к разработчикам."_cp;
  struct Case {
    const char* what;
    std::string structure, stored, message;
  };
  // An empty message stands for a text that is not pinned in full; such a case is checked by its
  // prefix alone. The prefix tells which of the two inputs failed, the structure or the stored
  // text.
  const Case cases[] = {
      {"structure not JSON", "{", "", ""},
      {"structure not an object", "[1]", "", "Ошибка разбора JSON по умолчанию: Некорректный JSON"_cp + suffix},
      {"structure without default", Stored(R"({"FieldProfiles":[{"ProfileName":"X"}]})"), "",
       "Ошибка разбора JSON по умолчанию: Не найден профиль по умолчанию в структурном JSON"_cp + suffix},
      {"duplicate JType",
       Stored(R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[{"JType":4,"Fields":[]},{"JType":4,"Fields":[]}]}]})"_utf8),
       "", "Ошибка разбора JSON по умолчанию: Ошибка разбора JSON по умолчанию. Дублируется тип запроса: 4"_cp + suffix},
      {"stored first not default", StructureText(), Stored(R"({"FieldProfiles":[{"ProfileName":"A"}]})"),
       "Ошибка разбора рабочего JSON: Ошибка в рабочем JSON. Первым должен быть профиль по умолчанию."_cp + suffix},
      {"stored duplicate name", StructureText(),
       Stored(R"({"FieldProfiles":[{"ProfileName":"По умолчанию"},{"ProfileName":"A"},{"ProfileName":"A"}]})"_utf8),
       "Ошибка разбора рабочего JSON: Ошибка добавления нового профиля. Такой профиль уже есть в списке."_cp + suffix},
  };
  for (const auto& c : cases) {
    // A new model for each case, so that a load that failed halfway cannot affect the next one.
    TProfileEditorModel m;
    try {
      m.LoadProfiles(c.structure, c.stored);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EProfileError& e) {
      if (c.message.empty())
        EXPECT_EQ(e.Message().rfind("Ошибка разбора JSON по умолчанию: "_cp, 0), 0u) << c.what;
      else
        EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

// Text that cannot be parsed is only warned about, and the load succeeds. Stored text that is
// valid JSON but breaks a rule, such as a wrong first profile, throws instead, as the cases above
// show.
TEST(Profiles, StoredTextThatIsNotJsonWarnsAndKeepsTheDefault) {
  TProfileEditorModel m;
  std::string caption, text;
  m.LoadProfiles(StructureText(), "not json {", [&](const std::string& c, const std::string& t) {
    caption = c;
    text = t;
  });
  EXPECT_EQ(caption, "Ошибка разбора JSON"_cp);
  EXPECT_NE(text.find("Будет применен профиль по умолчанию"_cp), std::string::npos);
  EXPECT_EQ(m.Names().size(), 1u);
  EXPECT_EQ(m.BuildProfilesJson(), GetDefaultProfileJson(StructureText()));
}

TEST(Profiles, FieldSelectionOfOneRequest) {
  const std::string stored = Stored(R"({"FieldProfiles":[
    {"ProfileName":"По умолчанию","FieldGroups":[{"JType":101,"Fields":["MOVRAName","Date"]}]},
    {"ProfileName":"Склад","FieldGroups":[{"JType":104,"Fields":["GoodsId","Card.Number"]},{"JType":6,"Fields":[]}]}]})"_utf8);
  struct Case {
    const char* what;
    std::string text, profile;
    int jtype;
    bool all, fellBack;
    std::vector<std::string> in, out;
  };
  // Unlike the editor, the selection takes a stored list as it stands: Id is mandatory for type
  // 104 but is not in the list of "Склад", so it is left out. In the fallback cases, "склад" does
  // not match "Склад", so type 101 is answered from the default's MOVRAName and Date, and Kolvo is
  // refused.
  const Case cases[] = {
      {"empty profile name: every field", stored, "", 104, true, false, {}, {}},
      {"matching group, case ignored", stored, "Склад"_cp, 104, false, false, {"GOODSID", "GoodsID", "card.number"}, {"Id"}},
      {"no group for the type", stored, "Склад"_cp, 3, true, false, {}, {}},
      {"empty group", stored, "Склад"_cp, 6, true, false, {}, {}},
      {"profile names compared exactly", stored, "склад"_cp, 101, false, true, {"Date"}, {"Kolvo"}},
      {"unknown profile gets the default", stored, "Нет такого"_cp, 101, false, true, {"MOVRAName"}, {"Summa"}},
      {"empty text: built-in default", "", "X", 102, false, true, {"PrxResult.Volume"}, {"PrxResult.Massa"}},
      {"text without default profile", Stored(R"({"FieldProfiles":[]})"), "X", 1, false, true, {"Number"}, {"Code"}},
  };
  for (const auto& c : cases) {
    TProfileChoice ch = SelectProfileFields(c.text, c.profile, c.jtype);
    // A null Fields means no restriction, which is also the result for a group with an empty list;
    // it does not mean that no field is allowed.
    EXPECT_EQ(ch.Fields == nullptr, c.all) << c.what;
    EXPECT_EQ(ch.FellBackToDefault, c.fellBack) << c.what;
    if (!ch.Fields) continue;
    for (const auto& n : c.in) EXPECT_TRUE(ch.Fields->Contains(n)) << c.what << " " << n;
    for (const auto& n : c.out) EXPECT_FALSE(ch.Fields->Contains(n)) << c.what << " " << n;
  }
  try {
    (void)SelectProfileFields("{\"FieldProfiles\":", "X", 1);
    ADD_FAILURE() << "a profile text that is not JSON must fail";
  } catch (const EProfileError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // request fails on unreadable profiles, where the editor warns and goes on with the default.
    EXPECT_EQ(e.Message().rfind("Ошибка разбора рабочего JSON: "_cp, 0), 0u);
  }
}

// In developer mode (VELKMOVRA13 names an existing folder) a text that fails
// to load is kept in that folder and the message names the copy.
TEST(Profiles, FailedTextsAreKeptInDeveloperMode) {
  test::TempDir dev;
  const std::string badStructure = "{\"FieldProfiles\":";
  // This has to be valid JSON: it fails because its first profile is not the default. Unparsable
  // stored text would only cause a warning, and no exception would carry the message.
  const std::string badStored = Stored(R"({"FieldProfiles":[{"ProfileName":"A"}]})");
  struct Case {
    const char* what;
    std::string env;  // "-": unset
    std::string structure, stored;
    std::string file;  // the copy expected ('' : none)
  };
  const Case cases[] = {
      {"structure, developer mode", dev.path(), badStructure, "", "DefaultJson.json"},
      {"stored text, developer mode", dev.path(), StructureText(), badStored, "WorkJson.json"},
      {"variable unset", "-", badStructure, "", ""},
      {"folder missing", dev / "none", badStructure, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dev / "DefaultJson.json");
    std::filesystem::remove(dev / "WorkJson.json");
    // An older copy is put in place so that the stored text case proves the file is replaced, not
    // kept or appended to. It also means that only DefaultJson.json can show that nothing was
    // written.
    test::WriteFile(dev / "WorkJson.json", "older copy");
    if (c.env == "-")
      ::unsetenv("VELKMOVRA13");
    else
      ::setenv("VELKMOVRA13", c.env.c_str(), 1);
    std::string message;
    try {
      TProfileEditorModel m;
      m.LoadProfiles(c.structure, c.stored);
    } catch (const EProfileError& e) {
      message = e.Message();
    }
    ::unsetenv("VELKMOVRA13");
    const std::string note = "\r\n\r\nJson сохранен в файле: "_cp;
    if (c.file.empty()) {
      EXPECT_EQ(message.find(note), std::string::npos) << message;
      EXPECT_FALSE(std::filesystem::exists(dev / "DefaultJson.json"));
      continue;
    }
    const std::string copy = dev / c.file;
    // The copy must hold the very bytes that were passed in, still in CP1251 and not reformatted.
    EXPECT_EQ(test::ReadFile(copy), c.file == "WorkJson.json" ? badStored : badStructure);
    // The sizes are unsigned: with a shorter message the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(message.size(), note.size() + copy.size());
    EXPECT_EQ(message.substr(message.size() - note.size() - copy.size()), note + copy);
  }
}
