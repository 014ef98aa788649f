// The report-data unit shared by both report libraries: the plain records in
// which the shift report and the statement reports gather their figures, and
// the tables the report client reads (shift report sections, the text font,
// the default pay-type captions).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Classes.h"

namespace koru {

// A text field of at most N characters: a longer value is cut on assignment,
// as the records keep their names in fixed-size fields.
template <std::size_t N>
class TShortString {
 public:
  TShortString() = default;
  TShortString(std::string_view s) { Assign(s); }  // NOLINT: assigned like a string
  TShortString& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  const std::string& Str() const { return s_; }
  operator const std::string&() const { return s_; }  // NOLINT
  bool operator==(std::string_view other) const { return s_ == other; }
  static constexpr std::size_t MaxLength = N;

 private:
  void Assign(std::string_view s) { s_.assign(s.substr(0, N)); }
  std::string s_;
};

// Running totals of one totals row ("ИТОГО") of a statement report: litres
// from "VOLUME", kilograms from "MASSA", the sum.
class TItogReport : public TObject {
 public:
  long double Litre = 0;
  long double Kg = 0;
  TCurrency Summa;
};

// Receipt type of a sales line made before any row set it.
inline constexpr std::uint8_t kCheckTypeUnset = 6;

// One sales line of the shift report, per fuel grade (or tank), pay type and
// receipt type.
class TSaleItem : public TObject {
 public:
  double Litre = 0;        // "LITRE"
  double Kg = 0;           // "KG"
  TCurrency Summa;         // "SUMMA"
  TCurrency PriceSumma;    // litres times the grade's price
  std::int32_t VidOpl = 0; // "VidOpl"
  std::uint8_t CheckType = kCheckTypeUnset;  // "CheckType"
  TCurrency Count;         // "KOLVO": number of fuellings
};

// One fuel grade of the shift report with its sales lines; the list owns the
// lines.
class TGSMInfo_2 : public TObject {
 public:
  TGSMInfo_2() { Items.OwnsObjects = true; }
  double GsmPrice = 0;
  TStringList Items;  // objects: TSaleItem
};

// One dispenser nozzle of the shift report.
class TTRKInfo : public TObject {
 public:
  std::int32_t TrkIndex = 0;     // "TrkIndex"
  std::int32_t SiloNum = 0;      // "SiloNum" + 1
  std::int32_t Pistolet = 0;     // "Pistolet"
  TShortString<20> GsmName;      // "GsmName"
  double GsmPrice = 0;           // "GsmPrice"
  double UdVes = 0;              // density of the nozzle's tank
  double TrkBeg = 0;             // "TrkBeg"
  double TrkEnd = 0;             // "TrkEnd"
  double Trk2Beg = 0;            // "Trk2Beg"
  double Trk2End = 0;            // "Trk2End"
  double BegElCounter = 0;       // "BegElCounter"
  double EndElCounter = 0;       // "EndElCounter"
  double TrkSmena = 0;           // "TrkSmena" (or "TrkSmenaCor" when corrected)
  double TrkSmenaKgCalc = 0;     // litres times "UdVes"
  double TrkSmenaKg = 0;         // "TrkSmenaKg"
  double TrkSumma = 0;           // litres times the price
  double TrkSmenaM = 0;          // "TrkSmenaM": measuring-vessel fills
  double ElCounter = 0;          // "ElCounter"
  double ExcessSumma = 0;
  double Excess = 0;
  double ExcessNoOverfillSumma = 0;
  double ExcessNoOverfill = 0;
  double CounterDiffSumma = 0;
  double CounterDiff = 0;
  double Pereliv = 0;            // "Pereliv": overfills
};

// One tank of the shift report; the list owns its sales lines.
class TSiloInfo : public TObject {
 public:
  TSiloInfo() { Items.OwnsObjects = true; }
  std::int32_t SiloNum = 0;      // "SiloNum" + 1
  TShortString<15> SiloName;     // "SiloName"
  double MaxVolume = 0;          // "MaxVolume"
  TShortString<20> GsmName;      // "GsmName"
  double GsmPrice = 0;           // "GsmPrice"
  double BegL = 0;               // "SiloBegL"
  double BegCalcL = 0;           // "SiloBegCalcL" or the revised "SiloBegCalcRev"
  double EndL = 0;               // "SiloEndL"
  double EndCalcL = 0;           // "SiloEndCalcL" or "SiloEndCalcRevL"
  double BegKg = 0;              // "SiloBegKg"
  double BegCalcKg = 0;          // "SiloBegCalcKg" or "SILOBEGCALCREVKG"
  double BegCalcKgByDensity = 0; // BegCalcL times UdVesBeg
  double EndKg = 0;              // "SiloEndKg"
  double EndCalcKg = 0;          // "SiloEndCalcKg" or "SiloEndCalcRevKg"
  double EndCalcKgByDensity = 0; // EndCalcL times UdVesEnd
  double BegLevel = 0;           // "SiloBeg"
  double BegCalcLevel = 0;       // not filled by the list builders
  double EndLevel = 0;           // "SiloEnd"
  double EndCalcLevel = 0;       // "SiloEndCalc" or "SiloEndCalcRev"
  bool BegBlocked = false;       // "BEGBLOCKED"
  bool EndBlocked = false;       // "BLOCKED"
  TCurrency BegPressure;         // "BEGPRESSURE"
  TCurrency Pressure;            // "PRESSURE"
  TCurrency BegWater;            // "BEGWASSER"
  double BegCalcL2 = 0;          // not filled by the list builders
  double SurplusL = 0;           // measured change minus book change
  double SurplusKg = 0;
  double Prx = 0;                // "SiloPrx" or "SiloPrxRev"
  double PrxKg = 0;              // "SiloPrKg"
  double PrxFact = 0;            // "PrxFact"
  double PrxFactKg = 0;          // "PrxFactKg"
  double RashL = 0;              // "SiloRashL"
  double RashKg = 0;             // "SiloRashKg"
  double RashFact = 0;           // "SiloRashFact"
  double RashFactKg = 0;         // "SiloRashFactKg"
  double Water = 0;              // "SiloWasser"
  double BegTemper = 0;          // "BEGTEMPER"
  double Temper = 0;             // "SiloTemper"
  double UdVes = 0;              // "UdVes"
  double UdVesBeg = 0;           // "UdVesBeg"
  double UdVesEnd = 0;           // "UdVesEnd"
  TCurrency WaitPrxL;            // "WAITPRXL"
  TCurrency WaitPrxKg;           // "WAITPRXKG"
  TCurrency WaitRsxL;            // "WAITRSXL"
  TCurrency WaitRsxKg;           // "WAITRSXKG"
  TStringList Items;             // objects: TSaleItem
  // Cash (receipt type 0) and non-cash sales of the tank, summed by the
  // tanks section.
  double RealNSumma = 0;
  double RealNLitre = 0;
  double RealNKg = 0;
  double RealBSumma = 0;
  double RealBLitre = 0;
  double RealBKg = 0;
  bool IsBuffer = false;         // the dataset has "IsBuffer" = 1
};

// The sections of the shift report in order (23). With DefaultVidOplNames,
// for the report client's shift-report view, which reads them; the report
// generator only carries them.
const std::vector<std::string>& SmenaRepSectionNames();
inline constexpr const char* ReportFontName = "Courier";
// Pay-type captions by pay-type code 0..13, "&" before the accelerator (for
// the report client, as above).
const std::array<std::string, 14>& DefaultVidOplNames();

}  // namespace koru
