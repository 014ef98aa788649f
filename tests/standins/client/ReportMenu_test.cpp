// The report menus against the plain menu tree: the journals root, the menu
// rows of the records (ReportRecords.h) with their conditions in reverse
// visual order, separators, hook and registration calls, the settings items,
// the hidden dispenser shortcuts (and a server that fails or answers badly),
// the card-only variant and the office root, and where clicks go.
#include "ReportsSRC/Reports/client/ReportMenu.h"

#include <vector>

#include "ClientTestKit.h"
#include "Library/ConfUtils.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

// Builds the report menus on a plain in-memory menu tree and compares the result with the record
// table. Host functions are replaced by recorders that write to globals, while clicks reach the
// fixture through an observer. Host values, the dispenser list and the flags are read during the
// build, so a test sets them beforehand. A test that builds several times runs the tear-down and
// set-up by hand and also assigns an empty menu, because the set-up leaves the tree alone.
struct THookCall {
  std::string Caption;
  int A, B;
};
std::vector<THookCall> g_hooks;
std::vector<std::pair<int, std::string>> g_registered;
bool g_value2Bonus = false;

// Keeps the caption and not the item pointer, so the record stays readable after the menu tree has
// been replaced.
void RecordHook(TMenuItem* item, std::uint8_t a, std::uint8_t b) { g_hooks.push_back({item->Caption(), a, b}); }
void Register(Variant&, std::int32_t code, TRegisteredProc, const Variant& caption) {
  g_registered.emplace_back(code, caption.AsString());
}
// Answers False, not an empty value, for codes other than 2.
void GetValue2(Variant& result, std::int32_t code) { result = Variant(code == 2 && g_value2Bonus); }

// One row of the journals menu as the records give it (ReportRecords.h):
// caption, hint, help context, shortcut, handler, condition.
struct TRow {
  std::string Caption, Hint;
  int Help;
  TShortCut Key;
  std::string Handler;
  TMenuCond Cond;
};

std::vector<TRow> Table() {
  std::vector<TRow> rows;
  for (const TReportMenuRow& r : ReportMenuRows()) {
    if (r.Kind != TMenuRowKind::Item) {
      // A separator has no condition here, so Expected keeps it in every mode.
      rows.push_back({"-", "", 0, scNone, "", TMenuCond::Always});
      continue;
    }
    rows.push_back({r.Caption, r.Hint, r.HelpContext, r.ShortCut, HandlerName(r.Handler), r.Cond});
  }
  return rows;
}

class MenuTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    g_hooks.clear();
    g_registered.clear();
    g_value2Bonus = false;
    // The observer and the source below capture this fixture. The tear-down must take both away
    // before it is destroyed; the base class does it for the source.
    Report().SetClickObserver([this](const TReportClick& c) { clicks.push_back(c); });
    SetMovraConfigSource([this]() -> Variant {
      // Checked when the source is asked, not when it is installed, so a test may still switch the
      // failure on before Build.
      if (movraFails) throw Exception("сервер станции недоступен"_cp);
      return movra;
    });
  }
  void TearDown() override {
    Report().SetClickObserver(nullptr);
    ClientTest::TearDown();
  }
  // A host menu with these top-level captions, then InitReportMenu.
  void Build(const std::vector<std::string>& tops, const std::string& values, bool withValue2 = true) {
    // Adds to what the menu already holds, which lets a test prepare its own entries first.
    for (const auto& t : tops) menu.Add(t);
    // Comes before the getter is handed over below, so that the build finds the values in place.
    Host(values);
    api = THostApi();
    api.HostMenu = &menu;
    api.CreateMenuItem = &TMenuNode::Factory;
    api.GetValue = THostStandIn::GetValueProc();
    api.GetValue2 = withValue2 ? &GetValue2 : nullptr;
    api.Register = &Register;
    api.MenuHook = &RecordHook;
    InitReportMenuImpl(api);
  }
  TMenuNode* Journals() { return menu.Find("&Журналы/Отчеты"_cp); }
  static Variant Dispensers(int n) {
    std::vector<Variant> list;
    for (int i = 1; i <= n; ++i) list.push_back(VarArrayOf({Variant(std::to_string(i)), Variant(i)}));
    // The list sits in the fourth element. For n = 2 it is [["1", 1], ["2", 2]] behind three empty
    // values.
    return VarArrayOf({Variant(), Variant(), Variant(), VarArrayOf(list)});
  }
  // The expected captions of the journals root from the top, for a mode.
  static std::vector<std::string> Expected(bool office, bool oil, bool keeper) {
    std::vector<std::string> out;
    for (const TRow& row : Table()) {
      const bool on = row.Cond == TMenuCond::Always || (row.Cond == TMenuCond::Office && office) ||
                      (row.Cond == TMenuCond::KeeperMove && (office || keeper)) ||
                      (row.Cond == TMenuCond::OilDepot && oil) || (row.Cond == TMenuCond::NotOilDepot && !oil);
      // Inserting at the front turns the table around: rows A, B, C are expected as C, B, A from
      // the top.
      if (on) out.insert(out.begin(), row.Caption);
    }
    return out;
  }
  std::vector<std::string> Captions(const TMenuNode& n) const {
    std::vector<std::string> out;
    for (int i = 0; i < n.Count(); ++i) out.push_back(n.Item(i)->Caption());
    return out;
  }
  int HookCount(const std::string& caption) const {
    int n = 0;
    for (const auto& h : g_hooks) n += h.Caption == caption;
    return n;
  }

  TMenuNode menu;
  THostApi api;
  Variant movra = Dispensers(3);
  bool movraFails = false;
  std::vector<TReportClick> clicks;
};

}  // namespace

TEST_F(MenuTest, JournalsRootIsFoundRenamedOrCreatedAtItsPlace) {
  // A new root leaves two of the host's entries to its right: with 2 entries it lands at 0, with 5
  // at 3. An existing journals entry is renamed where it stands, and of two the later one is
  // taken.
  struct Case {
    std::vector<std::string> tops;
    int rootAt;
  } cases[] = {
      {{"&Файл"_cp, "&Правка"_cp}, 0},
      {{"&Файл"_cp, "&Вид"_cp, "&Окно"_cp, "&Сервис"_cp, "&Помощь"_cp}, 3},
      {{"&Журналы"_cp, "&Файл"_cp, "&Журналы"_cp}, 2},  // the later of two
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    menu = TMenuNode();
    Build(c.tops, "46=i:0\n");
    ASSERT_EQ(menu.Item(c.rootAt)->Caption(), "&Журналы/Отчеты"_cp) << c.tops.size();
    // Index 2 marks the renaming case, which adds no root: 3 + 0 + 1 = 4 entries, against 5 + 1 +
    // 1 = 7 when a root is created among five.
    EXPECT_EQ(menu.Count(), static_cast<int>(c.tops.size()) + (c.rootAt == 2 ? 0 : 1) + 1);  // + hidden item
  }
}

TEST_F(MenuTest, RowsFollowTheTableInReverseOrderWithTheirConditions) {
  struct Case {
    const char* values;
    bool office, oil, keeper;
  } cases[] = {
      {"46=i:0\n", false, false, false},
      {"46=i:3\n", true, false, false},
      {"46=i:1\n80=b:1\n89=b:1\n", false, true, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    menu = TMenuNode();
    Build({"&Журналы"_cp}, c.values);
    const std::vector<std::string> want = Expected(c.office, c.oil, c.keeper);
    std::vector<std::string> got = Captions(*Journals());
    EXPECT_EQ(got, want) << c.values;
  }
}

TEST_F(MenuTest, EveryRowCarriesHintHelpShortcutAndHandler) {
  Build({"&Журналы"_cp}, "46=i:3\n80=b:1\n");  // office and oil depot: all rows but the non-oil one
  TMenuNode* root = Journals();
  std::vector<TRow> rows;
  for (const TRow& r : Table())
    if (r.Cond != TMenuCond::NotOilDepot) rows.insert(rows.begin(), r);
  // Must stop the test on a mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(root->Count(), static_cast<int>(rows.size()));
  for (int i = 0; i < root->Count(); ++i) {
    const TMenuNode* item = root->Item(i);
    const TRow& r = rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(item->Caption(), r.Caption);
    if (r.Caption == "-") {
      EXPECT_FALSE(item->HasOnClick());
      continue;
    }
    // Every row has a handler of its own name.
    EXPECT_NE(r.Handler.find("Click"), std::string::npos) << Cp1251ToUtf8(r.Caption);
    EXPECT_EQ(item->Hint(), r.Hint) << Cp1251ToUtf8(r.Caption);
    EXPECT_EQ(item->HelpContext(), r.Help) << Cp1251ToUtf8(r.Caption);
    EXPECT_EQ(item->ShortCutCode(), r.Key) << Cp1251ToUtf8(r.Caption);
    // Emptied for each item, so the one click expected below belongs to this item.
    clicks.clear();
    item->Click();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(HandlerName(clicks[0].Handler), r.Handler);
  }
}

TEST_F(MenuTest, SeparatorIsNotDoubledUnderAnExistingOne) {
  // The host's own separator is there before the build; it accounts for the difference between 4
  // here and 3 in the second half.
  menu.Add("&Журналы"_cp)->Add("-");
  Build({}, "46=i:0\n");
  // The host's "-" stays below the report items; rows 11 and 26 add one
  // separator each (their second, conditional one sees the first), row 5 one.
  int separators = 0;
  for (const auto& c : Captions(*Journals())) separators += c == "-";
  EXPECT_EQ(separators, 4);
  TearDown();
  SetUp();
  menu = TMenuNode();
  TMenuNode* j = menu.Add("&Журналы"_cp);
  Build({}, "46=i:0\n");
  separators = 0;
  for (const auto& c : Captions(*j)) separators += c == "-";
  EXPECT_EQ(separators, 3);
}

TEST_F(MenuTest, HooksRegistrationAndLateHooksFollowTheHostValues) {
  // Set before Build, because the hook arguments are worked out while the items are made.
  g_value2Bonus = true;
  Build({"&Журналы"_cp, "&Настройка"_cp}, "46=i:0\n47=b:0\n54=b:1\n");
  ASSERT_EQ(g_registered.size(), 1u);
  EXPECT_EQ(g_registered[0], (std::pair<int, std::string>{104, "Отчеты по ГСМ"_cp}));
  // Lists the hook calls for a caption in call order. One pair therefore also proves that the item
  // was hooked just once, and an empty list that it was not hooked at all.
  auto find = [](const std::string& caption) {
    std::vector<std::pair<int, int>> out;
    for (const auto& h : g_hooks)
      if (h.Caption == caption) out.emplace_back(h.A, h.B);
    return out;
  };
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(find("История входов пользователей"_cp), (P{{2, 2}}));
  EXPECT_EQ(find("Отчет по незаправленным талонам"_cp), (P{{0, 0}}));
  EXPECT_EQ(find("Текущий сменный отчет"_cp), (P{{0, 30}}));
  EXPECT_EQ(find("Перекачка топлива"_cp), (P{{0, 30}}));
  EXPECT_EQ(find("Сменный отчет"_cp), P{});
  EXPECT_EQ(find("Отчеты по бонусам и скидкам"_cp), (P{{30, 30}}));          // GetValue2(2) true
  EXPECT_EQ(find("Непроизведенные возвраты на терминал"_cp), (P{{30, 30}}));  // 47 OR 54
  // statement items: the default pay-type state reports a kind-4 pay type
  EXPECT_EQ(find("Отпуск по водителю за период"_cp), (P{{30, 30}}));
  EXPECT_EQ(find("Отчеты"_cp), (P{{2, 2}}));
  // late hooks come after every item was made
  EXPECT_EQ(g_hooks.back().Caption, "Сменный отчет по ведомостям"_cp);

  TearDown();
  SetUp();
  menu = TMenuNode();
  Build({"&Журналы"_cp}, "46=i:0\n", false);  // no GetValue2: counts False, no settings items
  // The set-up cleared the records, so find sees the second build alone.
  EXPECT_EQ(find("Отчеты по бонусам и скидкам"_cp), (P{{0, 0}}));
  EXPECT_EQ(find("Непроизведенные возвраты на терминал"_cp), (P{{0, 0}}));
  EXPECT_EQ(menu.Find("История продаж"_cp), nullptr);
}

TEST_F(MenuTest, SettingsItemsGoUnderEverySettingsMenu) {
  Build({"&Журналы"_cp, "&Настройка"_cp, "&Окно"_cp, "&Настройка"_cp}, "46=i:0\n");
  int roots = 0;
  // Walks the top level by index, because Find returns a single node and the caption occurs twice.
  for (int i = 0; i < menu.Count(); ++i) {
    if (menu.Item(i)->Caption() != "&Настройка"_cp) continue;
    ++roots;
    ASSERT_EQ(menu.Item(i)->Count(), 2);
    EXPECT_EQ(menu.Item(i)->Item(0)->Caption(), "Настройка прав пользователей для работы с ТТН"_cp);
    EXPECT_EQ(menu.Item(i)->Item(1)->Caption(), "Отчеты"_cp);
    EXPECT_EQ(menu.Item(i)->Item(1)->Hint(), "Настройка отчетов"_cp);
    EXPECT_EQ(menu.Item(i)->Item(1)->HelpContext(), 69);
  }
  EXPECT_EQ(roots, 2);
}

TEST_F(MenuTest, HiddenDispenserItemsGetAltDigitsKeypadDigitsAndLetters) {
  // One more than there are keys, to reach the dispenser that goes without a shortcut.
  movra = Dispensers(25);
  Build({"&Журналы"_cp}, "46=i:2\n");
  TMenuNode* hidden = menu.Item(menu.Count() - 1);
  ASSERT_EQ(hidden->Caption(), "История продаж"_cp);
  EXPECT_EQ(hidden->Name(), "SecretItem00");
  EXPECT_FALSE(hidden->Visible());
  // 10 dispensers with a digit get two items, 14 a letter, the 25th none
  ASSERT_EQ(hidden->Count(), 20 + 14 + 1);
  EXPECT_EQ(hidden->Item(0)->Caption(), "ТРК #1"_cp);
  EXPECT_EQ(hidden->Item(0)->Name(), "SecretItem0");
  EXPECT_EQ(hidden->Item(0)->ShortCutCode(), ShortCut('1', scAlt));
  EXPECT_FALSE(hidden->Item(0)->Visible());
  EXPECT_EQ(hidden->Item(1)->Caption(), "ТРК №1"_cp);
  EXPECT_EQ(hidden->Item(1)->Name(), "SecretItem_0");
  EXPECT_EQ(hidden->Item(1)->ShortCutCode(), ShortCut(vkNumpad0 + 1, scAlt));
  EXPECT_EQ(hidden->Item(18)->Caption(), "ТРК #10"_cp);
  // The tenth dispenser takes key 0, which comes after 9 on the keyboard; its keypad twin is
  // vkNumpad0 with nothing added.
  EXPECT_EQ(hidden->Item(18)->ShortCutCode(), ShortCut('0', scAlt));
  EXPECT_EQ(hidden->Item(19)->ShortCutCode(), ShortCut(vkNumpad0, scAlt));
  EXPECT_EQ(hidden->Item(20)->Caption(), "ТРК #11"_cp);
  EXPECT_EQ(hidden->Item(20)->ShortCutCode(), ShortCut('Q', scAlt));
  EXPECT_EQ(hidden->Item(33)->ShortCutCode(), ShortCut('F', scAlt));
  EXPECT_EQ(hidden->Item(34)->Caption(), "ТРК #25"_cp);
  EXPECT_EQ(hidden->Item(34)->ShortCutCode(), scNone);
  hidden->Item(20)->Click();
  ASSERT_EQ(clicks.size(), 1u);
  // The hidden items share one handler, so the caption in the click is what tells the dispensers
  // apart.
  EXPECT_EQ(clicks[0].Handler, TReportHandler::HiddenTrkItem);
  EXPECT_EQ(clicks[0].Caption, "ТРК #11"_cp);
}

TEST_F(MenuTest, OilDepotPrefixAndNoHiddenItemsFromModeThree) {
  Build({"&Журналы"_cp}, "46=i:1\n80=b:1\n");
  TMenuNode* hidden = menu.Item(menu.Count() - 1);
  // Three dispensers by default, two items each.
  ASSERT_EQ(hidden->Count(), 6);
  EXPECT_EQ(hidden->Item(0)->Caption(), "АСН #1"_cp);
  EXPECT_EQ(hidden->Item(1)->Caption(), "АСН №1"_cp);
  TearDown();
  SetUp();
  menu = TMenuNode();
  Build({"&Журналы"_cp}, "46=i:4\n");
  EXPECT_EQ(menu.Find("История продаж"_cp), nullptr);
}

TEST_F(MenuTest, BadOrMissingDispenserListSkipsOnlyTheHiddenItems) {
  // Answers that break at different depths: no answer, no array, an array too short to have a
  // fourth element, an entry whose name is a number, and an entry that is plain text.
  struct Case {
    const char* name;
    Variant answer;
    bool fails;
  } cases[] = {
      {"server down", Variant(), true},
      {"not an array", Variant("ТРК"_cp), false},
      {"short array", VarArrayOf({Variant(1), Variant(2)}), false},
      {"entry without a text name", VarArrayOf({Variant(), Variant(), Variant(), VarArrayOf({VarArrayOf({Variant(7)})})}),
       false},
      {"entry not an array", VarArrayOf({Variant(), Variant(), Variant(), VarArrayOf({Variant("1")})}), false},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    menu = TMenuNode();
    movra = c.answer;
    movraFails = c.fails;
    Build({"&Журналы"_cp, "&Настройка"_cp}, "46=i:0\n");
    // The rest of the build must go on: the journals are complete, the settings items are there,
    // and the hidden parent exists without children.
    EXPECT_EQ(Captions(*Journals()), Expected(false, false, false)) << c.name;
    TMenuNode* hidden = menu.Find("История продаж"_cp);
    ASSERT_NE(hidden, nullptr) << c.name;
    EXPECT_EQ(hidden->Count(), 0) << c.name;
    EXPECT_EQ(menu.Find("&Настройка"_cp)->Count(), 2) << c.name;
    EXPECT_NE(Log().find("Скрытые пункты истории продаж не созданы"_cp), std::string::npos) << c.name;
  }
  // An empty answer is no failure: no items, nothing logged.
  TearDown();
  SetUp();
  menu = TMenuNode();
  movra = Variant();
  Build({"&Журналы"_cp}, "46=i:0\n");
  EXPECT_EQ(menu.Find("История продаж"_cp)->Count(), 0);
}

TEST_F(MenuTest, CardOnlyVariantHasOneItem) {
  // Value 116 cuts the build down to a single journals item; the settings menu stays empty
  // although the host has one.
  Build({"&Журналы"_cp, "&Настройка"_cp}, "46=i:0\n116=b:1\n");
  ASSERT_EQ(Journals()->Count(), 1);
  EXPECT_EQ(Journals()->Item(0)->Caption(), "Отпуск по картам Тамриса за период"_cp);
  EXPECT_EQ(Journals()->Item(0)->HelpContext(), 71);
  EXPECT_EQ(menu.Find("&Настройка"_cp)->Count(), 0);
  EXPECT_EQ(menu.Find("История продаж"_cp), nullptr);
  // a text in 116 keeps the flag as it was
  menu = TMenuNode();
  menu.Add("&Журналы"_cp);
  host->SetValue(116, -1, ParseHostValue("s:да"_cp));
  // Builds the root directly on a new menu. The text in 116 can't be read as a flag, so the
  // earlier "on" still holds and one item results.
  BuildReportMenuRoot(&menu);
  EXPECT_EQ(Journals()->Count(), 1);
}

TEST_F(MenuTest, OfficeRootStandsBeforeTheLastSettingsMenu) {
  Build({"&Журналы"_cp, "&Настройка"_cp, "&Окно"_cp, "&Настройка"_cp, "&Помощь"_cp}, "46=i:3\n");
  // Of two settings menus the last one counts: it stood at index 3 and moves to 4, with the office
  // root in its old place.
  ASSERT_EQ(menu.Item(3)->Caption(), "Отчеты по офису"_cp);
  EXPECT_EQ(menu.Item(4)->Caption(), "&Настройка"_cp);
  ASSERT_EQ(menu.Item(3)->Count(), 1);
  EXPECT_EQ(menu.Item(3)->Item(0)->Caption(), "История входов пользователей"_cp);
  menu.Item(3)->Item(0)->Click();
  EXPECT_EQ(clicks.back().Handler, TReportHandler::OfficeLoginHistory);
  EXPECT_EQ(HookCount("Отчеты по офису"_cp), 1);
  // no settings menu: the office root comes last
  TearDown();
  SetUp();
  menu = TMenuNode();
  Build({"&Журналы"_cp}, "46=i:3\n");
  // Being last also shows that mode 3 puts no hidden sales item behind it.
  EXPECT_EQ(menu.Item(menu.Count() - 1)->Caption(), "Отчеты по офису"_cp);
}

TEST_F(MenuTest, WithoutHostGetterEveryValueIsUnset) {
  menu.Add("&Журналы"_cp);
  // A local api hides the fixture's. With the getter, hook and registration left unset, the build
  // has to do without them.
  THostApi api;
  api.HostMenu = &menu;
  api.CreateMenuItem = &TMenuNode::Factory;
  InitReportMenuImpl(api);
  // With every flag off, the rows left are the unconditional ones and those for sites that are no
  // oil depot.
  EXPECT_EQ(Captions(*Journals()), Expected(false, false, false));
  EXPECT_TRUE(g_hooks.empty());
}

TEST_F(MenuTest, DispenserKeysTable) {
  // Ten digits and 14 letters make 24 keys. Dispenser n takes character n - 1, so 10 gets "0" and
  // 11 gets "Q"; numbers outside 1 to 24 give 0.
  const std::string want = "1234567890QWERTYUIOPASDF";
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(DispenserKey(n), want[static_cast<std::size_t>(n - 1)]) << n;
  EXPECT_EQ(DispenserKey(25), 0);
  EXPECT_EQ(DispenserKey(0), 0);
}

TEST_F(MenuTest, PredChecksTemplateIsCopiedIntoTheSettingsFolder) {
  // Has to exist before Build, which does the copying.
  test::WriteFile(root / "PredChecks.txt", "[Checks]\r\nA=1\r\n");
  Build({"&Журналы"_cp}, "46=i:0\n");
  EXPECT_EQ(test::ReadFile(root / "INI/PredChecks.set"), "[Checks]\r\nA=1\r\n");
  // an existing settings file is kept
  test::WriteFile(root / "PredChecks.txt", "[Checks]\r\nA=2\r\n");
  // Runs the set-up again on the same menu, with a changed template: had the file been copied
  // over, A=2 would show up below.
  InitReportMenuImpl(api);
  EXPECT_EQ(test::ReadFile(root / "INI/PredChecks.set"), "[Checks]\r\nA=1\r\n");
}
