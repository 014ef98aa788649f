// Pay kinds (type 2) and fuels (type 3) of each station, read from the
// station's pay-kind and fuel settings files (no database).
#include <filesystem>
#include <string>

#include "Library/SafeIniFiles.h"
#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// More list items than this in a settings file is taken as a damaged file.
constexpr int kMaxSettingsItems = 10000;

// The result is a reference, so a number outside 0 to 13 gets a static empty string rather than a
// temporary.
const std::string& BasePayTypeName(int base) {
  static const std::string names[] = {
      "Наличные"_cp,    "Платеж. терминал"_cp, "Товарные карты"_cp,  "Безналичные"_cp, "Ведомость +"_cp,
      "Мерник"_cp,      "ЛНР"_cp,              "Самообслуживание"_cp, "Договорной"_cp,  "Талоны"_cp,
      "Дисконтные карты"_cp, "Переливы"_cp,    "ЛБР"_cp,             "Не исполз."_cp};
  static const std::string none;
  return base >= 0 && base <= 13 ? names[base] : none;
}

// Indexed by the same base numbers 0 to 13 as BasePayTypeName, so the two tables must change
// together. Any other base gives 0.
int DscOptionsDefault(int base) {
  static const int d[] = {0, 1, 0, 0, 3, 2, 1, 1, 3, 0, 0, 2, 1, 2};
  return base >= 0 && base <= 13 ? d[base] : 0;
}

std::string TaxSystemName(int n) {
  static const std::string names[] = {"Не определена"_cp, "ОСН"_cp,  "УСН доход"_cp, "УСН доход-расход"_cp,
                                      "ЕНВД"_cp,          "ЕСН"_cp, "Патент"_cp};
  return n >= 0 && n <= 6 ? names[n] : std::string();
}

std::string AccessLevelName(int a) {
  static const std::string names[] = {"Администратор"_cp, "Старший оператор"_cp, "Оператор"_cp, "Товаровед"_cp};
  return a >= 0 && a <= 3 ? names[a] : std::string();
}

}  // namespace

// The codes are neither in order nor without gaps, so the table is searched, not indexed. An
// unlisted code, 6 among them, gives an empty name.
std::string GetCheckTypeName(int code) {
  static const std::pair<int, std::string> table[] = {
      {0, "Наличный"_cp},      {1, "Безналичный 1"_cp}, {2, "Безналичный 2"_cp}, {3, "Безналичный 3"_cp},
      {4, "Безналичный 4"_cp}, {7, "Безналичный 5"_cp}, {8, "Безналичный 6"_cp}, {5, "Нет"_cp}};
  for (const auto& [c, name] : table)
    if (c == code) return name;
  return {};
}

namespace {

// Keeps a damaged Count from driving a huge loop: 25000 is logged and cut to 10000. A negative
// count passes through, and the callers' loops then do not run.
int CappedCount(TAPI& api, int count, const std::string& file) {
  if (count <= kMaxSettingsItems) return count;
  api.Log(Format("Слишком большое значение Count (%d) в файле %s, прочитано %d"_cp, {count, file, kMaxSettingsItems}));
  return kMaxSettingsItems;
}

// Called through ProcessAll. It reads the settings file alone, so the reader argument is unused.
void GetPayments(TAPI& api, const TAPI::DeptReader&) {
  const std::string file = api.GetPaymentsFile();
  api.Log(Format("GetPayments... File: %s", {file}));
  TElapsedTimer timer;
  timer.Start();
  int count = 0;
  const std::string native = MapPath(file);
  if (api.CheckSettingsFile(file)) {
    TSafeIniFile ini(native);
    count = CappedCount(api, ini.ReadInteger("PayList", "Count", 0), file);
    api.Log(Format("GetPayments: Count: %d (Filter)", {count}));
    for (int i = 0; i < count; ++i) {
      const int v = ini.ReadInteger("PayList", "P" + std::to_string(i), -1);
      // An empty FNumSet means no filter, not that nothing was asked for.
      if (!api.FNumSet.empty() && !api.FNumSet.count(v)) continue;
      // The number packs two parts: 203 is base 3, variant 2. Keys carry the whole number and then
      // the variant, as in VidOplN203_2; number 3 has no suffix and gives VidOplN3.
      const int base = v % 100, variant = v / 100;
      const std::string n = std::to_string(v);
      const std::string sfx = variant > 0 ? "_" + std::to_string(variant) : std::string();
      TJsonWriter& row = api.BeginRow();
      api.WriteIntField("Num", row, v);
      api.WriteIntField("BaseNum", row, base);
      api.WriteStrField("Name", row, ini.ReadString("Misc", "VidOplN" + n + sfx, BasePayTypeName(base)));
      // Enabled is left out of the row when the file does not hold the key, so that "not set"
      // differs from false.
      if (ini.ValueExists("Misc", "VidOpl" + n + sfx))
        api.WriteBoolField("Enabled", row, ini.ReadBool("Misc", "VidOpl" + n + sfx, false));
      int ct = 5;
      // The key ending in New wins over the older form; with neither present the code is 5.
      if (ini.ValueExists("Misc", "VidOplC" + n + sfx + "New"))
        ct = ini.ReadInteger("Misc", "VidOplC" + n + sfx + "New", 5);
      else
        ct = ini.ReadInteger("Misc", "VidOplC" + n + sfx, 5);
      // Code 6 is kept for bases 5 and 11 only; elsewhere it becomes 5, which GetCheckTypeName can
      // name.
      if (ct == 6 && base != 5 && base != 11) ct = 5;
      api.WriteIntField("CheckType", row, ct);
      api.WriteStrField("CheckTypeStr", row, GetCheckTypeName(ct));
      // The Payments section wins, and the Misc value serves as its default. Payments keys carry
      // the number without the variant suffix, Misc keys with it. PrintKKMpred and KKM are read
      // the same way.
      api.WriteBoolField("PrintKKM", row,
                         ini.ReadBool("Payments", "VidOplPr" + n, ini.ReadBool("Misc", "VidOplPr" + n + sfx, false)));
      api.WriteBoolField("PrintKKMpred", row,
                         ini.ReadBool("Payments", "VidOplPrC" + n, ini.ReadBool("Misc", "VidOplPrC" + n + sfx, false)));
      int dsc = DscOptionsDefault(base);
      // The setting can only switch the default off: an explicit false gives 0, while true or no
      // key leaves the value of the base.
      if (ini.ValueExists("Port", "DscOptions" + n) && !ini.ReadBool("Port", "DscOptions" + n, true)) dsc = 0;
      api.WriteIntField("DscOptions", row, dsc);
      // Only the low byte is output, whichever section it came from: 258 becomes 2.
      api.WriteIntField("KKM", row,
                        ini.ReadInteger("Payments", "KKMdevice" + n, ini.ReadInteger("Misc", "KKMdevice" + n + sfx, 0)) &
                            0xFF);
      double nds = 0;
      std::string ndsText = ini.ReadString("Payments", "NDS" + n, "0");
      // std::stod throws on text that does not begin with a number; the catch turns that into 0,
      // so one bad entry does not stop the list. Text after a number is ignored: "20%" gives 20.
      try {
        nds = std::stod(ndsText);
      } catch (...) {
        nds = 0;
      }
      api.WriteFloatField("NDS", row, nds);
      const int tax = ini.ReadInteger("Payments", "NalogSystem" + n, 0);
      api.WriteIntField("NalogSystem", row, tax);
      api.WriteStrField("NalogSystemStr", row, TaxSystemName(tax));
      api.WriteBoolField("SelfNDS", row, ini.ReadBool("Payments", "SelfNDS" + n, false));
      const int access = ini.ReadInteger("Payments", "AccessLevel" + n, 3);
      api.WriteIntField("AccessLevel", row, access);
      api.WriteStrField("AccessLevelStr", row, AccessLevelName(access));
      api.EndRow();
      api.AddDataCount();
    }
  }
  // Runs even when the file check fails, with a count of 0. The count is the number of items gone
  // through, not of rows written after the filter.
  api.AddDataFileInfo(file, count, timer);
}

void GetGSM(TAPI& api, const TAPI::DeptReader&) {
  const std::string file = api.GetGSMFile();
  api.Log(Format("GetGSM... File: %s", {file}));
  TElapsedTimer timer;
  timer.Start();
  int count = 0;
  const std::string native = MapPath(file);
  if (api.CheckSettingsFile(file)) {
    TSafeIniFile ini(native);
    count = CappedCount(api, ini.ReadInteger("GSM", "Count", 0), file);
    for (int i = 0; i < count; ++i) {
      const std::string item = "Item" + std::to_string(i);
      const std::string name = ini.ReadString("GSM", item, "");
      // An empty filter lets every fuel through; otherwise the name must match exactly, case
      // included, and it is the name in the file that counts, not the replacement.
      if (!api.FNameFilter.empty() && name != api.FNameFilter) continue;
      TJsonWriter& row = api.BeginRow();
      api.WriteStrField("Name", row, name);
      api.WriteStrField("FullName", row, ini.ReadString("GSM", item + "FullName", ""));
      api.WriteStrField("Price", row, ini.ReadString("GSM", item + "Price", ""));
      api.WriteStrField("Type", row, ini.ReadString("GSM", item + "GSMTYPE", ""));
      api.WriteStrField("Measure", row, ini.ReadString("GSM", item + "EdIzm", ""));
      api.WriteBoolField("AltTable", row, api.GSMTbl);
      // AltName appears only when replacement is on, and it equals Name when the table has no
      // entry for the fuel.
      if (api.GSMTbl) api.WriteStrField("AltName", row, GetGSMTableName(api, name));
      api.EndRow();
      api.AddDataCount();
    }
  }
  api.AddDataFileInfo(file, count, timer);
}

}  // namespace

void GetVOList(TAPI& api) {
  if (api.JType() != 2) throw EJsonAPIError("GetVOList: Неправильный вызов функции"_cp, 500);
  // The set is held in the request object and read by GetPayments for each station, so it must be
  // filled before ProcessAll. The SQL condition MakeListFilter returns is dropped, as no query is
  // run.
  api.FNumSet.clear();
  api.MakeListFilter("NUM", "VO", &api.FNumSet);
  api.ProcessAll(GetPayments, nullptr);
}

void GetGSMList(TAPI& api) {
  if (api.JType() != 3) throw EJsonAPIError("GetGSMList: Неправильный вызов функции"_cp, 500);
  // Set before ProcessAll, because GetGSM compares each fuel with it.
  api.FNameFilter = api.Param("NAME");
  api.SetBool("ReplacementTable", api.GSMTbl);
  api.ProcessAll(GetGSM, nullptr);
}

}  // namespace koru
