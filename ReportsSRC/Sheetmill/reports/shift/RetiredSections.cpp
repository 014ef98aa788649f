// Sections 6 and 7 of the shift report, two older forms the HTML report no
// longer offers: the fuel movement by tank and the non-cash sales by fuel
// grade and pay type. Their text forms are still filled; the HTML gets a
// notice naming the template to use instead.
#include <string>

#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/shift/SectionKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

const std::string& TankMovementNotice() {
  static const std::string s =
      "\n\rФорма \"Движение НП\" из новой версии построителя отчетов исключена. "_cp
      "Используйте вместо нее дополнительную копию шаблона Информации о резервуарах, "_cp
      "присоединяемую к сменному отчету в окне Свойств."_cp;
  return s;
}

const std::string& NonCashSalesNotice() {
  static const std::string s =
      "\r\nФорма \"Расшифровка реализации по б/н\" из новой версии построителя отчетов исключена. "_cp
      "Используйте вместо нее дополнительную копию шаблона Финансового отчета, "_cp
      "присоединяемую к сменному отчету в окне Свойств."_cp;
  return s;
}

// Running totals for one tank, starting at zero, so a tank with no matching sales still prints
// zeros.
struct TSales {
  double Litre = 0, Kg = 0, Summa = 0;
};

// Prints one repeat block per tank into a temporary file through the text form, then gives the
// file's contents back in sectionText. The sales lines are the ones FillSiloList keeps for each
// tank, one per pay type and receipt type.
void FillTankMovement(TCloseSmenaRep& rep, const std::string& textForm, std::string& sectionText) {
  TReportTempFile temp;
  {
    TFileRepGen text(rep.FormFileName(textForm, "Smena5.FRM"), temp.Name, true, 0, 1, rep.Context().AltDataMode());
    double cashSums = 0;
    for (int i = 0; i < rep.SiloList()->Count(); ++i) {
      const auto& t = *static_cast<const TSiloInfo*>(rep.SiloList()->GetObject(i));
      TSales cash, nonCash;
      for (int k = 0; k < t.Items.Count(); ++k) {
        const auto& line = *static_cast<const TSaleItem*>(t.Items.GetObject(k));
        // A receipt type that is neither cash nor non-cash, such as 6, is skipped and so is
        // missing from the Itog figures as well.
        TSales* to = IsCashCheck(line.CheckType) ? &cash : IsNonCashCheck(line.CheckType) ? &nonCash : nullptr;
        if (!to) continue;
        to->Litre += line.Litre;
        to->Kg += line.Kg;
        to->Summa += CurrencyValue(line.Summa);
      }
      // Only cash money is carried to the ItogoRub line under the table. With 500.00 cash and
      // 200.00 non-cash on a tank, ItogS shows 700.00 but this sum grows by 500.00.
      cashSums += cash.Summa;
      auto num = [&](const char* name, const char* picture, double v) { text.SetVar(name, Num(rep, picture, v)); };
      text.ClearVars();
      text.SetVar("S", std::to_string(t.SiloNum));
      text.SetVar("SiloName", t.SiloName);
      text.SetVar("Gsm", t.GsmName);
      num("BOL", "%7.0f", t.BegL);
      num("BOK", "%7.0f", t.BegKg);
      num("PL", "%7.0f", t.Prx);
      num("PK", "%7.0f", t.PrxKg);
      num("RNL", "%8.2f", cash.Litre);
      num("RNKg", "%8.2f", cash.Kg);
      num("RNR", "%8.2f", cash.Summa);
      num("RBL", "%8.2f", nonCash.Litre);
      num("RBKg", "%8.2f", nonCash.Kg);
      num("RBR", "%8.2f", nonCash.Summa);
      num("Itog", "%8.2f", cash.Litre + nonCash.Litre);
      num("ItogKg", "%8.2f", cash.Kg + nonCash.Kg);
      num("ItogS", "%8.2f", cash.Summa + nonCash.Summa);
      num("EOL", "%7.0f", t.EndL);
      num("EOK", "%7.0f", t.EndKg);
      text.PrintRepeat();
      // Cleared again after printing, so the last tank's values are not still set when the closing
      // part with ItogoRub is written.
      text.ClearVars();
    }
    text.SetVar("ItogoRub", Num(rep, "%14.0n", cashSums));
    text.EndReport();
  }
  // Read only after the inner block has ended, so the generator is already destroyed, while temp
  // still lives and holds the file name.
  LoadFileToString(temp.Name, sectionText);
}

// The named pair of variables of a pay type, or none.
std::pair<const char*, const char*> PayTypePair(std::int32_t vidOpl) {
  // Types without a case, such as 5 and 6, give a null pair; the caller tests the first name
  // before setting either variable.
  switch (vidOpl) {
    case 1: return {"TL", "TK"};
    case 2: return {"BL", "BK"};
    case 3: return {"BNL", "BNK"};
    case 4: return {"VL", "VK"};
    case 7: return {"ATL", "ATK"};
    case 8: return {"BEL", "BEK"};
    case 9: return {"TLL", "TLK"};
    default: return {nullptr, nullptr};
  }
}

void FillNonCashSales(TCloseSmenaRep& rep, const TStringList& grades, const std::string& textForm,
                      std::string& sectionText) {
  TReportTempFile temp;
  {
    TFileRepGen text(rep.FormFileName(textForm, "Smena6.FRM"), temp.Name, true, 0, 1, rep.Context().AltDataMode());
    const TReportNumberSettings& n = rep.Context().Numbers();
    // With 2 decimals set for litres the picture becomes "%6.2n".
    const std::string lp = DecPicture(6, n.DecL2), kp = DecPicture(6, n.DecKg2);
    for (int i = 0; i < grades.Count(); ++i) {
      const auto& g = *static_cast<const TGSMInfo_2*>(grades.GetObject(i));
      text.ClearVars();
      // The list key is the grade name, and BuildGsmList adds "=" and the price to it when
      // FinPrcDelim is on, so both variables may carry the price too.
      text.SetVar("Gsm", grades.Get(i));
      text.SetVar("GsmName", grades.Get(i));
      text.SetVar("Price", Num(rep, "%8.2n", g.GsmPrice));
      for (int k = 0; k < g.Items.Count(); ++k) {
        const auto& item = *static_cast<const TSaleItem*>(g.Items.GetObject(k));
        // Rounded half away from zero before formatting: at one decimal 12.25 litres prints as
        // 12.3.
        const std::string l = Num(rep, lp, Round(n.DecL2, item.Litre)), kg = Num(rep, kp, Round(n.DecKg2, item.Kg));
        const auto [litres, kilograms] = PayTypePair(item.VidOpl);
        if (litres) {
          text.SetVar(litres, l);
          text.SetVar(kilograms, kg);
        }
        if (IsNonCashCheck(item.CheckType)) {
          // The number in the name is the line's position in this grade's list, not its pay type:
          // a non-cash line at position 2 fills L2 and K2, and lines of other receipt types leave
          // their numbers unset.
          text.SetVar("L" + std::to_string(k), l);
          text.SetVar("K" + std::to_string(k), kg);
        }
      }
      text.PrintRepeat();
      text.ClearVars();
    }
    text.EndReport();
  }
  LoadFileToString(temp.Name, sectionText);
}

}  // namespace

void BuildTankMovementSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string&,
                              std::string& sectionText) {
  try {
    FillTankMovement(rep, textForm, sectionText);
    // Added after the text form has been filled, so a failure there goes to ReportSectionFailure
    // without the notice.
    rep.AppendHtml(TankMovementNotice());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Движение НП\": "_cp, e, sectionText);
  }
}

void BuildNonCashSalesSection(TCloseSmenaRep& rep, const std::string& textForm, const std::string&,
                              std::string& sectionText) {
  try {
    // BuildGsmListByPayType must have made this list beforehand, since it is dereferenced here;
    // the receipt types chosen there decide which quantities appear.
    FillNonCashSales(rep, *rep.GsmListByPayType(), textForm, sectionText);
    rep.AppendHtml(NonCashSalesNotice());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Расшифровка реализации по б/н\": "_cp, e,
                         sectionText);
  }
}

}  // namespace koru
