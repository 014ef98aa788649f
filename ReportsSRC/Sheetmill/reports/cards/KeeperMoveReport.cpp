// The keeper fuel movement: for the fuel that another organisation keeps at
// the station, per fuel and for all fuels, the opening balance, every
// receipt and issue of the period with their totals, and the closing
// balance, in litres and kilograms. A column pair per fuel; fuel names are
// matched without letter case. Amounts are added up in ten-thousandths.
#include <cmath>
#include <memory>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


// Rounds to whole ten-thousandths, halves away from zero, so that sums and differences are exact:
// 0.1 and 0.2 become 1000 and 2000 and add up to 3000, which Number gives back as 0.3, and a
// balance drawn down in full ends at exactly 0.
std::int64_t Fixed(double v) { return std::llround(v * 10000.0); }
double Number(std::int64_t v) { return static_cast<double>(v) / 10000.0; }

// The figures of one column pair. Oper holds only the row being written, Beg is set once, In and
// Out grow over the period, and Rest starts as Beg and follows every operation, so that it ends as
// Beg + In - Out.
struct TKeeperGSM {
  std::int64_t OperLiter = 0, OperKg = 0, BegLiter = 0, BegKg = 0, InLiter = 0, InKg = 0, OutLiter = 0, OutKg = 0,
               RestLiter = 0, RestKg = 0;
};

// Names has to be complete, with the total's name last, before Fuels is sized to match. Total()
// needs at least that one entry.
struct TFuelList {
  std::vector<std::string> Names;  // the fuels, then "Все ГСМ"
  std::vector<TKeeperGSM> Fuels;   // parallel to Names
  TKeeperGSM& Total() { return Fuels.back(); }
  // The entry of a fuel (letter case aside); raises for a fuel not listed.
  TKeeperGSM& Of(const std::string& gsm) {
    // The bound stops short of the last entry, so a lookup cannot return the total, which the
    // callers add to separately.
    for (std::size_t i = 0; i + 1 < Names.size(); ++i)
      if (AnsiSameText(Names[i], gsm)) return Fuels[i];
    throw EReportFrameError("ГСМ в списке не найдено: "_cp + gsm);
  }
};

enum class TPair { Oper, Beg, In, Out, Rest };

// Adds one litre and one kilogram text per entry in list order, the total last, which is the order
// of the fuel headings. It adds only the figures: the caller supplies the row's label and ends the
// line.
void FillKeeperColumns(THTML_Jet& jet, TFuelList& list, TPair pair, const TFormatSettings& fs) {
  std::vector<std::string> litres, kg;
  const char* fmt = pair == TPair::Oper ? "%.2n" : "<b>%.2n</b>";
  for (const TKeeperGSM& g : list.Fuels) {
    std::int64_t l = 0, k = 0;
    switch (pair) {
      case TPair::Oper: l = g.OperLiter, k = g.OperKg; break;
      case TPair::Beg: l = g.BegLiter, k = g.BegKg; break;
      case TPair::In: l = g.InLiter, k = g.InKg; break;
      case TPair::Out: l = g.OutLiter, k = g.OutKg; break;
      case TPair::Rest: l = g.RestLiter, k = g.RestKg; break;
    }
    // Rounding to two decimals happens only here, on the exact sums. Two operations of 0.0040 each
    // show as 0.00, while their total of 0.0080 shows as 0.01.
    litres.push_back(Format(fmt, {Number(l)}, fs));
    kg.push_back(Format(fmt, {Number(k)}, fs));
  }
  jet.AddStrings("Liter", litres);
  jet.AddStrings("Kg", kg);
}

// The receipts statement's select list with the amounts and the kind given.
std::string ReceiptSelect(const std::string& autoColumn, const std::string& litres, const std::string& kg) {
  // The arguments go into the statement as SQL text, so they have to be fixed expressions from the
  // code, not data. The text ends inside the WHERE clause for callers to append further
  // conditions. Column order and casts must stay in step with the LOGTRAN select, because UNION
  // ALL matches columns by position.
  return "SELECT p.ENDTIME AS OPTIME, c.NAME AS CTNAME, " + autoColumn +
         ", CAST(NULL AS VARCHAR(100)) AS GPERORG, c.INN AS KPINN, p.CARNAME, CAST(p.PRIM AS VARCHAR(255)) AS DRIVER,\n"
         "  CAST(p.TTNNUM AS VARCHAR(60)) AS TTNNUM, p.TTNDATA, p.GSMNAME, CAST(" +
         litres + " AS DOUBLE PRECISION) AS LITER, CAST(" + kg +
         " AS DOUBLE PRECISION) AS MASSA\n"
         "FROM PRX p\nLEFT JOIN CONTRAGENT c ON c.CONTR_ID = p.CONTR_ID\n"
         "WHERE (p.ENDTIME BETWEEN :BegDate AND :EndDate) AND (p.KEEPER_ID = :KEEPERID)";
}

// Runs once for receipts and once for issues. Besides writing a row per operation it updates In or
// Out, and Rest, in the list, and the summary rows written afterwards rely on these.
void ListKeeperOperations(TIBDatabase& db, TReportQuery::TRowCap cap, THTML_Jet& jet, TFuelList& list, bool receipts, int keeperId,
                          TDateTime begDate, TDateTime endDate, const TFormatSettings& fs) {
  std::string sql;
  if (receipts) {
    // Rows with AUTO 3 are divided by the sign of their mass: zero and above is listed here, below
    // zero among the issues.
    sql = ReceiptSelect("p.\"AUTO\"", "p.CARVOLTTN", "p.MASSAFROMTTN") +
          " AND (p.PRIHOD = 1) AND ((p.\"AUTO\" < 3) OR ((p.\"AUTO\" = 3) AND (p.MASSAFROMTTN >= 0)))\n"
          "ORDER BY p.\"DATE\", c.NAME, p.GSMNAME";
  } else {
    // Three sources make up the issues: LOGTRAN rows, PRX rows with AUTO 3 and a negative mass,
    // and PRX rows with PRIHOD 0. The second kind is negated, so -40 kg is listed as an issue of
    // 40 and still lowers the balance. A LOGTRAN mass that is not above 0 is worked out from the
    // density: 100 litres at 0.75 give 75. The deletion test on TTN belongs in the join, since in
    // the WHERE clause it could drop operations that have only a deleted document. The sort uses
    // positions, time and then name, as it applies to the whole union.
    sql = "SELECT lt.DATA AS OPTIME, c2.NAME AS CTNAME, CAST(NULL AS SMALLINT) AS \"AUTO\", c.NAME AS GPERORG,\n"
          "  c.INN AS KPINN, car.NAME AS CARNAME, CAST(drv.NAME AS VARCHAR(255)) AS DRIVER,\n"
          "  CAST(COALESCE(TTN.TTNSER,'') || TTN.TTNNUMBER AS VARCHAR(60)) AS TTNNUM, TTN.TTNDATE AS TTNDATA,\n"
          "  lt.GSMNAME, CAST(lt.LITER AS DOUBLE PRECISION) AS LITER,\n"
          "  CAST(IIF(lt.MASSA>0, lt.MASSA, ROUND(lt.LITER * lt.PLOTN, 2)) AS DOUBLE PRECISION) AS MASSA\n"
          "FROM LOGTRAN lt\n"
          "LEFT JOIN CONTRAGENT c ON c.CONTR_ID = IIF((SUBSTRING(lt.IDCNT FROM 1 FOR 1) BETWEEN '0' AND '9'), lt.IDCNT, NULL)\n"
          "LEFT JOIN CONTRAGENT c2 ON c2.CONTR_ID = lt.ID2CNT\n"
          "LEFT JOIN VDDRIVER drv ON drv.ID = lt.IDDRV\n"
          "LEFT JOIN VDCAR car ON car.ID = lt.IDCAR\n"
          "LEFT JOIN TTN ON TTN.INDEXSALE=lt.INDEXSALE AND COALESCE(TTN.ISDELETE,0)=0\n"
          "WHERE (lt.DATA BETWEEN :BegDate AND :EndDate) AND (lt.KEEPER_ID = :KEEPERID)\n"
          "UNION ALL\n" +
          ReceiptSelect("p.\"AUTO\"", "-p.CARVOLTTN", "-p.MASSAFROMTTN") +
          " AND (p.PRIHOD = 1) AND (p.\"AUTO\" = 3) AND (p.MASSAFROMTTN < 0)\n"
          "UNION ALL\n" +
          ReceiptSelect("CAST(1111 AS SMALLINT) AS \"AUTO\"", "p.CARVOLTTN", "p.MASSAFROMTTN") +
          " AND (p.PRIHOD=0)\n"
          "ORDER BY 1, 2";
  }
  TReportQuery q(db, sql, cap);
  q.ParamByName("KEEPERID").SetAsInteger(keeperId);
  q.ParamByName("BegDate").SetAsDateTime(begDate);
  q.ParamByName("EndDate").SetAsDateTime(endDate);
  for (q.Open(); !q.Eof(); q.Next()) {
    // Clears every column first, so the row shows its amounts under its own fuel and the total,
    // and 0.00 elsewhere, with nothing carried over from the previous row.
    for (TKeeperGSM& g : list.Fuels) g.OperLiter = g.OperKg = 0;
    TKeeperGSM& g = list.Of(q.FieldByName("GSMNAME").AsString());
    TKeeperGSM& t = list.Total();
    const std::int64_t l = Fixed(q.FieldByName("LITER").AsFloat()), k = Fixed(q.FieldByName("MASSA").AsFloat());
    // The fuel and the total get the same postings, which keeps the total equal to the sum of the
    // fuels. With 500 left, a receipt of 200 makes 700 and an issue of 50 then makes 650.
    for (TKeeperGSM* e : {&g, &t}) {
      e->OperLiter += l, e->OperKg += k;
      if (receipts) {
        e->InLiter += l, e->InKg += k, e->RestLiter += l, e->RestKg += k;
      } else {
        e->OutLiter += l, e->OutKg += k, e->RestLiter -= l, e->RestKg -= k;
      }
    }
    // AUTO is null for LOGTRAN rows, hence the null test before the value is read. The 1111 given
    // to PRX rows with PRIHOD 0 differs from 3, so those rows show the counterparty's name.
    TField& kind = q.FieldByName("AUTO");
    jet.AddText("Operation", !kind.IsNull() && kind.AsInteger() == 3 ? "Корректировка остатков"_cp
                                                                     : q.FieldByName("CTNAME").AsString());
    jet.AddText("GPerOrg", q.FieldByName("GPERORG").AsString());
    jet.AddText("Driver", q.FieldByName("DRIVER").AsString());
    jet.AddText("Car", q.FieldByName("CARNAME").AsString());
    jet.AddDateTime("OperDate", "dd.mm.yy", q.FieldByName("OPTIME").AsDateTime());
    // Number and date are tested separately because either can be missing. Both are null when the
    // outer join finds no TTN row.
    if (!q.FieldByName("TTNNUM").IsNull()) jet.AddText("DocN", q.FieldByName("TTNNUM").AsString());
    if (!q.FieldByName("TTNDATA").IsNull()) jet.AddDateTime("DocD", "dd.mm.yy", q.FieldByName("TTNDATA").AsDateTime());
    FillKeeperColumns(jet, list, TPair::Oper, fs);
    jet.EndLine();
  }
}

}  // namespace

// The movement of a keeper's fuel over a period (35/15): the HTML.
std::string CreateKeeperMoveReport(TReportCreator& creator, std::int32_t keeperId, TDateTime begDate,
                                   TDateTime endDate) {
  // The order of the steps matters: the fuel names fix the columns, the opening balances seed
  // Rest, and the two operation lists then move it to the closing balance.
  TIBDatabase& db = creator.StationDb();
  TFuelList list;
  {
    // There is no lower date limit, because a fuel moved only before the period still needs a
    // column for its opening balance. With begDate not after endDate, this covers the fuels that
    // the later statements look up.
    TReportQuery q(db,
                   "SELECT DISTINCT q.GSMNAME FROM (\n"
                   "SELECT p.GSMNAME FROM PRX p WHERE (p.KEEPER_ID = :KEEPERID) AND (p.ENDTIME <= :EndDate)\n"
                   "UNION ALL\n"
                   "SELECT lt.GSMNAME FROM LOGTRAN lt WHERE (lt.KEEPER_ID = :KEEPERID) AND (lt.DATA <= :EndDate)\n"
                   ") q", creator.Context().RowCap());
    q.ParamByName("KEEPERID").SetAsInteger(keeperId);
    q.ParamByName("EndDate").SetAsDateTime(endDate);
    // Names differing only in letter case share one column.
    for (q.Open(); !q.Eof(); q.Next()) {
      const std::string gsm = q.FieldByName("GSMNAME").AsString();
      bool known = false;
      // DISTINCT can return two spellings of one fuel as separate rows. The first one read becomes
      // the heading, and Of leads the others to the same entry.
      for (const std::string& n : list.Names) known = known || AnsiSameText(n, gsm);
      if (!known) list.Names.push_back(gsm);
    }
    // Added after the loop so that it stays last and no fuel is compared with it. A keeper without
    // any operations gets a list of just this entry, and the report still comes out with zero
    // balances.
    list.Names.push_back("Все ГСМ"_cp);
    list.Fuels.resize(list.Names.size());
  }

  // The last argument is the number of fuels without the total: three fuels make four names, and 3
  // is passed.
  TReportOutput out(creator.Context(), TemplateFile("Движение ГСМ по хранителю.html"_cp), true, static_cast<int>(list.Names.size()) - 1);
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddDateTime("BegDate", "dd.mm.yyyy hh:nn:ss", begDate);
  jet.AddDateTime("EndDate", "dd.mm.yyyy hh:nn:ss", endDate);
  {
    TReportQuery q(db, "SELECT NAME, FULLNAME, INN FROM CONTRAGENT WHERE CONTR_ID = :KEEPERID",
                   {{"KEEPERID", keeperId}}, creator.Context().RowCap());
    q.Open();
    // An unknown keeper is not an error: the three texts are left empty and the report goes on.
    const bool found = !q.Eof();
    jet.AddText("Keeper", found ? q.FieldByName("NAME").AsString() : std::string());
    jet.AddText("KeeperFullName", found ? q.FieldByName("FULLNAME").AsString() : std::string());
    jet.AddText("KeeperINN", found ? q.FieldByName("INN").AsString() : std::string());
  }
  jet.AddStringsText("GSM", list.Names);

  // Opening balances: what lies strictly before the period's begin.
  jet.Add("Operation", "<b>Остатки на "_cp + FormatDateTime("dd.mm.yyyy hh:nn", begDate) + "</b>");
  {
    // The parameter called EndDate receives the period's begin here. The strict comparison
    // complements the BETWEEN of the operation lists, so an operation at exactly begDate counts
    // once, as a movement of the period.
    TReportQuery q(
        db,
        "SELECT q.GSMNAME, SUM(q.LITER) AS LITER, SUM(q.MASSA) AS MASSA FROM (\n"
        "SELECT p.GSMNAME, CAST(IIF(p.PRIHOD=1, p.CARVOLTTN, -p.CARVOLTTN) AS DOUBLE PRECISION) AS LITER,\n"
        "  CAST(IIF(p.PRIHOD=1, p.MASSAFROMTTN, -p.MASSAFROMTTN) AS DOUBLE PRECISION) AS MASSA, p.KEEPER_ID\n"
        "FROM PRX p WHERE (p.ENDTIME < :EndDate) AND (p.KEEPER_ID = :KEEPERID)\n"
        "UNION ALL\n"
        "SELECT lt.GSMNAME, CAST(-lt.LITER AS DOUBLE PRECISION),\n"
        "  CAST(ROUND(-lt.LITER * lt.PLOTN, 2) AS DOUBLE PRECISION), lt.KEEPER_ID\n"
        "FROM LOGTRAN lt WHERE (lt.DATA < :EndDate) AND (lt.KEEPER_ID = :KEEPERID)\n"
        ") q GROUP BY q.GSMNAME", creator.Context().RowCap());
    q.ParamByName("KEEPERID").SetAsInteger(keeperId);
    q.ParamByName("EndDate").SetAsDateTime(begDate);
    for (q.Open(); !q.Eof(); q.Next()) {
      TKeeperGSM& g = list.Of(q.FieldByName("GSMNAME").AsString());
      const std::int64_t l = Fixed(q.FieldByName("LITER").AsFloat()), k = Fixed(q.FieldByName("MASSA").AsFloat());
      // Adds instead of assigning, because the statement groups by exact spelling and several
      // groups can lead to one entry.
      g.BegLiter += l, g.BegKg += k;
      list.Total().BegLiter += l, list.Total().BegKg += k;
    }
    // Has to come before the operation lists, which only add to and subtract from Rest. The
    // total's entry is seeded in the same way.
    for (TKeeperGSM& g : list.Fuels) g.RestLiter = g.BegLiter, g.RestKg = g.BegKg;
  }
  FillKeeperColumns(jet, list, TPair::Beg, creator.Context().Formats());
  jet.EndLine();

  ListKeeperOperations(db, creator.Context().RowCap(), jet, list, true, keeperId, begDate, endDate, creator.Context().Formats());
  jet.Add("Operation", "<b>Итого приход</b>"_cp);
  FillKeeperColumns(jet, list, TPair::In, creator.Context().Formats());
  jet.EndLine();

  // Continues from the Rest that the receipts left behind, and leaves In untouched.
  ListKeeperOperations(db, creator.Context().RowCap(), jet, list, false, keeperId, begDate, endDate, creator.Context().Formats());
  jet.Add("Operation", "<b>Итого расход</b>"_cp);
  FillKeeperColumns(jet, list, TPair::Out, creator.Context().Formats());
  jet.EndLine();

  // No statement is run for the closing balance. An opening 1000 with receipts of 200 and issues
  // of 350 leaves 850 in Rest.
  jet.Add("Operation", "<b>Остатки на "_cp + FormatDateTime("dd.mm.yyyy hh:nn", endDate) + "</b>");
  FillKeeperColumns(jet, list, TPair::Rest, creator.Context().Formats());
  jet.EndLine();

  jet.EndIGroup();
  return out.FinishHtml();
}

}  // namespace koru
