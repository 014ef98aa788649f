// Standard report variables, report number settings and the numeric tables.
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"

#include <cmath>
#include <mutex>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Guards g_source, the one piece of state here that changes while the program runs. Readers copy
// it under the lock and release it at once, so no host getter or file read runs while it is held.
std::mutex g_sourceLock;
TReportVarsSource g_source;

// The source's own getter wins over the process-wide HostGetValue; with neither set this raises,
// so callers need no null check.
Variant Ask(const TReportVarsSource& src, std::int32_t id, std::int32_t sub) {
  TGetValueProc get = src.GetValue ? src.GetValue : HostGetValue;
  if (!get) throw Exception("Host value getter is not installed");
  return AskHostValue(get, id, sub);
}

// Rows must ascend: DensityTo20 stops at the first entry not below the density it looks up.
const long double kDensity[440] = {
#include "ReportsSRC/Sheetmill/engine/DensityTable.inc"
};

}  // namespace

void SetReportVarsSource(const TReportVarsSource& source) {
  std::lock_guard<std::mutex> g(g_sourceLock);
  g_source = source;
}

TReportVarsSource GetReportVarsSource() {
  std::lock_guard<std::mutex> g(g_sourceLock);
  return g_source;
}

// RepGen and Jet are independent targets and either may be null. A negative KKMNo leaves the three
// KKM variables unset; otherwise it goes to the host as the sub-index.
void AddCommonReportVars(const std::string& StationCnfFile, TRepGen* RepGen, THTML_Jet* Jet, std::int32_t KKMNo) {
  const TReportVarsSource src = GetReportVarsSource();
  static const char* const kKeys[14] = {"OrgName", "SubOrgName", "Address",  "INN",           "KPP",
                                        "RSchet",  "KSchet",     "Bank",     "BIK",           "OKPO",
                                        "HeadName", "AccountantName", "ManagerName", "OperatorName"};
  // Filled in kKeys order and read by fixed index in pairs below, so a key added or moved in one
  // place must be matched in the other.
  std::string org[14];
  {
    // The source's file when one is set, else the request's station file.
    std::string cnf = src.CnfFileName;
    if (cnf.empty()) cnf = StationCnfFile;
    // Third choice: with neither the source's file nor the station file named, the default
    // settings file is read.
    TSafeIniFile ini(cnf.empty() ? CnfFileName() : cnf);
    for (int i = 0; i < 14; ++i) org[i] = ini.ReadString("Organization", kKeys[i], "");
  }
  // Names in the order they are set; "BankName" holds key "Bank".
  auto pairs = [&](const std::string& station) {
    return std::vector<std::pair<std::string, std::string>>{
        {"MOVRA", station},      {"OrgName", org[0]},         {"SubOrgName", org[1]},
        {"Address", org[2]},     {"INN", org[3]},             {"KPP", org[4]},
        {"INN/KPP", org[3] + "/" + org[4]},                   {"RSchet", org[5]},
        {"KSchet", org[6]},      {"BankName", org[7]},        {"BIK", org[8]},
        {"OKPO", org[9]},        {"HeadName", org[10]},       {"AccountantName", org[11]},
        {"ManagerName", org[12]}, {"OperatorName", org[13]}};
  };
  static const char* const kDateNames[3] = {"CurDate", "CurTime", "CurDateTime"};
  static const char* const kDateFormats[3] = {"dd.mm.yyyy", "hh:nn:ss", "dd.mm.yyyy hh:nn:ss"};
  if (RepGen) {
    for (auto& [n, v] : pairs(Ask(src, HostValue::StationName, 0).AsString())) RepGen->SetVar(n, v);
    for (int i = 0; i < 3; ++i) RepGen->SetVar(kDateNames[i], FormatDateTime(kDateFormats[i], Now()));
  }
  // The HTML form gets the values escaped: they come from settings files and
  // the host, and a name such as ООО "Ромашка" is text, not markup.
  if (Jet) {
    for (auto& [n, v] : pairs(Ask(src, HostValue::StationName, 0).AsString())) Jet->AddText(n, v);
    for (int i = 0; i < 3; ++i) Jet->AddDateTime(kDateNames[i], kDateFormats[i], Now());
  }
  if (KKMNo >= 0) {
    static const std::pair<const char*, std::int32_t> kKkm[3] = {
        {"KKMModel", HostValue::KkmModel}, {"KKMNum", HostValue::KkmFactoryNumber}, {"KKMRNum", HostValue::KkmRegNumber}};
    if (RepGen)
      for (auto& [n, id] : kKkm) RepGen->SetVar(n, Ask(src, id, KKMNo).AsString());
    if (Jet)
      for (auto& [n, id] : kKkm) Jet->AddText(n, Ask(src, id, KKMNo).AsString());
  }
}

void LoadReportSettings(TJetSettings& Settings) {
  const TReportVarsSource src = GetReportVarsSource();
  TSafeIniFile ini(CnfFileName("Reports"));
  const char* s = "Reports";
  TReportNumberSettings& n = Settings.Numbers;
  n.DecL = ini.ReadInteger(s, "DecL", 2);
  n.DecKg = ini.ReadInteger(s, "DecKg", 2);
  // The default is an ordinary argument, so the host is asked even when the file holds the key,
  // and a missing getter raises here either way.
  n.DecL2 = ini.ReadInteger(s, "DecL2", Ask(src, HostValue::VolumeDecimals, 0).AsInteger());
  n.DecKg2 = ini.ReadInteger(s, "DecKg2", Ask(src, HostValue::VolumeDecimals, 0).AsInteger());
  // Built from the value just read: DecL2 of 3 gives "%.3n".
  n.DecL2Format = "%." + std::to_string(n.DecL2) + "n";
  n.DecKg2Format = "%." + std::to_string(n.DecKg2) + "n";
  n.RepSmType = static_cast<std::uint8_t>(ini.ReadInteger(s, "RepSmType", 0) & 0xFF);
  n.SiloReportSortField = ini.ReadInteger(s, "SiloReportSortField", 0);
  // Stored negated: without the RoundRVal key the flag is true.
  n.NotRoundRVal = !ini.ReadBool(s, "RoundRVal", false);
  const TFormatSettings& fs = DefaultFormatSettings();
  const std::string dec = ini.ReadHexString(s, "DecimalSeparator", std::string(1, fs.DecimalSeparator));
  const std::string thou = ini.ReadHexString(s, "ThousandSeparator", std::string(1, fs.ThousandSeparator));
  // Only a single character can be a separator; anything else gives the process's own.
  Settings.ReportFormatSettings.DecimalSeparator = dec.size() == 1 ? dec[0] : fs.DecimalSeparator;
  Settings.ReportFormatSettings.ThousandSeparator = thou.size() == 1 ? thou[0] : fs.ThousandSeparator;
  n.FinPrcDelim = ini.ReadBool(s, "FinPrcDelim", false);
  n.RezGrGSM = ini.ReadBool(s, "RezGrGSM", false);
  Settings.RepeatTableHeaderDefault = ini.ReadBool(s, "RepeatH", true);
}

// Rounds the magnitude and restores the sign, so halves go away from zero: 2.345 and -2.345 with 2
// digits give 2.35 and -2.35. The slight excess over 0.5 lifts products that binary fractions
// leave just under a half.
long double RoundToDigits(signed char Digits, long double Value) {
  const bool negative = Value < 0;
  const long double v = std::fabs(Value);
  long double r;
  if (Digits == 0) {
    r = std::trunc(v + 0.5000000001L);
  } else if (Digits > 0) {
    long double p = 1;
    for (int i = 0; i < Digits; ++i) p *= 10;
    r = std::trunc(v * p + 0.5000000001L) / p;
  } else {
    // Negative Digits round to tens, hundreds and so on: -2 turns 1250 into 12.5, then 13, then
    // 1300.
    long double p = 1;
    for (int i = 0; i < -Digits; ++i) p *= 10;
    r = std::trunc(v / p + 0.5000000001L) * p;
  }
  return negative ? -r : r;
}

// Index counts from 1 and must lie within 1 to 440; the caller ensures it.
long double DensityTableEntry(int Index) { return kDensity[Index - 1]; }

// Finds the row pair i-1, i around D, moves it by T - 20 rows, one per degree, and interpolates
// there with the same fraction. For i = 100 and T = 25 the pair is 104 and 105; at T = 20 it stays
// 99 and 100, which gives D back. Input the table cannot serve returns D unchanged.
long double DensityTo20(long double D, long double T) {
  if (!std::isfinite(D) || !std::isfinite(T)) return D;
  int i = 440;
  for (int k = 1; k <= 440; ++k)
    if (kDensity[k - 1] >= D) {
      i = k;
      break;
    }
  // Tested before the casts to int, since a huge T would not fit one. Row i needs a predecessor
  // for lo, hence i of at least 2.
  if (i + T - 21 < 1 || i + T - 20 > 440 || i < 2) return D;
  const long double j1 = std::nearbyint(i + T - 21);  // halves to even
  const long double j2 = std::nearbyint(i + T - 20);
  const int a = static_cast<int>(j1), b = static_cast<int>(j2);
  if (a < 1 || b < 1 || a > 440 || b > 440) return D;
  const long double lo = kDensity[i - 2], hi = kDensity[i - 1];
  const long double r = kDensity[a - 1] + (kDensity[b - 1] - kDensity[a - 1]) * (D - lo) / (hi - lo);
  // Two equal neighbouring rows make hi - lo zero; the infinity or NaN from that division ends
  // here as D.
  return std::isfinite(r) ? r : D;
}

}  // namespace koru
