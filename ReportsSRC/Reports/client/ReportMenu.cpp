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
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

const char* const kHandlerNames[] = {
    "LoginHistoryClick", "DiscountCardListClick", "PriceHistoryReportClick", "CardFuellingPeriodClick",
    "BanknotesReportClick", "CouponUnusedClick", "CouponMoveClick", "CouponIssuedClick", "CouponFuellingClick",
    "RestartsReportClick", "LimitDetailClick", "LimitBalancesReportClick", "MeterReportClick",
    "CashFlowReportClick", "KeeperMoveClick", "TTNListClick", "ScanDocumentsClick", "DriverPeriodClick",
    "CarPeriodClick", "CounterpartyPeriodClick", "StatementPeriodClick", "CounterpartyShiftReportClick",
    "StatementShiftReportClick", "SubVidOplReportClick", "TrkHistoryClick", "BankBonusClick",
    "ContractsShiftReportClick", "TruckerReportClick", "CardReportClick", "TerminalReturnsReportClick",
    "NoChangeClick", "ReturnsReportClick", "BonusReportClick", "CurrentShiftReportClick", "ShiftReportClick",
    "FuelTransferJournalClick", "FuelPumpOutShiftClick", "FuelPumpOutJournalClick", "FuelReceiptShiftClick",
    "FuelReceiptJournalClick", "FuelReceiptCheckClick", "ProductionFormClick", "ReportSettingsClick",
    "SelectRoleForTTN", "HiddenTrkItemClick", "OfficeLoginHistoryClick"};
static_assert(std::size(kHandlerNames) == static_cast<std::size_t>(TReportHandler::Count_));

constexpr const char* kKeyLetters = "QWERTYUIOPASDF";

// What InitReportMenu keeps. GetValue2 and the registration procedure are
// taken once; the rest on every call.
struct TMenuState {
  THostApi Api;
  TGetValue2Proc GetValue2 = nullptr;
  TRegisterProc Register = nullptr;
  TMenuItemHookProc Hook = nullptr;
  bool CardOnly = false;
  TMenuItem* DiscountCardItem = nullptr;
  TMenuItem* TerminalReturnsItem = nullptr;
  TMenuItem* BonusItem = nullptr;
  std::vector<TMenuItem*> StatementItems;
  TMovraConfigSource MovraSource;
};
TMenuState& State() {
  static TMenuState s;
  return s;
}

Variant HostValueOrEmpty(std::int32_t id) {
  if (!HostGetValue) return Variant();
  return AskHostValue(HostGetValue, id);
}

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

void UpdateVidOplAction(void*) { UpdateVidOpl(); }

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
    TReportClick click{*handler, caption};
    item->SetOnClick([click] { Report().Click(click); });
  }
  return item;
}

enum class TCond { Always, Office, KeeperMove, OilDepot, NotOilDepot };
enum class THook { None, H00, H20, H030, Late, LateAndH00, LateStatement };
enum class TRowKind { Item, Separator, SeparatorTwice };

struct TMenuRow {
  TRowKind Kind;
  std::string Caption, Hint;  // Hint "" with HintIsCaption: the caption
  bool HintIsCaption;
  int HelpContext;
  TShortCut ShortCut;
  TCond Cond;
  TReportHandler Handler;
  THook Hook;
};

using H = TReportHandler;

std::vector<TMenuRow> MenuRows() {
  const auto item = [](std::string caption, int help, TCond cond, H h, THook hook, std::string hint = std::string(),
                       TShortCut sc = scNone, bool hintIsCaption = true) {
    const bool useCaption = hintIsCaption && hint.empty();
    return TMenuRow{TRowKind::Item, std::move(caption), std::move(hint), useCaption, help, sc, cond, h, hook};
  };
  const TMenuRow sep{TRowKind::Separator, "-", "", false, 0, scNone, TCond::Always, H::Count_, THook::None};
  const TMenuRow sep2{TRowKind::SeparatorTwice, "-", "", false, 0, scNone, TCond::Always, H::Count_, THook::None};
  return {
      item("История входов пользователей"_cp, 0, TCond::Always, H::LoginHistory, THook::H20),
      item("Общий список дисконтных  карт"_cp, 71, TCond::Office, H::DiscountCardList, THook::LateAndH00),
      item("История изменения цен на ГСМ..."_cp, 71, TCond::Office, H::PriceHistoryReport, THook::H00),
      item("Отпуск по картам Тамриса за период"_cp, 71, TCond::Office, H::CardFuellingPeriod, THook::H00),
      sep,
      item(GetReportRecord(35, 32).Title, 71, TCond::Always, H::BanknotesReport, THook::H00),
      item("Отчет по незаправленным талонам"_cp, 61, TCond::Always, H::CouponUnused, THook::H00),
      item("Отчет о движении талонов"_cp, 61, TCond::Always, H::CouponMove, THook::H00),
      item("Отчет по выданным талонам"_cp, 61, TCond::Always, H::CouponIssued, THook::H00),
      item("Отчеты по номерным талонам"_cp, 61, TCond::Always, H::CouponFuelling, THook::None,
           "Отчеты по отливам по номерным талонам"_cp),
      sep2,
      item("Информация по перезагрузкам"_cp, 71, TCond::Always, H::RestartsReport, THook::None),
      item("Детализация по убывающим лимитам"_cp, 71, TCond::Always, H::LimitDetail, THook::None),
      item("Текущие остатки по убывающим лимитам"_cp, 71, TCond::Always, H::LimitBalancesReport, THook::None),
      item("Отчет по мернику"_cp, 71, TCond::Always, H::MeterReport, THook::None),
      item("Отчет о движении денежных средств"_cp, 71, TCond::Always, H::CashFlowReport, THook::H00),
      item("Движение ГСМ по организации-хранителю..."_cp, 71, TCond::KeeperMove, H::KeeperMove, THook::None),
      item("Товарно-транспортные накладные..."_cp, 71, TCond::Always, H::TTNList, THook::None),
      item("Отсканированные документы..."_cp, 71, TCond::Always, H::ScanDocuments, THook::H00,
           "Открывает перечень отсканированных документов"_cp),
      item("Отпуск по водителю за период"_cp, 71, TCond::Always, H::DriverPeriod, THook::LateStatement),
      item("Отпуск по автомобилю за период"_cp, 73, TCond::Always, H::CarPeriod, THook::LateStatement),
      item("Отпуск по контрагенту за период"_cp, 71, TCond::Always, H::CounterpartyPeriod, THook::LateStatement),
      item("Отпуск по ведомости за период"_cp, 73, TCond::Always, H::StatementPeriod, THook::LateStatement),
      item("Сменный отчет по контрагенту"_cp, 71, TCond::Always, H::CounterpartyShiftReport, THook::LateStatement),
      item("Сменный отчет по ведомостям"_cp, 73, TCond::Always, H::StatementShiftReport, THook::LateStatement),
      sep2,
      item("Отчет по подвидам оплаты"_cp, 0, TCond::Always, H::SubVidOplReport, THook::H00),
      item("История отпусков по АСН"_cp, 62, TCond::OilDepot, H::TrkHistory, THook::None),
      item("История продаж по ТРК"_cp, 62, TCond::NotOilDepot, H::TrkHistory, THook::None),
      item("Отчет по бонусам Спасибо от Сбербанка"_cp, 0, TCond::Always, H::BankBonus, THook::H00),
      item("Сменный отчет по договорам"_cp, 62, TCond::Always, H::ContractsShiftReport, THook::None),
      item("Отчет по картам \"Дальнобойщик\""_cp, 0, TCond::Always, H::TruckerReport, THook::H00,
           "Отчет по отливам по картам \"Дальнобойщик\""_cp),
      item("Отчет по отливам"_cp, 0, TCond::Always, H::CardReport, THook::None, "Отчеты по отливам"_cp),
      item("Непроизведенные возвраты на терминал"_cp, 61, TCond::Always, H::TerminalReturnsReport, THook::Late,
           "Непроизведенные возвраты недоотлитого ГСМ на карты клиентов за смену"_cp),
      item("Отливы без сдачи"_cp, 61, TCond::Always, H::NoChange, THook::H00),
      item("Отчеты по возвратам"_cp, 0, TCond::Always, H::ReturnsReport, THook::None, "Отчеты по актам возвратов"_cp),
      item("Отчеты по бонусам и скидкам"_cp, 74, TCond::Always, H::BonusReport, THook::Late,
           "Сменный отчет по бонусам и скидкам"_cp),
      item("Текущий сменный отчет"_cp, 60, TCond::Always, H::CurrentShiftReport, THook::H030, std::string(),
           ShortCut(vkF6, scCtrl), false),
      item("Сменный отчет"_cp, 60, TCond::Always, H::ShiftReport, THook::None, "Просмотр и печать сменных отчетов"_cp,
           ShortCut(vkF5, scCtrl)),
      item("Перекачка топлива"_cp, 6, TCond::Always, H::FuelTransferJournal, THook::H030,
           "Отчет по перекачке топлива из резервуара в резервуар"_cp),
      item("Сменная откачка топлива"_cp, 6, TCond::Always, H::FuelPumpOutShift, THook::None,
           "Сменный отчет по откачке топлива из резервуара"_cp),
      item("Откачка топлива"_cp, 6, TCond::Always, H::FuelPumpOutJournal, THook::None,
           "Отчет по откачке топлива из резервуара"_cp),
      item("Сменное поступление топлива"_cp, 69, TCond::Always, H::FuelReceiptShift, THook::None,
           "Сменный отчет по поступлению топлива"_cp),
      item("Поступления топлива"_cp, 6, TCond::Always, H::FuelReceiptJournal, THook::None,
           "Просмотр и печать журнала поступления топлива"_cp, ShortCut(vkF4, scCtrl)),
      item("Товарный чек на ГСМ..."_cp, 71, TCond::Always, H::FuelReceiptCheck, THook::None),
      item("Накладные производства топлива"_cp, 71, TCond::OilDepot, H::ProductionForm, THook::None),
  };
}

bool RowApplies(TCond c) {
  switch (c) {
    case TCond::Always: return true;
    case TCond::Office: return WorkMode == 3;
    case TCond::KeeperMove: return WorkMode == 3 || HostBool(89);
    case TCond::OilDepot: return client::IsOilDepotMode();
    case TCond::NotOilDepot: return !client::IsOilDepotMode();
  }
  return false;
}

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
    if (!entry.IsArray() || VarArrayDimCount(entry) != 1 || VarArrayHighBound(entry, 1) < VarArrayLowBound(entry, 1) ||
        !VarIsStr(entry[VarArrayLowBound(entry, 1)]))
      throw Exception("GetMOVRAConfig: запись ТРК "_cp + std::to_string(i) + " без имени"_cp);
    names.emplace_back(i, entry[VarArrayLowBound(entry, 1)].AsString());
  }
  return names;
}

void LogMenuFailure(const std::string& what) {
  try {
    ReportsLogger().Write("Скрытые пункты истории продаж не созданы: "_cp + what, 2);
  } catch (...) {
  }
}

void BuildHiddenTrkItems(TMenuItem* hostMenu) {
  TMenuItem* hidden = CreateReportMenuItem("История продаж"_cp, std::string(), 0, scNone, nullptr, hostMenu, -1);
  if (!hidden) return;
  hidden->SetName("SecretItem00");
  hidden->SetVisible(false);
  std::vector<std::pair<int, std::string>> names;
  try {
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
    const char key = DispenserKey(++n);
    TMenuItem* item = CreateReportMenuItem(prefix + " #" + name, std::string(), 0,
                                           key ? ShortCut(static_cast<std::uint8_t>(key), scAlt) : scNone, &handler,
                                           hidden, -1);
    if (!item) continue;
    item->SetName("SecretItem" + std::to_string(index));
    item->SetVisible(false);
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
  st.StatementItems.clear();
  st.DiscountCardItem = st.TerminalReturnsItem = st.BonusItem = nullptr;
  for (const TMenuRow& row : MenuRows()) {
    if (row.Kind == TRowKind::Separator) {
      AddSeparator(root, insertIndex, false);
      continue;
    }
    if (row.Kind == TRowKind::SeparatorTwice) {
      AddSeparator(root, insertIndex, true);
      AddSeparator(root, insertIndex, false);
      continue;
    }
    if (!RowApplies(row.Cond)) continue;
    TMenuItem* item = CreateReportMenuItem(row.Caption, row.HintIsCaption ? row.Caption : row.Hint, row.HelpContext,
                                           row.ShortCut, &row.Handler, root, insertIndex);
    switch (row.Hook) {
      case THook::None: break;
      case THook::H00: CallMenuItemHook(item, 0, 0); break;
      case THook::H20: CallMenuItemHook(item, 2, 0); break;
      case THook::H030: CallMenuItemHook(item, 0, 30); break;
      case THook::LateAndH00:
        CallMenuItemHook(item, 0, 0);
        st.DiscountCardItem = item;
        break;
      case THook::Late:
        if (row.Handler == TReportHandler::BonusReport) st.BonusItem = item;
        else st.TerminalReturnsItem = item;
        break;
      case THook::LateStatement: st.StatementItems.push_back(item); break;
    }
  }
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
    CallMenuItemHook(st.BonusItem, 30, 0);
    CallMenuItemHook(st.TerminalReturnsItem, 30, 0);
    CallMenuItemHook(st.DiscountCardItem, 30, 0);
  } else {
    CallMenuItemHook(st.BonusItem, GetValue2Bool(2) ? 30 : 0, 0);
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

std::string HandlerName(TReportHandler h) {
  const int i = static_cast<int>(h);
  return i >= 0 && i < static_cast<int>(TReportHandler::Count_) ? kHandlerNames[i] : "";
}

std::string QuotedReportName(const std::string& name) {
  if (name.find('"') == std::string::npos) return "\"" + name + "\"";
  return "«"_cp + name + "»"_cp;
}

void TReport::SetHandler(TReportHandler h, THandler fn) { handlers_[static_cast<int>(h)] = std::move(fn); }

void TReport::Click(const TReportClick& click) {
  if (observer_) observer_(click);
  const THandler& fn = handlers_[static_cast<int>(click.Handler)];
  try {
    if (!fn) {
      ShowInfoBox("Отчет "_cp + QuotedReportName(click.Caption) + " в этой версии программы еще не подключен"_cp);
      return;
    }
    fn(click);
  } catch (const std::exception& e) {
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

char DispenserKey(int n) {
  if (n >= 1 && n <= 9) return static_cast<char>('0' + n);
  if (n == 10) return '0';
  if (n >= 11 && n <= 24) return kKeyLetters[n - 11];
  return 0;
}

void CallMenuItemHook(TMenuItem* item, std::uint8_t a, std::uint8_t b) {
  if (!item || !State().Hook) return;
  if (b == 0) b = a;
  State().Hook(item, a, b);
}

const THostApi& KeptHostApi() { return State().Api; }
TGetValue2Proc HostGetValue2() { return State().GetValue2; }
TPrintTextProc HostPrintText() { return State().Api.PrintText; }
bool InProcessCardReport() { return State().CardOnly; }

void BuildReportMenuRoot(TMenuItem* hostMenu) {
  TMenuState& st = State();
  if (!hostMenu) return;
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
  for (int i = 0; i < hostMenu->Count(); ++i)
    if (hostMenu->Item(i) && hostMenu->Item(i)->Caption() == "&Журналы"_cp) rootIndex = i;
  if (rootIndex < 0) {
    rootIndex = hostMenu->Count() < 4 ? 0 : 3;
    CreateReportMenuItem("&Журналы/Отчеты"_cp, std::string(), 60, scNone, nullptr, hostMenu, rootIndex);
  } else {
    hostMenu->Item(rootIndex)->SetCaption("&Журналы/Отчеты"_cp);
  }
  try {
    const Variant v = HostValueOrEmpty(HostValue::NoPayTypeRefresh);
    if (!VarIsStr(v)) st.CardOnly = !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
  }
  if (st.CardOnly)
    BuildReportMenuAlt(hostMenu, rootIndex, insertIndex);
  else
    BuildReportMenu(hostMenu, rootIndex, insertIndex);
  if (WorkMode == 3) {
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
  st.Api = api;
  if (api.GetValue) koru::SetGetValue(api.GetValue);
  ClientDataModule();  // made once, kept until unload
  RegisterDirectReportHandlers();
  InitRepProps(reinterpret_cast<TMenuItemFactory>(api.CreateMenuItem), reinterpret_cast<TGetReportCallback>(api.GetReport));
  SetReportCallback(api.GetReport);
  RegisterStationDbProfileAtStart();
  BuildReportMenuRoot(api.HostMenu);
  CopyIniToSetFile(true, "PredChecks.txt", "PredChecks", "C:\\KORU\\", std::string());
}

void ResetReportMenu() {
  TMenuState& st = State();
  TMovraConfigSource source = std::move(st.MovraSource);
  st = TMenuState();
  st.MovraSource = std::move(source);
}

}  // namespace koru
