// The report client's entry and menus.
#include "ReportsSRC/Reports/client/ReportMenu.h"

#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ProgressViewer.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/client/ShiftParts.h"
#include "ReportsSRC/Reports/client/StationDbProfile.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// "<Handler>Click" for every kind a menu row declares, then the kinds of the
// items outside the journals menu.
const char* const kHandlerNames[] = {
#define KORU_HANDLER_NAME_Own(Handler) #Handler "Click",
#define KORU_HANDLER_NAME_Shared(Handler)
#define KORU_HANDLER_NAME(kind, Handler, ...) KORU_HANDLER_NAME_##kind(Handler)
#define KORU_HANDLER_NAME_SEPARATOR(kind)
    KORU_REPORT_MENU(KORU_HANDLER_NAME, KORU_HANDLER_NAME_SEPARATOR)
#undef KORU_HANDLER_NAME_SEPARATOR
#undef KORU_HANDLER_NAME
#undef KORU_HANDLER_NAME_Shared
#undef KORU_HANDLER_NAME_Own
    "ReportSettingsClick", "SelectRoleForTTN", "HiddenTrkItemClick", "OfficeLoginHistoryClick"};
// Both lists come from the Own rows of the same table followed by four hand-written kinds, and
// HandlerName indexes the array by enum value. The check catches a missing or extra name but not
// two swapped ones, so a kind added by hand in the header needs its name at the same position
// here.
static_assert(std::size(kHandlerNames) == static_cast<std::size_t>(TReportHandler::Count_));

// Keys of dispensers 11 to 24, one letter each; the bound in DispenserKey has to change with the
// length of this string.
constexpr const char* kKeyLetters = "QWERTYUIOPASDF";

// What InitReportMenu keeps. GetValue2 and the registration procedure are
// taken once; the rest on every call.
struct TMenuState {
  THostApi Api;
  TGetValue2Proc GetValue2 = nullptr;
  TRegisterProc Register = nullptr;
  TMenuItemHookProc Hook = nullptr;
  // Keeps its earlier value when the host's answer is a string or asking throws.
  bool CardOnly = false;
  TMenuItem* DiscountCardItem = nullptr;
  TMenuItem* TerminalReturnsItem = nullptr;
  TMenuItem* BonusItem = nullptr;
  // The item pointers here are not owned. An entry may be null when the host made no item;
  // CallMenuItemHook skips those.
  std::vector<TMenuItem*> StatementItems;
  TMovraConfigSource MovraSource;
};
TMenuState& State() {
  static TMenuState s;
  return s;
}

// An error from the getter passes through, so both callers ask inside a try block.
Variant HostValueOrEmpty(std::int32_t id) {
  if (!HostGetValue) return Variant();
  return AskHostValue(HostGetValue, id);
}

// No getter, an empty value, a failed call and a value that does not convert all count as False,
// so one bad host value cannot stop the menu build.
bool HostBool(std::int32_t id) {
  try {
    const Variant v = HostValueOrEmpty(id);
    return !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

bool GetValue2Bool(std::int32_t code) {
  if (!State().GetValue2) return false;
  try {
    Variant v;
    State().GetValue2(v, code);
    return !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

// Adapts UpdateVidOpl to the callback signature the registration takes; the pointer is ignored.
void UpdateVidOplAction(void*) { UpdateVidOpl(); }

// Gives nullptr when the host has no item factory, the parent is null or the factory returns null,
// so callers must test the result or pass it to something that does. A null handler makes an item
// without a click action, as separators and submenu roots need.
TMenuItem* CreateReportMenuItem(const std::string& caption, const std::string& hint, int helpContext,
                                TShortCut shortCut, const TReportHandler* handler, TMenuItem* parent, int index) {
  if (!State().Api.CreateMenuItem || !parent) return nullptr;
  TMenuItem* item = State().Api.CreateMenuItem(parent, index);
  if (!item) return nullptr;
  item->SetCaption(caption);
  item->SetHint(hint);
  item->SetHelpContext(helpContext);
  item->SetShortCut(shortCut);
  if (handler) {
    // Kind and caption are copied into the closure because the handler pointer often refers to a
    // caller's local variable. The handler itself is looked up at click time, so one joined after
    // the menu was built is still found.
    TReportClick click{*handler, caption};
    item->SetOnClick([click] { Report().Click(click); });
  }
  return item;
}

// The words of the menu table's columns (ReportRecords.h, KORU_REPORT_MENU).
struct TAsCaption {};
struct TNoHint {};
constexpr TAsCaption AsCaption;
constexpr TNoHint NoHint;
// The type of the table's hint column picks the overload: AsCaption repeats the caption, NoHint
// gives an empty hint, and a text is used as it stands.
std::string HintOf(const std::string& caption, TAsCaption) { return caption; }
std::string HintOf(const std::string&, TNoHint) { return std::string(); }
std::string HintOf(const std::string&, std::string hint) { return hint; }
// Takes the caption from the report record, so a menu item and its report share one title.
std::string RecordSubTitle(std::int32_t sub) { return GetReportRecord(rq::kSubRequest, sub).Title; }

TShiftRangeChooser ShiftsChooser(std::int32_t sub, std::string caption, const char* list) {
  // The leading true sets Used, which tells this row from a dialog row whose chooser is left at
  // its defaults.
  TShiftRangeChooser c{true, sub, std::move(caption), {}};
  rq::records::TShiftElement elements[3] = {};
  const int n = rq::records::ParseShiftElements(list, elements);  // parsed when the build checked the table
  // Only the parsed part is copied: a list naming two elements gives n = 2, and the blank third
  // slot stays out of the request.
  c.Elements.assign(elements, elements + n);
  return c;
}

TReportMenuRow MenuItem(TReportHandler handler, std::string caption, std::string hint, int help, TShortCut key,
                        TMenuCond cond, TMenuHook hook, TShiftRangeChooser chooser) {
  return {TMenuRowKind::Item, std::move(caption), std::move(hint), help, key, cond, handler, hook, std::move(chooser)};
}

// Expands the menu table into one initializer list. Each item is a lambda called on the spot, so
// that its caption expression is evaluated once and can serve both as caption and as hint.
std::vector<TReportMenuRow> MakeMenuRows() {
  const TReportMenuRow separator{TMenuRowKind::Separator, "-", "", 0, scNone, TMenuCond::Always,
                                 TReportHandler::Count_, TMenuHook::None, {}};
  TReportMenuRow twice = separator;
  twice.Kind = TMenuRowKind::SeparatorTwice;
#define KORU_MENU_CHOOSER_Dialog TShiftRangeChooser{}
#define KORU_MENU_CHOOSER_Shifts(SubName, caption, list) ShiftsChooser(rq::kSub##SubName, caption, list)
#define SubTitle(SubName) RecordSubTitle(rq::kSub##SubName)
#define KORU_MENU_ITEM(kind, Handler, caption, hint, help, key, cond, hook, chooser)                               \
  [&] {                                                                                                           \
    const std::string c = caption;                                                                                \
    return MenuItem(TReportHandler::Handler, c, HintOf(c, hint), help, key, TMenuCond::cond, TMenuHook::hook,    \
                    KORU_MENU_CHOOSER_##chooser);                                                                 \
  }(),
#define KORU_MENU_SEPARATOR_Once separator,
#define KORU_MENU_SEPARATOR_Twice twice,
#define KORU_MENU_SEPARATOR(kind) KORU_MENU_SEPARATOR_##kind
  return {KORU_REPORT_MENU(KORU_MENU_ITEM, KORU_MENU_SEPARATOR)};
#undef KORU_MENU_SEPARATOR
#undef KORU_MENU_SEPARATOR_Twice
#undef KORU_MENU_SEPARATOR_Once
#undef KORU_MENU_ITEM
#undef SubTitle
#undef KORU_MENU_CHOOSER_Shifts
#undef KORU_MENU_CHOOSER_Dialog
}

// Evaluated at every menu build and not stored with the rows, because the work mode and the host
// values may differ between builds.
bool RowApplies(TMenuCond c) {
  switch (c) {
    case TMenuCond::Always: return true;
    case TMenuCond::Office: return WorkMode == 3;
    // In mode 3 the row applies without asking the host for value 89.
    case TMenuCond::KeeperMove: return WorkMode == 3 || HostBool(89);
    case TMenuCond::OilDepot: return client::IsOilDepotMode();
    case TMenuCond::NotOilDepot: return !client::IsOilDepotMode();
  }
  return false;
}

// Unless forced, adds nothing when the item now at insertIndex is a separator, so rows left out by
// their conditions do not leave two lines together. The count is tested first to keep the index in
// range.
void AddSeparator(TMenuItem* root, int insertIndex, bool always) {
  if (!always && root->Count() > insertIndex && root->Item(insertIndex) &&
      root->Item(insertIndex)->Caption() == "-")
    return;
  CreateReportMenuItem("-", std::string(), 0, scNone, nullptr, root, insertIndex);
}

// Entry i of element 3 of the "GetMOVRAConfig" answer: the dispenser names;
// anything else is refused with a message naming what was wrong.
std::vector<std::pair<int, std::string>> DispenserNames(const Variant& config) {
  std::vector<std::pair<int, std::string>> names;
  // An empty answer, like an empty element 3 below, means no dispensers and is no error. A wrong
  // shape throws instead, and BuildHiddenTrkItems logs the message.
  if (VarIsClear(config)) return names;
  if (!config.IsArray() || VarArrayDimCount(config) != 1 || VarArrayHighBound(config, 1) < 3)
    throw Exception("GetMOVRAConfig: ответ не массив из 4 элементов"_cp);
  const Variant list = config[VarArrayLowBound(config, 1) + 3];
  if (VarIsClear(list)) return names;
  if (!list.IsArray() || VarArrayDimCount(list) != 1)
    throw Exception("GetMOVRAConfig: элемент 3 не одномерный массив"_cp);
  const int low = VarArrayLowBound(list, 1), high = VarArrayHighBound(list, 1);
  for (int i = low; i <= high; ++i) {
    const Variant entry = list[i];
    // The order of the tests matters: bounds are read only once the entry is known to be a
    // one-dimensional array, and its first element only once it is known not to be empty.
    if (!entry.IsArray() || VarArrayDimCount(entry) != 1 || VarArrayHighBound(entry, 1) < VarArrayLowBound(entry, 1) ||
        !VarIsStr(entry[VarArrayLowBound(entry, 1)]))
      throw Exception("GetMOVRAConfig: запись ТРК "_cp + std::to_string(i) + " без имени"_cp);
    // The array index travels with the name because the menu item's component name is built from
    // it.
    names.emplace_back(i, entry[VarArrayLowBound(entry, 1)].AsString());
  }
  return names;
}

// A failing log is swallowed, since this runs while the menu is being built and must not break it
// off.
void LogMenuFailure(const std::string& what) {
  try {
    ReportsLogger().Write("Скрытые пункты истории продаж не созданы: "_cp + what, 2);
  } catch (...) {
  }
}

void BuildHiddenTrkItems(TMenuItem* hostMenu) {
  // The parent is made before the list is asked for, so after a failure it remains, hidden and
  // without children.
  TMenuItem* hidden = CreateReportMenuItem("История продаж"_cp, std::string(), 0, scNone, nullptr, hostMenu, -1);
  if (!hidden) return;
  hidden->SetName("SecretItem00");
  hidden->SetVisible(false);
  std::vector<std::pair<int, std::string>> names;
  try {
    // A source given to SetMovraConfigSource takes precedence over the data module's loader.
    const TMovraConfigSource& source = State().MovraSource;
    names = DispenserNames(source ? source() : LoadMovraConfig());
  } catch (const std::exception& e) {
    // One unreachable server must not take the report menu with it.
    LogMenuFailure(e.what());
    return;
  }
  const std::string prefix = client::IsOilDepotMode() ? "АСН"_cp : "ТРК"_cp;
  const TReportHandler handler = TReportHandler::HiddenTrkItem;
  int n = 0;
  for (const auto& [index, name] : names) {
    // Keys follow the position in the list, names the array index. For a list starting at 0, the
    // first entry is SecretItem0 with Alt+1, the tenth SecretItem9 with Alt+0, the eleventh
    // SecretItem10 with Alt+Q.
    const char key = DispenserKey(++n);
    TMenuItem* item = CreateReportMenuItem(prefix + " #" + name, std::string(), 0,
                                           key ? ShortCut(static_cast<std::uint8_t>(key), scAlt) : scNone, &handler,
                                           hidden, -1);
    if (!item) continue;
    item->SetName("SecretItem" + std::to_string(index));
    item->SetVisible(false);
    // A digit key gets a second item for the numeric keypad, as the first item's shortcut is
    // already taken: key '3' gives vkNumpad0 + 3. The underscore in its name keeps the two apart.
    if (key >= '0' && key <= '9') {
      TMenuItem* pad = CreateReportMenuItem(prefix + " №"_cp + name, std::string(), 0,
                                            ShortCut(static_cast<std::uint16_t>(vkNumpad0 + (key - '0')), scAlt),
                                            &handler, hidden, -1);
      if (!pad) continue;
      pad->SetName("SecretItem_" + std::to_string(index));
      pad->SetVisible(false);
    }
  }
}

void BuildReportMenu(TMenuItem* hostMenu, int rootIndex, int insertIndex) {
  TMenuState& st = State();
  TMenuItem* root = hostMenu->Item(rootIndex);
  if (!root) return;
  // Forgets the items of an earlier build; a row skipped this time would otherwise leave the late
  // hooks below an old pointer.
  st.StatementItems.clear();
  st.DiscountCardItem = st.TerminalReturnsItem = st.BonusItem = nullptr;
  for (const TReportMenuRow& row : ReportMenuRows()) {
    if (row.Kind == TMenuRowKind::Separator) {
      AddSeparator(root, insertIndex, false);
      continue;
    }
    if (row.Kind == TMenuRowKind::SeparatorTwice) {
      // The first separator is made whatever stands at insertIndex; the second goes through the
      // usual check.
      AddSeparator(root, insertIndex, true);
      AddSeparator(root, insertIndex, false);
      continue;
    }
    if (!RowApplies(row.Cond)) continue;
    TMenuItem* item =
        CreateReportMenuItem(row.Caption, row.Hint, row.HelpContext, row.ShortCut, &row.Handler, root, insertIndex);
    switch (row.Hook) {
      case TMenuHook::None: break;
      case TMenuHook::H00: CallMenuItemHook(item, 0, 0); break;
      case TMenuHook::H20: CallMenuItemHook(item, 2, 0); break;
      case TMenuHook::H030: CallMenuItemHook(item, 0, 30); break;
      case TMenuHook::LateAndH00:
        // Hooked at once with 0 and kept as well: mode 3 calls the hook again with 30 below, while
        // in other modes this first call stands.
        CallMenuItemHook(item, 0, 0);
        st.DiscountCardItem = item;
        break;
      case TMenuHook::Late:
        // Any Late row other than BonusReport lands in TerminalReturnsItem, so a further Late
        // handler needs a branch of its own here.
        if (row.Handler == TReportHandler::BonusReport) st.BonusItem = item;
        else st.TerminalReturnsItem = item;
        break;
      case TMenuHook::LateStatement: st.StatementItems.push_back(item); break;
    }
  }
  // The settings items and the hidden dispenser items are made only when the host gave its second
  // getter. Every root with the settings caption receives the two items.
  if (st.GetValue2 && st.Api.CreateMenuItem) {
    for (int i = 0; i < hostMenu->Count(); ++i) {
      TMenuItem* settings = hostMenu->Item(i);
      if (!settings || settings->Caption() != "&Настройка"_cp) continue;
      const TReportHandler reports = TReportHandler::ReportSettings, ttn = TReportHandler::SelectRoleForTTN;
      CallMenuItemHook(CreateReportMenuItem("Отчеты"_cp, "Настройка отчетов"_cp, 69, scNone, &reports, settings, 0), 2, 0);
      CallMenuItemHook(CreateReportMenuItem("Настройка прав пользователей для работы с ТТН"_cp,
                                            "Настройка прав пользователей для работы с ТТН"_cp, 0, scNone, &ttn,
                                            settings, 0),
                       2, 0);
    }
    if (WorkMode >= 0 && WorkMode <= 2) BuildHiddenTrkItems(hostMenu);
  }
  if (WorkMode == 3) {
    // The late hooks run after all rows are made. A second argument of 0 is replaced by the first,
    // so the host sees 30, 30 here.
    CallMenuItemHook(st.BonusItem, 30, 0);
    CallMenuItemHook(st.TerminalReturnsItem, 30, 0);
    CallMenuItemHook(st.DiscountCardItem, 30, 0);
  } else {
    CallMenuItemHook(st.BonusItem, GetValue2Bool(2) ? 30 : 0, 0);
    // Value 54 is asked only when 47 is not True.
    CallMenuItemHook(st.TerminalReturnsItem, (HostBool(47) || HostBool(54)) ? 30 : 0, 0);
  }
  for (TMenuItem* item : st.StatementItems) CallMenuItemHook(item, CurrentPayTypes()->HasStatementPayType ? 30 : 0, 0);
}

void BuildReportMenuAlt(TMenuItem* hostMenu, int rootIndex, int insertIndex) {
  const TReportHandler h = TReportHandler::CardFuellingPeriod;
  CreateReportMenuItem("Отпуск по картам Тамриса за период"_cp, "Отпуск по картам Тамриса за период"_cp, 71, scNone,
                       &h, hostMenu->Item(rootIndex), insertIndex);
}

void BuildOfficeReportMenu(TMenuItem* officeRoot) {
  const TReportHandler h = TReportHandler::OfficeLoginHistory;
  CallMenuItemHook(CreateReportMenuItem("История входов пользователей"_cp, "История входов пользователей"_cp, 0,
                                        scNone, &h, officeRoot, -1),
                   2, 0);
}

}  // namespace

// Built on first use and then unchanged, so pointers to rows, such as the one ShiftRangeRow
// returns, stay valid.
const std::vector<TReportMenuRow>& ReportMenuRows() {
  static const std::vector<TReportMenuRow> rows = MakeMenuRows();
  return rows;
}

// Used has to be tested because a dialog row also has Sub 0 and would otherwise match a search for
// 0. The first match wins.
const TReportMenuRow* ShiftRangeRow(std::int32_t sub) {
  for (const TReportMenuRow& row : ReportMenuRows())
    if (row.Chooser.Used && row.Chooser.Sub == sub) return &row;
  return nullptr;
}

std::string HandlerName(TReportHandler h) {
  const int i = static_cast<int>(h);
  // Count_, which separators carry, fails the range test and gives an empty name.
  return i >= 0 && i < static_cast<int>(TReportHandler::Count_) ? kHandlerNames[i] : "";
}

std::string QuotedReportName(const std::string& name) {
  if (name.find('"') == std::string::npos) return "\"" + name + "\"";
  return "«"_cp + name + "»"_cp;
}

// The kind must be below Count_, as it indexes the array directly. A second call for the same kind
// replaces the first handler.
void TReport::SetHandler(TReportHandler h, THandler fn) { handlers_[static_cast<int>(h)] = std::move(fn); }

void TReport::Click(const TReportClick& click) {
  // Runs outside the try block: an exception from the observer reaches the caller and the handler
  // does not run.
  if (observer_) observer_(click);
  const THandler& fn = handlers_[static_cast<int>(click.Handler)];
  try {
    if (!fn) {
      ShowInfoBox("Отчет "_cp + QuotedReportName(click.Caption) + " в этой версии программы еще не подключен"_cp);
      return;
    }
    fn(click);
  } catch (const std::exception& e) {
    // The log has its own guard so that a failing write cannot keep the error box from the user.
    try {
      ReportsLogger().Write(HandlerName(click.Handler) + ": " + e.what(), 2);
    } catch (...) {
    }
    ShowErrorBox(e.what());
  }
}

TReport& Report() {
  static TReport report;
  return report;
}

void SetMovraConfigSource(TMovraConfigSource source) { State().MovraSource = std::move(source); }

// 11 gives index 0, 'Q', and 24 gives index 13, 'F'; anything below 1 or above 24 gives the zero
// character. Dispenser 10 gets the digit '0', which is not zero, so a plain truth test on the key
// works.
char DispenserKey(int n) {
  if (n >= 1 && n <= 9) return static_cast<char>('0' + n);
  if (n == 10) return '0';
  if (n >= 11 && n <= 24) return kKeyLetters[n - 11];
  return 0;
}

void CallMenuItemHook(TMenuItem* item, std::uint8_t a, std::uint8_t b) {
  // Accepting null lets callers pass the result of CreateReportMenuItem straight in.
  if (!item || !State().Hook) return;
  if (b == 0) b = a;
  State().Hook(item, a, b);
}

// A reference to the live state: the next InitReportMenuImpl or ResetReportMenu changes what its
// holder sees.
const THostApi& KeptHostApi() { return State().Api; }
TGetValue2Proc HostGetValue2() { return State().GetValue2; }
TPrintTextProc HostPrintText() { return State().Api.PrintText; }
bool InProcessCardReport() { return State().CardOnly; }

void BuildReportMenuRoot(TMenuItem* hostMenu) {
  TMenuState& st = State();
  if (!hostMenu) return;
  // The hook is renewed at every build, while the getter and the registration procedure stay as
  // first given until ResetReportMenu.
  st.Hook = st.Api.MenuHook;
  if (!st.GetValue2) st.GetValue2 = st.Api.GetValue2;
  if (!st.Register) st.Register = st.Api.Register;
  if (st.Register) {
    Variant dropped;
    st.Register(dropped, 104, &UpdateVidOplAction, Variant("Отчеты по ГСМ"_cp));
  }
  UpgradeShiftReportParts();
  int rootIndex = -1;
  const int insertIndex = 0;
  // There is no early exit, so with several matching captions the last one is taken.
  for (int i = 0; i < hostMenu->Count(); ++i)
    if (hostMenu->Item(i) && hostMenu->Item(i)->Caption() == "&Журналы"_cp) rootIndex = i;
  if (rootIndex < 0) {
    // With three roots the new one goes to index 0, with four or more to index 3.
    rootIndex = hostMenu->Count() < 4 ? 0 : 3;
    CreateReportMenuItem("&Журналы/Отчеты"_cp, std::string(), 60, scNone, nullptr, hostMenu, rootIndex);
  } else {
    hostMenu->Item(rootIndex)->SetCaption("&Журналы/Отчеты"_cp);
  }
  try {
    const Variant v = HostValueOrEmpty(HostValue::NoPayTypeRefresh);
    // An empty answer clears the flag; a string leaves it alone.
    if (!VarIsStr(v)) st.CardOnly = !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
  }
  if (st.CardOnly)
    BuildReportMenuAlt(hostMenu, rootIndex, insertIndex);
  else
    BuildReportMenu(hostMenu, rootIndex, insertIndex);
  if (WorkMode == 3) {
    // Searched only now, because the journals root may have been added above and moved the others.
    // Without a settings root the office root goes to the end.
    int officeIndex = hostMenu->Count();
    for (int i = 0; i < hostMenu->Count(); ++i)
      if (hostMenu->Item(i) && hostMenu->Item(i)->Caption() == "&Настройка"_cp) officeIndex = i;
    TMenuItem* office = CreateReportMenuItem("Отчеты по офису"_cp, std::string(), 0, scNone, nullptr, hostMenu, officeIndex);
    CallMenuItemHook(office, 2, 0);
    if (office) BuildOfficeReportMenu(office);
  }
}

void InitReportMenuImpl(const THostApi& api) {
  TMenuState& st = State();
  // Must come first: the menu building and the Host getters read the kept table.
  st.Api = api;
  if (api.GetValue) koru::SetGetValue(api.GetValue);
  ClientDataModule();  // made once, kept until unload
  RegisterDirectReportHandlers();
  // The casts check nothing, so the host table's procedure types must match those InitRepProps
  // expects in parameters and calling convention.
  InitRepProps(reinterpret_cast<TMenuItemFactory>(api.CreateMenuItem), reinterpret_cast<TGetReportCallback>(api.GetReport));
  SetReportCallback(api.GetReport);
  RegisterStationDbProfileAtStart();
  BuildReportMenuRoot(api.HostMenu);
  CopyIniToSetFile(true, "PredChecks.txt", "PredChecks", "C:\\KORU\\", std::string());
}

void ResetReportMenu() {
  TMenuState& st = State();
  // The source is moved out and back, so it alone survives the reset. The rest returns to its
  // defaults, and the next start takes the host's procedures anew.
  TMovraConfigSource source = std::move(st.MovraSource);
  st = TMenuState();
  st.MovraSource = std::move(source);
}

}  // namespace koru
