// The general report settings and the waybill rights (see RepPropSettings.h).
#include "ReportsSRC/Reports/forms/RepPropSettings.h"

#include <filesystem>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/HostCallbacks.h"
#include "Library/SafeIniFiles.h"
#include "Library/Tools.h"
#include "ReportsSRC/Reports/forms/VarList.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Moves the report settings between the "Reports" settings file and a value struct, and edits the
// waybill rights kept in "Cnf". CommonMode splits layout, loading, saving and the separator check
// alike, so a mode writes the same group of keys that it shows. Values from the file are
// normalised while loading; the checks on typed values are separate functions that raise, and
// saving does not call them. The rights go through a TVarList tree bound to a local array of six
// integers.
constexpr const char* kSection = "Reports";

bool CommonMode(int m) { return m == 0 || m == 3; }

// The second litre and kilogram decimals the reports take when the settings
// file names none: the host's volume decimals (value 9), else 2. The form
// shows the same, so that OK without a change keeps what the reports show.
int HostVolumeDecimals() {
  if (!HostGetValue) return 2;
  try {
    const Variant v = AskHostValue(HostGetValue, HostValue::VolumeDecimals, 0);
    // Tested before the conversion, so a host that answers with nothing gives 2 and not whatever
    // an empty value converts to.
    if (v.IsEmpty() || VarIsNull(v)) return 2;
    return v.AsInteger();
  } catch (const std::exception&) {
    return 2;
  }
}

// Takes the lowest four bits first and puts each digit in front: 44 gives "C", then "2C". The
// do-while lets zero still produce "0".
std::string HexDigits(unsigned value) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), d[value & 15]);
    value >>= 4;
  } while (value);
  return s;
}

}  // namespace

// Mode 0 gets the second page and the single back report box, mode 3 the second page alone. Modes
// 1 and 2 get the server path and the load switch; any other number gets the path without the
// switch.
TRepPropLayout RepPropLayout(int m) {
  TRepPropLayout l;
  l.SecondPage = CommonMode(m);
  l.ServerPath = !CommonMode(m);
  l.LoadFromServer = m == 1 || m == 2;
  l.OneBackReport = m == 0;
  return l;
}

// Fields belonging to the branch not taken keep the struct's defaults, so the separators are empty
// outside modes 0 and 3.
TRepPropValues LoadRepProps(int m) {
  TRepPropValues v;
  TSafeIniFile ini(CnfFileName("Reports"));
  if (CommonMode(m)) {
    v.DecL = ini.ReadInteger(kSection, "DecL", 2);
    v.DecKg = ini.ReadInteger(kSection, "DecKg", 2);
    const int volume = HostVolumeDecimals();
    // The host's decimals serve only as the default here: with a host value of 3 and no keys
    // stored, DecL shows 2 and DecL2 shows 3.
    v.DecL2 = ini.ReadInteger(kSection, "DecL2", volume);
    v.DecKg2 = ini.ReadInteger(kSection, "DecKg2", volume);
    // Any non-zero number counts as 1 here, while SiloReportSortField below accepts only 1: a
    // stored 5 loads as 1 here and as 0 there.
    v.RepSmType = ini.ReadInteger(kSection, "RepSmType", 0) == 0 ? 0 : 1;
    const std::string sysDec(1, DefaultFormatSettings().DecimalSeparator);
    const std::string sysThou(1, DefaultFormatSettings().ThousandSeparator);
    v.DecimalSeparator = ini.ReadHexString(kSection, "DecimalSeparator", sysDec);
    // A stored text that is not exactly one character gives way to the system separator, so a form
    // left unchanged passes CheckSeparators.
    if (v.DecimalSeparator.size() != 1) v.DecimalSeparator = sysDec;
    v.ThousandSeparator = ini.ReadHexString(kSection, "ThousandSeparator", sysThou);
    if (v.ThousandSeparator.size() != 1) v.ThousandSeparator = sysThou;
    v.SiloReportSortField = ini.ReadInteger(kSection, "SiloReportSortField", 0) == 1 ? 1 : 0;
    // The box means the opposite of the key, so a missing RoundRVal (false) shows as ticked.
    // SaveRepProps negates it again, and the two must change together.
    v.RoundCB = !ini.ReadBool(kSection, "RoundRVal", false);
    v.MaxSize = ini.ReadInteger(kSection, "MaxSize", 30);
    v.MaxRows = ini.ReadInteger(kSection, "MaxRows", 30000);
    v.FinPrcDelim = ini.ReadBool(kSection, "FinPrcDelim", false);
    v.RezGrGSM = ini.ReadBool(kSection, "RezGrGSM", false);
    v.RepeatH = ini.ReadBool(kSection, "RepeatH", true);
  } else {
    v.LoadRepPropsFromServer = ini.ReadBool(kSection, "LoadRepPropsFromServer", true);
    v.ServerKORUPath = GetServerRootPath();
  }
  if (m == 0) v.OneBRep = ini.ReadBool(kSection, "OneBRep", false);
  v.AllowExportReports = ini.ReadBool(kSection, "AllowExportReports", true);
  v.AllowOldReports = ini.ReadBool(kSection, "AllowOldReports", false);
  return v;
}

// Writes the values as they are, so CheckSeparators and CheckServerFolder have to be run on them
// beforehand.
void SaveRepProps(int m, const TRepPropValues& v) {
  TSafeIniFile ini(CnfFileName("Reports"));
  if (CommonMode(m)) {
    ini.WriteInteger(kSection, "DecL", v.DecL);
    ini.WriteInteger(kSection, "DecKg", v.DecKg);
    ini.WriteInteger(kSection, "DecL2", v.DecL2);
    ini.WriteInteger(kSection, "DecKg2", v.DecKg2);
    ini.WriteInteger(kSection, "RepSmType", v.RepSmType == 0 ? 0 : 1);
    ini.WriteHexString(kSection, "DecimalSeparator", v.DecimalSeparator);
    ini.WriteHexString(kSection, "ThousandSeparator", v.ThousandSeparator);
    ini.WriteInteger(kSection, "SiloReportSortField", v.SiloReportSortField);
    ini.WriteBool(kSection, "RoundRVal", !v.RoundCB);
    ini.WriteInteger(kSection, "MaxSize", v.MaxSize);
    ini.WriteInteger(kSection, "MaxRows", v.MaxRows);
    ini.WriteBool(kSection, "FinPrcDelim", v.FinPrcDelim);
    ini.WriteBool(kSection, "RezGrGSM", v.RezGrGSM);
    ini.WriteBool(kSection, "RepeatH", v.RepeatH);
  } else {
    RepPropsFromServer = v.LoadRepPropsFromServer;
    ini.WriteBool(kSection, "LoadRepPropsFromServer", v.LoadRepPropsFromServer);
    ini.WriteString(kSection, "ServerKORUPath", v.ServerKORUPath);
  }
  if (m == 0) ini.WriteBool(kSection, "OneBRep", v.OneBRep);
  ini.WriteBool(kSection, "AllowExportReports", v.AllowExportReports);
  ini.WriteBool(kSection, "AllowOldReports", v.AllowOldReports);
}

std::string SeparatorHint(const std::string& text) {
  if (text.size() != 1) throw Exception("Разделитель может состоять только из одного символа!"_cp);
  // The cast to unsigned char matters for Windows-1251 codes above 0x7F: where char is signed,
  // 0xA0 would otherwise widen to FFFFFFA0 and not show as A0.
  return "Код символа: 0x"_cp + HexDigits(static_cast<unsigned char>(text[0]));
}

// Other modes pass unchecked because LoadRepProps leaves their separators empty and SaveRepProps
// does not write them.
void CheckSeparators(int m, const TRepPropValues& v) {
  if (CommonMode(m) && (v.DecimalSeparator.size() != 1 || v.ThousandSeparator.size() != 1))
    throw Exception("Длина разделителя должна быть равна 1"_cp);
}

std::string CheckServerFolder(const std::string& folder) {
  std::string f = folder;
  // Either kind of slash counts as a delimiter. "D:\KORU" becomes "D:\KORU\", so that appending
  // FORMS names a subfolder, and this completed form is what the caller gets back.
  if (f.empty() || (f.back() != '\\' && f.back() != '/')) f += '\\';
  std::error_code ec;
  // With ec passed in, a path that cannot be examined yields false and ends in the same exception
  // as a missing folder.
  if (!std::filesystem::is_directory(MapPath(f + "FORMS"), ec))
    throw Exception("Каталог с формами отчетов не найден"_cp);
  return f;
}

// The order is part of the stored format: position i is also the key name and the index into
// rights, so reordering would attach saved rights to other functions.
const std::vector<std::string>& WaybillFunctions() {
  static const std::vector<std::string> f = {"Добавление ТТН"_cp, "Удаление ТТН"_cp, "Изменение ТТН"_cp,
                                             "Проведение ТТН"_cp, "Добавление/Изменение/Удаление груза в ТТН"_cp,
                                             "Корректировка параметров груза"_cp};
  return f;
}

std::vector<std::string> WaybillGroups() {
  const std::string items = ConfReadString("Cnf", "GroupName", "Items", "Администратор"_cp);
  std::vector<std::string> groups;
  std::size_t p = 0;
  // Empty pieces are kept, so later groups hold their positions: "A", TAB, TAB, "B" gives three
  // entries, and an empty text gives one empty entry.
  for (;;) {
    const std::size_t tab = items.find('\t', p);
    groups.push_back(items.substr(p, tab == std::string::npos ? std::string::npos : tab - p));
    if (tab == std::string::npos) break;
    p = tab + 1;
  }
  return groups;
}

// The list receives pointers to the elements of rights, so the array must outlive the list.
void BuildWaybillRights(TVarList& list, std::int32_t (&rights)[6], const std::vector<std::string>& groups) {
  list.Caption = "Настройка прав доступа по ТТН:"_cp;
  for (const std::string& line : {"Для выполнения перечисленных функций, пользователю необходимо"_cp,
                                  "обладать правами не ниже выбранных:"_cp, std::string(" ")})
    list.Add("Информация"_cp, TVarItem::InfoLine(line));
  std::vector<Variant> names;
  for (const auto& g : groups) names.push_back(Variant(g));
  const Variant array = VarArrayOf(names);
  for (int i = 0; i < 6; ++i)
    list.AddIntVar(WaybillFunctions()[i], std::to_string(i), Variant(3), &rights[i], nullptr, "")->AddItems(array);
}

// The tree has to be built before loading, since the file's values go into the variables it
// declares. Declaring rights ahead of list also means the array is destroyed after it.
void SelectRoleForTTN(const std::function<int(TVarList&)>& show) {
  std::int32_t rights[6] = {};
  TVarList list;
  BuildWaybillRights(list, rights, WaybillGroups());
  list.LoadFromIniFile("Cnf", "Role");
  if (list.Execute(show) == 1) list.SaveToIniFile("Cnf", "Role");
}

}  // namespace koru
