// The card report: the fuel sales of the chosen pay types over a range of
// shifts or a period, one line per sale, grouped by pay type, fuel and
// discount, with a subtotal after each run of equal discount and after each
// fuel, totals per pay type and for the report. Filled as the text form
// "CardRep" and the HTML template "Отчет по картам" (or its trucker-card
// variant). Amounts are added up exactly in ten-thousandths.
#include <cmath>
#include <limits>
#include <vector>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ten-thousandths as a number.
double Money(std::int64_t v) { return static_cast<double>(v) / 10000.0; }
// A product of two amounts in ten-thousandths, as a number rounded to four decimals.
double Product4(std::int64_t a, std::int64_t b) {
  const long double v = static_cast<long double>(a) * static_cast<long double>(b) / 1e8L;
  return static_cast<double>(RoundToDigits(4, v));
}
// The same product rounded to two decimals, back in ten-thousandths.
std::int64_t Product2(std::int64_t a, std::int64_t b) {
  const long double v = static_cast<long double>(a) * static_cast<long double>(b) / 1e8L;
  return static_cast<std::int64_t>(std::llround(RoundToDigits(2, v) * 10000.0L));
}

// Tenths of a percent, the key that runs of equal discount share.
int DiscountKey(double dsc) { return static_cast<int>(std::trunc(dsc * 10.0 + 0.5)); }

struct TTotals {
  std::int64_t Sum = 0, BaseSum = 0, DscSum = 0, Litres = 0, Kg = 0;
};

struct TSection {
  std::int32_t Code;
  std::string Caption;
};

// The statement, line by line; the card mask and the trucker's person kind
// as the request gives them (the mask bound, the kind an integer).
std::string CardStatement(const std::string& codeList, bool maskGiven, bool discountCards, bool trucker,
                          std::int32_t personKind, bool altData) {
  const std::string kaClause = altData ? std::string() : std::string(" AND (L.KA = 0) ");
  // A zero base price is "no discount" rather than a division by zero.
  auto selectList = [](const std::string& buyer) {
    return "SELECT L.Data, " + buyer +
           ", L.VidOpl, L.GSMName, L.Liter, L.GSMPrice, L.Summa, "
           "ROUND(100 - L.GSMPrice * 100 / NULLIF(L.BasePrice, 0), 1) AS Dsc, L.BasePrice, L.INN, L.IDCNT, "
           "L.ID2CNT, L.PLOTN, IIF(COALESCE(L.MASSA, 0) = 0, L.LITER * L.PLOTN, L.MASSA) AS MASSA\n";
  };
  const std::string dates = "WHERE (L.Data between :BDate AND :EDate)\n";
  const std::string payTypes = "  AND (L.VidOpl IN " + codeList + ")\n";
  std::string sql;
  if (!discountCards) {
    sql = selectList("L.Pokupatel") + "FROM LogTran L\n" + dates + payTypes;
    if (maskGiven) sql += "  AND (L.Pokupatel LIKE :CardMask)\n";
    if (trucker) sql += personKind == 0 ? " AND (L.ID2CNT IN (1,2))\n" : " AND L.ID2CNT=" + std::to_string(personKind) + "\n";
    sql += kaClause + "\n";
    sql += "ORDER BY L.VidOpl, L.GsmName, Dsc, L.Data";
    return sql;
  }
  const std::string join = "FROM LogTran L\nLEFT JOIN LOGTRANDSC LD ON (L.INDEXSALE = LD.INDEXSALE) AND (LD.DSCTYPE IN (3,4))\n";
  sql = "SELECT L.Data, L.Pokupatel, L.VidOpl, L.GSMName, L.Liter, L.GSMPrice, L.Summa, L.DSC, L.BasePrice, L.INN, "
        "L.IDCNT, L.ID2CNT, L.PLOTN, IIF(COALESCE(L.MASSA, 0) = 0, L.LITER * L.PLOTN, L.MASSA) AS MASSA FROM (\n";
  sql += selectList("L.Pokupatel") + join + dates + payTypes + "  AND (COALESCE(LD.DSCPARAM, '') = '')\n";
  if (maskGiven) sql += "  AND (L.Pokupatel LIKE :CardMask)\n";
  sql += kaClause + "\n";
  sql += "UNION ALL\n";
  sql += selectList("'СК:' || COALESCE(LD.DSCPARAM, '') || ':' || CAST(LD.DSCVAL AS NUMERIC(15,1)) || '%' AS Pokupatel"_cp) +
         join + dates + kaClause + "\n" + "  AND (COALESCE(LD.DSCPARAM, '') <> '')\n";
  if (maskGiven) sql += "  AND (LD.DSCPARAM LIKE :CardMask2)\n";
  sql += ") L\n";
  sql += "ORDER BY L.VidOpl, L.GsmName, L.Dsc, L.Data";
  return sql;
}

std::string PersonTypeText(std::int32_t id2cnt) {
  switch (id2cnt) {
    case 1: return "Физическое лицо"_cp;
    case 2: return "Юридическое лицо"_cp;
    default: return "?";
  }
}

}  // namespace

std::string CreateCardReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, TDateTime begDate,
                             TDateTime endDate, Variant vidOplFlags, std::string cardMask, bool useDiscountCards,
                             Variant vidOplList, std::int32_t personKind, std::string mode) {
  try {
    const bool trucker = mode == "TruckerRep";
    if (trucker) useDiscountCards = false;
    TIBDatabase& db = creator.StationDb();
    const TShiftRange range = ResolveOpenShift(begSmena, endSmena, begDate, endDate);

    // Sections in output order: the flagged pay types first.
    BuildVidOplSelection(vidOplFlags, vidOplList);
    std::vector<TSection> sections;
    std::string codes;
    for (const TPayTypeEntry& p : FlaggedPayTypes(vidOplFlags)) {
      sections.push_back({p.Code, p.Name});
      codes += (codes.empty() ? "" : ",") + std::to_string(p.Code);
    }
    const std::string codeList = "(" + (codes.empty() ? std::string("-1") : codes) + ")";
    if (useDiscountCards && !creator.Schema().HasTable("LOGTRANDSC"))
      throw EReportFrameError("В базе данных нет таблицы скидок LOGTRANDSC"_cp);

    TReportTempFile temp;
    TReportQuery q(db, CardStatement(codeList, !cardMask.empty(), useDiscountCards, trucker, personKind,
                                                creator.Context().AltData()), creator.Context().RowCap());
    q.ParamByName("BDate").SetAsDateTime(range.BegDate);
    q.ParamByName("EDate").SetAsDateTime(range.EndDate);
    if (!cardMask.empty()) {
      q.ParamByName("CardMask").SetAsString(cardMask);
      if (useDiscountCards) q.ParamByName("CardMask2").SetAsString(cardMask);
    }

    std::string html;
    {
      TFileRepGen gen("C:\\KORU\\FORMS\\REPORT\\CardRep.frm", temp.Name, true, 0, 1, creator.Context().AltDataMode());
      THTML_Jet jet(creator.Context().Settings(), TemplateFile(trucker ? "Отчет по картам Дальнобойщик.html"_cp : "Отчет по картам.html"_cp), "",
                    false, 0);
      jet.Init();
      AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
      const TReportNumberSettings numbers = creator.Context().Settings().Numbers;
      const std::string& litres = numbers.DecL2Format;
      const std::string& kg = numbers.DecKg2Format;
      const std::string money = creator.Context().Settings().MoneyFormat;

      const std::string smNum = ShiftRangeText(range);
      gen.SetVar("SmNum", smNum);
      jet.Add("SmNum", smNum);
      gen.SetVar("BegDate", FormatDateTime("dd.mm.yy hh:nn", range.BegDate));
      jet.AddDateTime("BegDate", "dd.mm.yyyy hh:nn", range.BegDate);
      gen.SetVar("EndDate", FormatDateTime("dd.mm.yy hh:nn", range.EndDate));
      jet.AddDateTime("EndDate", "dd.mm.yyyy hh:nn", range.EndDate);
      const std::string today = FormatDateTime("dd.mm.yyyy", Date());
      gen.SetVar("CurDate", today);
      jet.Add("CurDate", today);

      TComponent owner;
      TClientDataSet rows(&owner);
      CopyToClientDataSet(q.DataSet(), rows);

      // Discount-card sales of pay types not flagged get sections of their own.
      std::int32_t last = 0;
      bool first = true;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const std::int32_t code = rows.FieldByName("VidOpl").AsInteger();
        if (!first && code == last) continue;
        first = false;
        last = code;
        bool listed = false;
        for (const TSection& s : sections) listed = listed || s.Code == code;
        if (listed) continue;
        std::string name;
        if (!PayTypeNameOfCode(code, name)) name = "Имя не определено"_cp;
        sections.push_back({code, std::to_string(code) + ":" + name});
      }
      if (sections.empty())
        throw EReportFrameError(
            "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта \"Отчет по отливам\""_cp);

      TTotals report;
      for (const TSection& section : sections) {
        rows.SetFilter("VidOpl = " + std::to_string(section.Code));
        rows.SetFiltered(true);
        rows.First();
        if (rows.Eof()) continue;
        TTotals total;
        std::int64_t fuelSum = 0, fuelLitres = 0, fuelKg = 0, runSum = 0, runLitres = 0, runKg = 0;
        int nn = 0;
        jet.AddText("VidOpl", section.Caption);
        auto f = [&](const char* n) -> TClientField& { return rows.FieldByName(n); };
        while (!rows.Eof()) {
          const TDateTime data = f("Data").AsDateTime();
          const std::string buyer = f("Pokupatel").AsString();
          const std::string gsm = f("GSMName").AsString();
          const std::int64_t liter = f("Liter").AsCurrency(), price = f("GSMPrice").AsCurrency(),
                             summa = f("Summa").AsCurrency(), base = f("BasePrice").AsCurrency(),
                             massa = f("MASSA").AsCurrency(), plotn = f("PLOTN").AsCurrency();
          const double dsc = f("Dsc").AsFloat();
          const int key = DiscountKey(dsc);
          fuelSum += summa, fuelLitres += liter, fuelKg += massa;
          runSum += summa, runLitres += liter, runKg += massa;
          ++nn;

          gen.SetVar("NN", Format("%3d", {nn}));
          jet.AddInteger("NN", nn);
          gen.SetVar("Date", FormatDateTime("dd.mm.yyyy", data));
          jet.AddDateTime("Date", "dd.mm.yyyy", data);
          gen.SetVar("Time", FormatDateTime("hh:nn", data));
          jet.AddDateTime("Time", "hh:nn", data);
          gen.SetVar("CardNum", buyer);
          jet.AddText("CardNum", buyer);
          gen.SetVar("VidOpl", section.Caption);
          gen.SetVar("GSM", gsm);
          jet.AddText("GSM", gsm);
          gen.SetVar("Kolvo", creator.Context().Number("%7.2n", Money(liter)));
          jet.AddFloat("Kolvo", litres, Money(liter));
          jet.AddFloat("Plotn", "%.3n", Money(plotn));
          jet.AddFloat("Massa", kg, Money(massa));
          gen.SetVar("Price", creator.Context().Number("%7.2n", Money(price)));
          jet.AddMoney("Price", "", Money(price));
          gen.SetVar("Summa", creator.Context().Number("%9.2n", Money(summa)));
          jet.AddMoney("Summa", "", Money(summa));
          if (dsc != 0) {
            // One percent sign after the value, as the subtotal lines show it.
            gen.SetVar("Dsc", Format("%2.1n%%", {key / 10.0}));
            jet.AddFloat("Dsc", "%.1n%%", key / 10.0);
          }
          const double bsum = Product4(liter, base);
          const double dsum = static_cast<double>(RoundToDigits(4, static_cast<long double>(bsum) - Money(summa)));
          gen.SetVar("DSum", creator.Context().Number("%7.2n", dsum));
          jet.AddMoney("DSum", "", dsum);
          gen.SetVar("BPr", creator.Context().Number("%7.2n", Money(base)));
          jet.AddMoney("BPr", "", Money(base));
          gen.SetVar("BSum", creator.Context().Number("%7.2n", bsum));
          jet.AddMoney("BSum", "", bsum);
          if (trucker) {
            jet.AddText("C_INN", f("INN").AsString());
            jet.AddText("C_NAME", f("IDCNT").AsString());
            jet.Add("C_TYPE", PersonTypeText(f("ID2CNT").IsNull() ? 0 : f("ID2CNT").AsInteger()));
          }

          const std::int64_t base2 = Product2(liter, base);
          total.Sum += summa;
          total.BaseSum += base2;
          total.DscSum += base2 - summa;
          total.Litres += liter;
          total.Kg += massa;

          rows.Next();
          jet.EndLine();
          gen.PrintRepeat();
          gen.ClearVars();

          const bool end = rows.Eof();
          const bool otherFuel = end || f("GSMName").AsString() != gsm;
          const bool runEnds = otherFuel || DiscountKey(f("Dsc").AsFloat()) != key;
          if (runEnds && key >= 0) {
            gen.SetVar("GSM", gsm);
            gen.SetVar("Dsc", Format("%2.1n%%", {key / 10.0}));
            gen.SetVar("Summa", creator.Context().Number("%9.2n", Money(runSum)));
            gen.SetVar("Kolvo", creator.Context().Number("%7.2n", Money(runLitres)));
            gen.SetVar("NN", "----");
            gen.SetVar("CardNum", "---------");
            gen.SetVar("Date", "----------");
            gen.SetVar("Time", "-----");
            gen.PrintRepeat();
            gen.ClearVars();
            jet.AddText("GSM", gsm);
            jet.AddFloat("Dsc", "%.1n%%", key / 10.0);
            jet.AddMoney("Summa", "", Money(runSum));
            jet.AddFloat("Kolvo", litres, Money(runLitres));
            jet.AddFloat("Massa", kg, Money(runKg));
            jet.AddFloat("NN", "Итого:"_cp, kNaN);
            jet.Add("CardNum", "---------");
            jet.AddDateTime("Date", "----------", -1);
            jet.AddDateTime("Time", "-----", -1);
            jet.EndLine();
          }
          if (runEnds) runSum = runLitres = runKg = 0;
          if (otherFuel) {
            gen.SetVar("GSM", gsm);
            gen.SetVar("Summa", creator.Context().Number("%9.2n", Money(fuelSum)));
            gen.SetVar("Dsc", "-----");
            gen.SetVar("CardNum", "---------");
            gen.SetVar("NN", "----");
            gen.SetVar("Date", "----------");
            gen.SetVar("Time", "-----");
            gen.SetVar("Kolvo", creator.Context().Number("%7.2n", Money(fuelLitres)));
            gen.PrintRepeat();
            gen.ClearVars();
            jet.AddText("GSM", gsm);
            jet.AddMoney("Summa", "", Money(fuelSum));
            jet.AddFloat("Dsc", "-----", kNaN);
            jet.Add("CardNum", "---------");
            jet.AddFloat("NN", "Итого по ГСМ:"_cp, kNaN);
            jet.AddDateTime("Date", "----------", -1);
            jet.AddDateTime("Time", "-----", -1);
            jet.AddFloat("Kolvo", litres, Money(fuelLitres));
            jet.AddFloat("Massa", kg, Money(fuelKg));
            jet.EndLine();
            fuelSum = fuelLitres = fuelKg = 0;
          }
        }
        report.Sum += total.Sum;
        report.BaseSum += total.BaseSum;
        report.DscSum += total.DscSum;
        report.Litres += total.Litres;
        report.Kg += total.Kg;
        gen.SetVar("SummaAll", creator.Context().Number("%9.2n", Money(total.Sum)));
        gen.SetVar("Vol", creator.Context().Number("%9.2n", Money(total.Litres)));
        gen.EndGroup();
        jet.AddOutItogFloat("SummaAll", money, Money(total.Sum));
        jet.AddOutItogFloat("BSumAll", money, Money(total.BaseSum));
        jet.AddOutItogFloat("DSumAll", money, Money(total.DscSum));
        jet.AddOutItogFloat("Vol", litres, Money(total.Litres));
        jet.AddOutItogFloat("Mas", kg, Money(total.Kg));
        jet.EndOGroup();
      }
      gen.SetVar("VidOplSum", creator.Context().Number("%9.2n", Money(report.Sum)));
      gen.SetVar("VidOplVol", creator.Context().Number("%9.2n", Money(report.Litres)));
      jet.AddMoney("VidOplSum", "", Money(report.Sum));
      jet.AddMoney("VidOplBSum", "", Money(report.BaseSum));
      jet.AddMoney("VidOplDSum", "", Money(report.DscSum));
      jet.AddFloat("VidOplVol", litres, Money(report.Litres));
      jet.AddFloat("VidOplMas", kg, Money(report.Kg));
      gen.EndReport();
      jet.EndDoc();
      jet.GetReady(html);
    }
    std::string text;
    LoadFileToString(temp.Name, text);
    creator.Html = html;
    return text;
  } catch (...) {
    RaiseWrapped("Отчет по картам"_cp);
  }
}

}  // namespace koru
