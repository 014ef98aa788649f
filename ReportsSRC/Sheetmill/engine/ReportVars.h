// The standard report variables every report can show (organisation
// details, station name, current date and time, cash-register numbers), the
// number-format and layout settings of the reports read from the report
// settings file "Reports", and two numeric routines of the text reports.
#pragma once

#include <cstdint>
#include <string>

#include "Library/HostCallbacks.h"

namespace koru {

class TRepGen;
class THTML_Jet;
struct TJetSettings;

// Where the standard variables and settings take the host's values and the
// main settings file (section [Organization]) when a program names its own;
// a report request names its station's file to AddCommonReportVars. Without
// a getter of its own the host's installed getter (HostGetValue) is asked.
struct TReportVarsSource {
  TGetValueProc GetValue = nullptr;  // null: HostGetValue
  std::string CnfFileName;  // empty: "C:\KORU\INI\cnf.set"
};
void SetReportVarsSource(const TReportVarsSource& source);
TReportVarsSource GetReportVarsSource();

// Puts the standard variables into the generator and/or the engine (either
// may be null); KKMNo < 0 leaves out the cash-register values. Settings file
// and host errors reach the caller.
// StationCnfFile is the request's station settings file, read when the
// source names none (empty: "C:\KORU\INI\cnf.set").
void AddCommonReportVars(const std::string& StationCnfFile, TRepGen* RepGen, THTML_Jet* Jet, std::int32_t KKMNo);
// Reads the report settings file into one request's settings: the number
// settings (Settings.Numbers), the separators and the table-header default
// (what the dispatcher keeps in the request's context). Builders read them
// from there (TReportContext::Numbers).
void LoadReportSettings(TJetSettings& Settings);
// Value rounded to Digits decimal places, half away from zero.
long double RoundToDigits(signed char Digits, long double Value);
// The density at 20 degrees Celsius of a fuel of Density (g/cm3) measured at
// Temperature; Density itself when the table cannot convert it.
long double DensityTo20(long double Density, long double Temperature);
// Entry 1 .. 440 of the density table.
long double DensityTableEntry(int Index);

}  // namespace koru
