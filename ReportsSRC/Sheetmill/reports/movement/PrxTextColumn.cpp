// The text form of the journals: the variables of one column from the
// current row (the fields of the journal statement are also resolved here).
// The text form repeats the operation's values in each of its columns and
// shows fewer fields than the HTML form.
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "ReportsSRC/Sheetmill/reports/movement/PrxColumns.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru::movement {

// Looks each name up once, so that reading a row needs no search by name. The names must match the
// columns and aliases of PrxStatement exactly: a misspelt one gives a null pointer and then a
// silent 0 or empty text from Num, Int and Text. The fields belong to the data set, so this object
// must not be used after it is gone.
TPrxFields::TPrxFields(TIBDataSet& q) {
  auto f = [&q](const char* name) { return q.FindField(name); };
  OpNum = f("OPNUM");
  SmNum = f("SMNUM");
  CarVolTtn = f("CARVOLTTN");
  SiloLevelBefore = f("SILOLEVELBEFORE");
  SiloLevelAfter = f("SILOLEVELAFTER");
  Fact1 = f("FACT1");
  FactPlotn = f("FACTPLOTN");
  CarUdVesFact = f("CARUDVESFACT");
  CarVolFact = f("CARVOLFACT");
  CarTemperFact = f("CARTEMPERFACT");
  Dopusk = f("DOPUSK");
  Delta = f("DELTA");
  Temper = f("TEMPER");
  UdVes = f("UDVES");
  Operator = f("OPERATOR");
  GsmName = f("GSMNAME");
  BegTime = f("BEGTIME");
  EndTime = f("ENDTIME");
  SiloName = f("SILONAME");
  CarName = f("CARNAME");
  Prim = f("PRIM");
  TtnData = f("TTNDATA");
  TtnNum = f("TTNNUM");
  ContrName = f("CONTRNAME");
  ContrFullName = f("CONTRFULLNAME");
  Inn = f("INN");
  KpName = f("KPNAME");
  KpFullName = f("KPFULLNAME");
  KpInn = f("KPINN");
  NameSliv = f("NAMESLIV");
  MassFromTtn = f("MASSAFROMTTN");
  TypeOper = f("TYPEOPER");
  DensityBefore = f("DENSITYBEFORE");
  DensityAfter = f("DENSITYAFTER");
  TemperBefore = f("TEMPERBEFORE");
  TemperAfter = f("TEMPERAFTER");
  PressureBefore = f("PRESSUREBEFORE");
  PressureAfter = f("PRESSUREAFTER");
  CarMassFact = f("CARMASSAFACT");
  CarHeightFact = f("CARHEIGHTFACT");
  CarType = f("CARTYPE");
  CarSection = f("CARSECTION");
  SName = f("SNAME");
  SFullName = f("SFULLNAME");
  SInn = f("SINN");
}

// Builds the full name, then registers its upper-case form cut to 15 characters. SenderFullName1
// has exactly 15 and is kept whole; SenderFullName10 has 16 and is cut to SENDERFULLNAME1, the key
// column 1 already owns, so column 10 goes without this variable.
void TPrxTextColumns::Set(const char* base, int columnNo, const std::string& value) {
  const std::string name = base + std::to_string(columnNo);
  std::string key = AnsiUpperCase(name);
  if (key.size() > 15) key.resize(15);
  auto [it, fresh] = owners_.emplace(key, name);
  // The full names are compared, not just the keys, so setting the same variable again is allowed
  // and replaces its value.
  if (!fresh && it->second != name) {
    ReportsLog(2, Format("Текстовая форма: переменная %s пропущена, ее имя совпадает с %s"_cp, {name, it->second}));
    return;
  }
  gen_.SetVar(name, value);
}

// Reads the row the data set stands on and does not move it; the caller steps through the rows and
// passes a different column number for each. Variables under a condition are simply not set when
// it fails.
void TPrxTextColumns::Add(int n) {
  auto num = [&](const char* fmt, double v) { return Format(fmt, {v}, fs_); };
  // The three blanks are written even for a NULL or absent time. In the picture, nn means minutes,
  // as mm would mean the month.
  auto time = [](const TField* t) {
    return "   " + (t && !t->IsNull() ? FormatDateTime("hh:nn", t->AsDateTime()) : std::string());
  };
  // A NULL shift number also reads as 0 and is therefore shown as the current shift.
  const int smNum = Int(f_.SmNum);
  const double carVolTtn = Num(f_.CarVolTtn), fact1 = Num(f_.Fact1);
  Set("OpNum", n, Format("%8.0d", {Int(f_.OpNum)}));
  Set("SmNum", n, smNum == 0 ? "текущая"_cp : Format("%8.0d", {smNum}));
  Set("CarVolTtn", n, num("%8.0f", carVolTtn));
  Set("LvlBefore", n, num("%8.0f", Num(f_.SiloLevelBefore)));
  Set("LvlAfter", n, num("%8.0f", Num(f_.SiloLevelAfter)));
  Set("Fact1", n, num("%8.0f", fact1));
  Set("FactPlotn", n, num("%8.4f", Num(f_.FactPlotn)));
  // The products use the unrounded field values, not the texts above: a volume of 1000 at density
  // 0.7546 gives 755 here, while FactPlotn shows 0.7546. If either factor is NULL the result is 0.
  Set("FactKg", n, num("%8.0f", fact1 * Num(f_.FactPlotn)));
  Set("CarFactKg", n, num("%8.0f", carVolTtn * Num(f_.CarUdVesFact)));
  // The schema flag is tested rather than each pointer, so a form for a database without these
  // columns gets no such variables instead of zeros.
  if (s_.HasDensity) {
    Set("DensityBefore", n, num("%8.4f", Num(f_.DensityBefore)));
    Set("DensityAfter", n, num("%8.4f", Num(f_.DensityAfter)));
    Set("TemperBefore", n, num("%8.0f", Num(f_.TemperBefore)));
    Set("TemperAfter", n, num("%8.0f", Num(f_.TemperAfter)));
    Set("PressureBefore", n, num("%8.4f", Num(f_.PressureBefore)));
    Set("PressureAfter", n, num("%8.4f", Num(f_.PressureAfter)));
  }
  if (s_.HasCarMeasures) {
    Set("CARMASSAFACT", n, num("%8.4f", Num(f_.CarMassFact)));
    Set("CARHEIGHTFACT", n, num("%8.4f", Num(f_.CarHeightFact)));
    Set("CARTYPE", n, Text(f_.CarType));
    Set("CARSECTION", n, Text(f_.CarSection));
  }
  if (s_.HasSenderId) {
    Set("Sender", n, Text(f_.SName));
    Set("SenderFullName", n, Text(f_.SFullName));
    Set("SenderINN", n, Text(f_.SInn));
  }
  // The weight by document, from UDVES; CarFactKg above takes the same volume with CARUDVESFACT.
  Set("Ves", n, num("%8.3f", carVolTtn * Num(f_.UdVes)));
  Set("Dopusk", n, num("%8.2f", Num(f_.Dopusk)));
  Set("Temper", n, num("%8.0f", Num(f_.Temper)));
  Set("UdVes", n, num("%8.4f", Num(f_.UdVes)));
  Set("Operator", n, Text(f_.Operator));
  Set("GSMName", n, Text(f_.GsmName));
  // The date of the column is the day the operation ended, so one that runs past midnight carries
  // the later date.
  Set("Date", n, f_.EndTime && !f_.EndTime->IsNull() ? FormatDateTime("dd.mm.yyyy", f_.EndTime->AsDateTime()) : "");
  Set("SiloName", n, Text(f_.SiloName));
  // At most one of the two variables is set. With a document volume of 5000, a delta of 12 sets
  // DeltaPlus to 12 and -12 sets DeltaMinus to 12, without the sign. With volume 0 a positive
  // delta is not shown, while a negative one still is; a delta of 0 sets neither.
  const double delta = Num(f_.Delta);
  if (delta > 0 && carVolTtn > 0.9)
    Set("DeltaPlus", n, num("%8.0f", delta));
  else if (delta < 0)
    Set("DeltaMinus", n, num("%8.0f", -delta));
  // These tests ask whether the column exists, not whether it has a value: a NULL in an existing
  // column is printed as 0.0000.
  if (f_.CarVolFact) Set("CFVol", n, num("%8.4f", Num(f_.CarVolFact)));
  if (f_.CarUdVesFact) Set("CFDen", n, num("%8.4f", Num(f_.CarUdVesFact)));
  if (f_.CarTemperFact) Set("CFTmp", n, num("%8.4f", Num(f_.CarTemperFact)));
  if (f_.CarVolFact && f_.CarUdVesFact) Set("CFVKg", n, num("%8.4f", Num(f_.CarVolFact) * Num(f_.CarUdVesFact)));
  Set("BegTime", n, time(f_.BegTime));
  Set("EndTime", n, time(f_.EndTime));
  if (f_.CarName) Set("Auto", n, Text(f_.CarName));
  if (f_.Prim) Set("FIO", n, Text(f_.Prim));
}

}  // namespace koru::movement
