// The decisions of the general report settings form "Свойства отчетов"
// (section "Reports" of the settings file "Reports"): what each workplace
// mode shows and writes, the separators kept as hexadecimal text, the
// server folder check; and the waybill rights kept in "Cnf" [Role].
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace koru {

class TVarList;

struct TRepPropValues {
  // The common report settings (modes 0 and 3).
  int DecL = 2, DecKg = 2, DecL2 = 2, DecKg2 = 2;
  int RepSmType = 0;  // 0 "По факту", 1 "Расчетная"
  std::string DecimalSeparator, ThousandSeparator;  // one character each
  int SiloReportSortField = 0;
  bool RoundCB = true;  // stored negated as RoundRVal
  int MaxSize = 30, MaxRows = 30000;
  bool FinPrcDelim = false, RezGrGSM = false, RepeatH = true;
  // A remote workplace's own.
  bool LoadRepPropsFromServer = true;
  std::string ServerKORUPath;
  // Mode 0 only.
  bool OneBRep = false;
  // Every mode.
  bool AllowExportReports = true, AllowOldReports = false;
};

struct TRepPropLayout {
  bool SecondPage = false;      // "Настройки отчетов"
  bool ServerPath = false;      // the server folder's label, edit and button
  bool LoadFromServer = false;  // "Использовать параметры ..., настроенные на сервере"
  bool OneBackReport = false;
};
TRepPropLayout RepPropLayout(int workMode);

// Reads what the form shows in the mode (defaults for missing keys).
TRepPropValues LoadRepProps(int workMode);
// Writes the keys of the mode; in modes other than 0 and 3 the running
// switch for server-side report settings follows the box at once.
void SaveRepProps(int workMode, const TRepPropValues& values);

// The hint of a separator box; raises "Разделитель может состоять только
// из одного символа!" for a text that is not one character.
std::string SeparatorHint(const std::string& text);
// OK in modes 0 and 3: raises "Длина разделителя должна быть равна 1".
void CheckSeparators(int workMode, const TRepPropValues& values);
// A chosen server folder (Windows form) with its trailing delimiter;
// raises "Каталог с формами отчетов не найден" when it has no "FORMS".
std::string CheckServerFolder(const std::string& folder);

// The waybill functions' captions, by key "0".."5".
const std::vector<std::string>& WaybillFunctions();
// The user groups of "Cnf" [GroupName] Items (TAB-separated).
std::vector<std::string> WaybillGroups();
// Fills the rights tree: three information lines, then one choice of group
// per function bound to rights[0..5] (default 3).
void BuildWaybillRights(TVarList& list, std::int32_t (&rights)[6], const std::vector<std::string>& groups);
// The whole edit: the tree loaded from "Cnf" [Role], shown by show, saved
// back only on OK (1).
void SelectRoleForTTN(const std::function<int(TVarList&)>& show);

}  // namespace koru
