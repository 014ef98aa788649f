// The card report: the fuel sales of the chosen pay types over a range of
// shifts or a period, one line per sale, grouped by pay type, fuel and
// discount, with a subtotal after each run of equal discount and after each
// fuel, totals per pay type and for the report. Filled as the text form
// "CardRep" and the HTML template "Отчет по картам" (or its trucker-card
// variant). Amounts are added up exactly in ten-thousandths.
//
// Made in three steps: LoadCardSales reads the sales of the chosen pay types,
// GroupCardSales puts them into pay-type sections, runs of one fuel and runs
// of equal discount with their totals, WriteCardReport fills both forms.
#include <cmath>
#include <limits>
#include <utility>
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

// Passed as the value for subtotal cells that show a label or dashes, where the format argument is
// itself the text to print.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ten-thousandths as a number.
double Money(std::int64_t v) { return static_cast<double>(v) / 10000.0; }
// A product of two amounts in ten-thousandths, as a number rounded to four decimals.
double Product4(std::int64_t a, std::int64_t b) {
  // Each factor carries a scale of 10^4, so the product carries 10^8 and dividing by 1e8 gives the
  // plain value: 10.55 litres at 50.25 is 105500 * 502500 / 1e8 = 530.1375. The casts come before
  // the multiplication because two amounts of a million (1e10 each) would already overflow 64
  // bits.
  const long double v = static_cast<long double>(a) * static_cast<long double>(b) / 1e8L;
  return static_cast<double>(RoundToDigits(4, v));
}
// The same product rounded to two decimals, back in ten-thousandths.
std::int64_t Product2(std::int64_t a, std::int64_t b) {
  // Same scaling as Product4, but the result goes back to an integer for exact summing: 530.1375
  // becomes 530.14 and is returned as 5301400.
  const long double v = static_cast<long double>(a) * static_cast<long double>(b) / 1e8L;
  return static_cast<std::int64_t>(std::llround(RoundToDigits(2, v) * 10000.0L));
}

// Tenths of a percent, the key that runs of equal discount share.
int DiscountKey(double dsc) { return static_cast<int>(std::trunc(dsc * 10.0 + 0.5)); }

// Integer sums in ten-thousandths, used for one pay type and for the whole report. DscSum is kept
// equal to BaseSum minus Sum by the way GroupCardSales adds each sale.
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
  // With altData set the clause is empty and the KA column is not looked at; otherwise only rows
  // with KA = 0 are read. Each variant of the statement appends it.
  const std::string kaClause = altData ? std::string() : std::string(" AND (L.KA = 0) ");
  // A zero base price is "no discount" rather than a division by zero.
  auto selectList = [](const std::string& buyer) {
    // The discount is derived from the two prices: sold at 45 with a base of 50 gives 100 - 45 *
    // 100 / 50 = 10.0. A stored mass that is null or zero is replaced by litres times density.
    return "SELECT L.Data, " + buyer +
           ", L.VidOpl, L.GSMName, L.Liter, L.GSMPrice, L.Summa, "
           "ROUND(100 - L.GSMPrice * 100 / NULLIF(L.BasePrice, 0), 1) AS Dsc, L.BasePrice, L.INN, L.IDCNT, "
           "L.ID2CNT, L.PLOTN, IIF(COALESCE(L.MASSA, 0) = 0, L.LITER * L.PLOTN, L.MASSA) AS MASSA\n";
  };
  // BETWEEN takes in both ends, so a sale exactly at BDate or EDate belongs to the report.
  const std::string dates = "WHERE (L.Data between :BDate AND :EDate)\n";
  const std::string payTypes = "  AND (L.VidOpl IN " + codeList + ")\n";
  std::string sql;
  if (!discountCards) {
    sql = selectList("L.Pokupatel") + "FROM LogTran L\n" + dates + payTypes;
    if (maskGiven) sql += "  AND (L.Pokupatel LIKE :CardMask)\n";
    // Kind 0 stands for both person kinds, 1 and 2; another value selects just that kind.
    if (trucker) sql += personKind == 0 ? " AND (L.ID2CNT IN (1,2))\n" : " AND L.ID2CNT=" + std::to_string(personKind) + "\n";
    sql += kaClause + "\n";
    // GroupCardSales compares a sale only with the run before it, so its fuel and discount runs
    // depend on this order. Changing it would split runs and repeat their subtotals.
    sql += "ORDER BY L.VidOpl, L.GsmName, Dsc, L.Data";
    return sql;
  }
  // The DSCTYPE test stands in the join condition, not in WHERE, so that sales with no matching
  // LOGTRANDSC row survive the join and can reach the first half of the union.
  const std::string join = "FROM LogTran L\nLEFT JOIN LOGTRANDSC LD ON (L.INDEXSALE = LD.INDEXSALE) AND (LD.DSCTYPE IN (3,4))\n";
  // The union is wrapped in an outer SELECT so that one ORDER BY sorts both halves together. The
  // alias L now names the union, whose Dsc is already computed.
  sql = "SELECT L.Data, L.Pokupatel, L.VidOpl, L.GSMName, L.Liter, L.GSMPrice, L.Summa, L.DSC, L.BasePrice, L.INN, "
        "L.IDCNT, L.ID2CNT, L.PLOTN, IIF(COALESCE(L.MASSA, 0) = 0, L.LITER * L.PLOTN, L.MASSA) AS MASSA FROM (\n";
  // First half: sales of the chosen pay types. The two halves test the same COALESCE with = and
  // with <>, so a joined row falls into exactly one of them and UNION ALL cannot repeat it.
  sql += selectList("L.Pokupatel") + join + dates + payTypes + "  AND (COALESCE(LD.DSCPARAM, '') = '')\n";
  if (maskGiven) sql += "  AND (L.Pokupatel LIKE :CardMask)\n";
  sql += kaClause + "\n";
  sql += "UNION ALL\n";
  // Second half: discount-card sales, with no pay-type filter, so pay types nobody flagged can
  // appear; SectionsOfSales gives them sections. The buyer column is replaced by a built text:
  // parameter 123 with value 5 reads "СК:123:5.0%".
  sql += selectList("'СК:' || COALESCE(LD.DSCPARAM, '') || ':' || CAST(LD.DSCVAL AS NUMERIC(15,1)) || '%' AS Pokupatel"_cp) +
         join + dates + kaClause + "\n" + "  AND (COALESCE(LD.DSCPARAM, '') <> '')\n";
  // Here the mask is matched against the discount parameter, not the buyer, under a parameter name
  // of its own that LoadCardSales has to bind as well.
  if (maskGiven) sql += "  AND (LD.DSCPARAM LIKE :CardMask2)\n";
  sql += ") L\n";
  sql += "ORDER BY L.VidOpl, L.GsmName, L.Dsc, L.Data";
  return sql;
}

// Kinds 1 and 2 are the ones the trucker filter lets through for kind 0. A null kind is loaded as
// 0 and so shows as "?".
std::string PersonTypeText(std::int32_t id2cnt) {
  switch (id2cnt) {
    case 1: return "Физическое лицо"_cp;
    case 2: return "Юридическое лицо"_cp;
    default: return "?";
  }
}

// ---- Load -------------------------------------------------------------

// The sections the request asks for, in output order (the flagged pay
// types), and their codes for the statement.
struct TCardSelection {
  std::vector<TSection> Sections;
  std::string CodeList;  // "(1,2,3)", "(-1)" for none
};

// Sections and the code list are filled in one loop, so the statement asks for exactly the pay
// types that get a section. Codes 1 and 9 give "(1,9)".
TCardSelection SelectSections(Variant vidOplFlags, const Variant& vidOplList) {
  BuildVidOplSelection(vidOplFlags, vidOplList);
  TCardSelection s;
  std::string codes;
  for (const TPayTypeEntry& p : FlaggedPayTypes(vidOplFlags)) {
    s.Sections.push_back({p.Code, p.Name});
    codes += (codes.empty() ? "" : ",") + std::to_string(p.Code);
  }
  // SQL does not accept an empty IN list, so with nothing flagged a single -1 keeps the statement
  // valid.
  s.CodeList = "(" + (codes.empty() ? std::string("-1") : codes) + ")";
  return s;
}

// What the request asks of the statement and the layout.
struct TCardRequest {
  // An empty mask means no filter: the LIKE condition is then left out and no parameter is bound.
  std::string CardMask;
  bool DiscountCards = false;
  bool Trucker = false;
  // Read only when Trucker is set; 0 asks for both kinds.
  std::int32_t PersonKind = 0;
};

// One sale as read; amounts in ten-thousandths. The counterparty's INN, name
// and person kind only for the trucker-card layout.
struct TCardSale {
  std::int32_t VidOpl = 0;
  TDateTime Data = 0;
  std::string Buyer, Gsm;
  // Whole ten-thousandths, so 10.55 litres is 105500. Use Money() before printing; Dsc below is a
  // plain percentage and is not scaled.
  std::int64_t Liter = 0, Price = 0, Summa = 0, Base = 0, Massa = 0, Plotn = 0;
  double Dsc = 0;
  std::string Inn, CounterpartyName;
  std::int32_t PersonKind = 0;
};

std::vector<TCardSale> LoadCardSales(TReportCreator& creator, TIBDatabase& db, const TCardSelection& selection,
                                     const TCardRequest& request, const TShiftRange& range) {
  // The mask flag and DiscountCards decide which parameters the statement text contains, so the
  // binding below must test the same conditions.
  TReportQuery q(db, CardStatement(selection.CodeList, !request.CardMask.empty(), request.DiscountCards,
                                   request.Trucker, request.PersonKind, creator.Context().AltData()),
                 creator.Context().RowCap());
  q.ParamByName("BDate").SetAsDateTime(range.BegDate);
  q.ParamByName("EDate").SetAsDateTime(range.EndDate);
  if (!request.CardMask.empty()) {
    q.ParamByName("CardMask").SetAsString(request.CardMask);
    if (request.DiscountCards) q.ParamByName("CardMask2").SetAsString(request.CardMask);
  }
  // Declared before rows and therefore destroyed after it, since rows is given a pointer to it.
  TComponent owner;
  TClientDataSet rows(&owner);
  CopyToClientDataSet(q.DataSet(), rows);
  std::vector<TCardSale> sales;
  auto f = [&](const char* n) -> TClientField& { return rows.FieldByName(n); };
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TCardSale s;
    s.VidOpl = f("VidOpl").AsInteger();
    s.Data = f("Data").AsDateTime();
    s.Buyer = f("Pokupatel").AsString();
    s.Gsm = f("GSMName").AsString();
    s.Liter = f("Liter").AsCurrency();
    s.Price = f("GSMPrice").AsCurrency();
    s.Summa = f("Summa").AsCurrency();
    s.Base = f("BasePrice").AsCurrency();
    s.Massa = f("MASSA").AsCurrency();
    s.Plotn = f("PLOTN").AsCurrency();
    s.Dsc = f("Dsc").AsFloat();
    if (request.Trucker) {
      s.Inn = f("INN").AsString();
      s.CounterpartyName = f("IDCNT").AsString();
      // Null becomes 0, a value PersonTypeText has no name for.
      s.PersonKind = f("ID2CNT").IsNull() ? 0 : f("ID2CNT").AsInteger();
    }
    sales.push_back(std::move(s));
  }
  return sales;
}

// ---- Group ------------------------------------------------------------

// A section's sales: runs of one fuel, each made of runs of equal discount
// (the statement's order), each run and fuel with its sums; the section's
// totals. Sections without sales are left out.
struct TDiscountRun {
  int Key = 0;  // DiscountKey
  // Points into the vector handed to GroupCardSales; that vector must outlive the groups and must
  // not grow or be reordered meanwhile.
  std::vector<const TCardSale*> Sales;
  std::int64_t Sum = 0, Litres = 0, Kg = 0;
};
struct TFuelRun {
  std::string Gsm;
  std::vector<TDiscountRun> Runs;
  std::int64_t Sum = 0, Litres = 0, Kg = 0;
};
struct TSectionGroup {
  TSection Section;
  std::vector<TFuelRun> Fuels;
  TTotals Total;
};
struct TCardGroups {
  std::vector<TSectionGroup> Sections;
  TTotals Report;
};

// The selection's sections, then one for each pay type the sales carry
// that was not flagged (discount-card sales), in the order met.
std::vector<TSection> SectionsOfSales(std::vector<TSection> sections, const std::vector<TCardSale>& sales) {
  std::int32_t last = 0;
  // Needed because 0 could be a real code: without the flag, a first sale with code 0 would match
  // the initial value of last and be skipped.
  bool first = true;
  for (const TCardSale& sale : sales) {
    const std::int32_t code = sale.VidOpl;
    // Only a shortcut for neighbouring sales of one pay type; the search through sections below is
    // what prevents a second section for the same code.
    if (!first && code == last) continue;
    first = false;
    last = code;
    bool listed = false;
    for (const TSection& s : sections) listed = listed || s.Code == code;
    if (listed) continue;
    std::string name;
    if (!PayTypeNameOfCode(code, name)) name = "Имя не определено"_cp;
    // The caption carries the code as well, so a pay type without a known name can still be told
    // apart, as in "12:Имя не определено".
    sections.push_back({code, std::to_string(code) + ":" + name});
  }
  // Reached only when nothing was flagged and the sales brought no pay type either. The check
  // therefore has to wait until the sales are read, as discount-card sales alone can make a
  // report.
  if (sections.empty())
    throw EReportFrameError(
        "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта \"Отчет по отливам\""_cp);
  return sections;
}

// Goes through all sales once per section, so the output follows the order of the sections, not
// that of the statement. Codes must be unique in sections, or a sale would be counted twice in the
// report total.
TCardGroups GroupCardSales(const std::vector<TSection>& sections, const std::vector<TCardSale>& sales) {
  TCardGroups g;
  for (const TSection& section : sections) {
    TSectionGroup sg;
    sg.Section = section;
    for (const TCardSale& sale : sales) {
      if (sale.VidOpl != section.Code) continue;
      // Runs compare this integer and not the floating-point percentage. Adding 0.5 before cutting
      // absorbs binary error: 7.3 * 10 may fall just under 73 and would otherwise become 72.
      const int key = DiscountKey(sale.Dsc);
      // A new fuel starts with no runs of its own, so equal discounts of two neighbouring fuels
      // are never merged.
      if (sg.Fuels.empty() || sg.Fuels.back().Gsm != sale.Gsm) {
        sg.Fuels.emplace_back();
        sg.Fuels.back().Gsm = sale.Gsm;
      }
      TFuelRun& fuel = sg.Fuels.back();
      if (fuel.Runs.empty() || fuel.Runs.back().Key != key) {
        fuel.Runs.emplace_back();
        fuel.Runs.back().Key = key;
      }
      TDiscountRun& run = fuel.Runs.back();
      run.Sales.push_back(&sale);
      fuel.Sum += sale.Summa, fuel.Litres += sale.Liter, fuel.Kg += sale.Massa;
      run.Sum += sale.Summa, run.Litres += sale.Liter, run.Kg += sale.Massa;
      // The base amount is rounded to two decimals per sale before it is summed. For 10.55 litres
      // at a base of 50.25, sold for 477.13, it adds 530.14 to BaseSum and 53.01 to DscSum, while
      // WriteSale shows the same sale from four-decimal values.
      const std::int64_t base2 = Product2(sale.Liter, sale.Base);
      sg.Total.Sum += sale.Summa;
      sg.Total.BaseSum += base2;
      sg.Total.DscSum += base2 - sale.Summa;
      sg.Total.Litres += sale.Liter;
      sg.Total.Kg += sale.Massa;
    }
    // A flagged pay type without sales gets neither a heading nor a total.
    if (sg.Fuels.empty()) continue;
    g.Report.Sum += sg.Total.Sum;
    g.Report.BaseSum += sg.Total.BaseSum;
    g.Report.DscSum += sg.Total.DscSum;
    g.Report.Litres += sg.Total.Litres;
    g.Report.Kg += sg.Total.Kg;
    // The move comes last because the report totals above still read sg.
    g.Sections.push_back(std::move(sg));
  }
  return g;
}

// ---- Write ------------------------------------------------------------

// The request's number formats of the HTML.
struct TCardFormats {
  // Used for the HTML only; the text form has fixed-width patterns, since its columns must line
  // up.
  std::string Litres, Kg, Money;
};

// Fills both documents with the same values, except that the text form writes the range with
// two-digit years.
void WriteHeader(const TShiftRange& range, TRepGen& gen, THTML_Jet& jet) {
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
}

void WriteSale(const TReportContext& c, const TCardFormats& fmt, const std::string& caption, int nn, bool trucker,
               const TCardSale& s, TRepGen& gen, THTML_Jet& jet) {
  // The line prints the discount from the same key as its subtotal, so both always show the same
  // figure.
  const int key = DiscountKey(s.Dsc);
  gen.SetVar("NN", Format("%3d", {nn}));
  jet.AddInteger("NN", nn);
  gen.SetVar("Date", FormatDateTime("dd.mm.yyyy", s.Data));
  jet.AddDateTime("Date", "dd.mm.yyyy", s.Data);
  gen.SetVar("Time", FormatDateTime("hh:nn", s.Data));
  jet.AddDateTime("Time", "hh:nn", s.Data);
  gen.SetVar("CardNum", s.Buyer);
  jet.AddText("CardNum", s.Buyer);
  gen.SetVar("VidOpl", caption);
  gen.SetVar("GSM", s.Gsm);
  jet.AddText("GSM", s.Gsm);
  gen.SetVar("Kolvo", c.Number("%7.2n", Money(s.Liter)));
  jet.AddFloat("Kolvo", fmt.Litres, Money(s.Liter));
  jet.AddFloat("Plotn", "%.3n", Money(s.Plotn));
  jet.AddFloat("Massa", fmt.Kg, Money(s.Massa));
  gen.SetVar("Price", c.Number("%7.2n", Money(s.Price)));
  jet.AddMoney("Price", "", Money(s.Price));
  gen.SetVar("Summa", c.Number("%9.2n", Money(s.Summa)));
  jet.AddMoney("Summa", "", Money(s.Summa));
  // Left unset for a sale without a discount, so its Dsc cell gets no value; the subtotal of that
  // run still prints 0.0%.
  if (s.Dsc != 0) {
    // One percent sign after the value, as the subtotal lines show it.
    gen.SetVar("Dsc", Format("%2.1n%%", {key / 10.0}));
    jet.AddFloat("Dsc", "%.1n%%", key / 10.0);
  }
  const double bsum = Product4(s.Liter, s.Base);
  // Subtracting two doubles leaves binary noise, which rounding to four decimals removes: 530.1375
  // - 477.13 gives 53.0075.
  const double dsum = static_cast<double>(RoundToDigits(4, static_cast<long double>(bsum) - Money(s.Summa)));
  gen.SetVar("DSum", c.Number("%7.2n", dsum));
  jet.AddMoney("DSum", "", dsum);
  gen.SetVar("BPr", c.Number("%7.2n", Money(s.Base)));
  jet.AddMoney("BPr", "", Money(s.Base));
  gen.SetVar("BSum", c.Number("%7.2n", bsum));
  jet.AddMoney("BSum", "", bsum);
  // These three fields go to the HTML alone, and only when the trucker template was chosen.
  if (trucker) {
    jet.AddText("C_INN", s.Inn);
    jet.AddText("C_NAME", s.CounterpartyName);
    jet.Add("C_TYPE", PersonTypeText(s.PersonKind));
  }
  // Both documents must finish their row here, once per sale. The text variables are cleared only
  // after printing, ready for the next row.
  jet.EndLine();
  gen.PrintRepeat();
  gen.ClearVars();
}

// The subtotal of a run of equal discount.
void WriteRunTotal(const TReportContext& c, const TCardFormats& fmt, const std::string& gsm, const TDiscountRun& run,
                   TRepGen& gen, THTML_Jet& jet) {
  // A subtotal is an ordinary row in both documents: it fills the same columns as a sale and puts
  // dashes where one sale's number, card, date and time would be.
  gen.SetVar("GSM", gsm);
  gen.SetVar("Dsc", Format("%2.1n%%", {run.Key / 10.0}));
  gen.SetVar("Summa", c.Number("%9.2n", Money(run.Sum)));
  gen.SetVar("Kolvo", c.Number("%7.2n", Money(run.Litres)));
  gen.SetVar("NN", "----");
  gen.SetVar("CardNum", "---------");
  gen.SetVar("Date", "----------");
  gen.SetVar("Time", "-----");
  gen.PrintRepeat();
  gen.ClearVars();
  jet.AddText("GSM", gsm);
  jet.AddFloat("Dsc", "%.1n%%", run.Key / 10.0);
  jet.AddMoney("Summa", "", Money(run.Sum));
  jet.AddFloat("Kolvo", fmt.Litres, Money(run.Litres));
  jet.AddFloat("Massa", fmt.Kg, Money(run.Kg));
  // The label travels as the format and NaN as the value, because the column is numeric in the
  // sale rows. The date columns do the same with dashes and -1.
  jet.AddFloat("NN", "Итого:"_cp, kNaN);
  jet.Add("CardNum", "---------");
  jet.AddDateTime("Date", "----------", -1);
  jet.AddDateTime("Time", "-----", -1);
  jet.EndLine();
}

void WriteFuelTotal(const TReportContext& c, const TCardFormats& fmt, const TFuelRun& fuel, TRepGen& gen,
                    THTML_Jet& jet) {
  gen.SetVar("GSM", fuel.Gsm);
  gen.SetVar("Summa", c.Number("%9.2n", Money(fuel.Sum)));
  // A fuel total spans several discounts, so no single percentage applies and the column gets
  // dashes.
  gen.SetVar("Dsc", "-----");
  gen.SetVar("CardNum", "---------");
  gen.SetVar("NN", "----");
  gen.SetVar("Date", "----------");
  gen.SetVar("Time", "-----");
  gen.SetVar("Kolvo", c.Number("%7.2n", Money(fuel.Litres)));
  gen.PrintRepeat();
  gen.ClearVars();
  jet.AddText("GSM", fuel.Gsm);
  jet.AddMoney("Summa", "", Money(fuel.Sum));
  jet.AddFloat("Dsc", "-----", kNaN);
  jet.Add("CardNum", "---------");
  jet.AddFloat("NN", "Итого по ГСМ:"_cp, kNaN);
  jet.AddDateTime("Date", "----------", -1);
  jet.AddDateTime("Time", "-----", -1);
  jet.AddFloat("Kolvo", fmt.Litres, Money(fuel.Litres));
  jet.AddFloat("Massa", fmt.Kg, Money(fuel.Kg));
  jet.EndLine();
}

void WriteSectionTotal(const TReportContext& c, const TCardFormats& fmt, const TTotals& total, TRepGen& gen,
                       THTML_Jet& jet) {
  // The text form shows only amount and litres; base amount, discount and mass go to the HTML. In
  // both, the values are set before the call that ends the group.
  gen.SetVar("SummaAll", c.Number("%9.2n", Money(total.Sum)));
  gen.SetVar("Vol", c.Number("%9.2n", Money(total.Litres)));
  gen.EndGroup();
  jet.AddOutItogFloat("SummaAll", fmt.Money, Money(total.Sum));
  jet.AddOutItogFloat("BSumAll", fmt.Money, Money(total.BaseSum));
  jet.AddOutItogFloat("DSumAll", fmt.Money, Money(total.DscSum));
  jet.AddOutItogFloat("Vol", fmt.Litres, Money(total.Litres));
  jet.AddOutItogFloat("Mas", fmt.Kg, Money(total.Kg));
  jet.EndOGroup();
}

void WriteReportTotal(const TReportContext& c, const TCardFormats& fmt, const TTotals& report, TRepGen& gen,
                      THTML_Jet& jet) {
  // Only sets values and ends no row or group, so it has to run after the last section and before
  // the output is finished. Without sales it writes zeros.
  gen.SetVar("VidOplSum", c.Number("%9.2n", Money(report.Sum)));
  gen.SetVar("VidOplVol", c.Number("%9.2n", Money(report.Litres)));
  jet.AddMoney("VidOplSum", "", Money(report.Sum));
  jet.AddMoney("VidOplBSum", "", Money(report.BaseSum));
  jet.AddMoney("VidOplDSum", "", Money(report.DscSum));
  jet.AddFloat("VidOplVol", fmt.Litres, Money(report.Litres));
  jet.AddFloat("VidOplMas", fmt.Kg, Money(report.Kg));
}

void WriteCardReport(const TReportContext& c, const TCardGroups& groups, bool trucker, TRepGen& gen,
                     THTML_Jet& jet) {
  const TReportNumberSettings numbers = c.Settings().Numbers;
  const TCardFormats fmt{numbers.DecL2Format, numbers.DecKg2Format, c.Settings().MoneyFormat};
  for (const TSectionGroup& sg : groups.Sections) {
    // Numbering restarts for each pay type and runs on across its fuels and discounts; subtotal
    // rows take no number.
    int nn = 0;
    // The HTML gets the caption once per section, whereas WriteSale sets it for the text form on
    // each row.
    jet.AddText("VidOpl", sg.Section.Caption);
    for (const TFuelRun& fuel : sg.Fuels) {
      for (const TDiscountRun& run : fuel.Runs) {
        for (const TCardSale* sale : run.Sales) WriteSale(c, fmt, sg.Section.Caption, ++nn, trucker, *sale, gen, jet);
        // A price above the base gives a negative key: 51 against 50 is -2.0 percent, key -19.
        // Such a run prints its sales without a subtotal, yet still counts in the fuel and section
        // totals.
        if (run.Key >= 0) WriteRunTotal(c, fmt, fuel.Gsm, run, gen, jet);
      }
      WriteFuelTotal(c, fmt, fuel, gen, jet);
    }
    WriteSectionTotal(c, fmt, sg.Total, gen, jet);
  }
  WriteReportTotal(c, fmt, groups.Report, gen, jet);
}

}  // namespace

std::string CreateCardReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, TDateTime begDate,
                             TDateTime endDate, Variant vidOplFlags, std::string cardMask, bool useDiscountCards,
                             Variant vidOplList, std::int32_t personKind, std::string mode) {
  try {
    const bool trucker = mode == "TruckerRep";
    // Discount cards are switched off for the trucker layout, as that form of the statement has no
    // person-kind condition.
    const TCardRequest request{cardMask, useDiscountCards && !trucker, trucker, personKind};
    TIBDatabase& db = creator.StationDb();
    const TReportContext& c = creator.Context();
    // Resolved once, so the header and the query use the same range.
    const TShiftRange range = ResolveOpenShift(creator.Context(), begSmena, endSmena, begDate, endDate);
    const TCardSelection selection = SelectSections(vidOplFlags, vidOplList);
    // Checked before the query because the discount-card statement joins this table and would fail
    // without it.
    if (request.DiscountCards && !creator.Schema().HasTable("LOGTRANDSC"))
      throw EReportFrameError("В базе данных нет таблицы скидок LOGTRANDSC"_cp);

    TReportOutput out(c, {TextFormFile("CardRep.frm")},
                      TemplateFile(trucker ? "Отчет по картам Дальнобойщик.html"_cp : "Отчет по картам.html"_cp));
    AddCommonReportVars(c.StationCnfFile(), &out.Text(), &out.Html(), -1);
    WriteHeader(range, out.Text(), out.Html());

    // Must stay alive and unchanged until WriteCardReport returns: the groups hold pointers to
    // these sales.
    const std::vector<TCardSale> sales = LoadCardSales(creator, db, selection, request, range);
    const TCardGroups groups = GroupCardSales(SectionsOfSales(selection.Sections, sales), sales);
    WriteCardReport(c, groups, trucker, out.Text(), out.Html());
    return out.FinishInto(creator);
  } catch (...) {
    // Catches everything, including the errors raised above, and names the report. No return
    // follows, so RaiseWrapped has to throw.
    RaiseWrapped("Отчет по картам"_cp);
  }
}

}  // namespace koru
