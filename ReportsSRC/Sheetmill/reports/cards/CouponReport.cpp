// The coupon fuelling report: the fuel poured against coupons in a period,
// for each chosen coupon pay type grouped by fuel, one line per coupon use
// (or per coupon issued, when the use log starts inside the period), with
// totals per fuel and per pay type. Filled as the text form "CouponRep" and
// the HTML template "Отчет по отливам по талонам" at once.
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


// Position in the pay-type list of the coupon pay type reported when the
// request chooses none.
constexpr int kDefaultPosition = 9;

struct TCouponRow {
  std::string Id, Gsm;
  std::int32_t VidOpl = 0;
  TDateTime Created = 0, Used = 0;
  double Litre = 0, UseLitre = 0, Massa = 0, UseSumma = 0;
};

// One row per use of a coupon in the period, from the use log.
std::string LogStatement(const std::string& kaClause) {
  return "SELECT clg.ID, clg.INDEXSALE, clg.USEDATE, clg.USELITRE, clg.USESUMMA, clg.VIDOPL, lt.INDEXSALE,\n"
         "lt.GSMNAME AS GSM, clg.USELITRE * lt.PLOTN AS MASSA, clt.CDATE, clt.LITRE\n"
         "FROM COUPONLOG clg, LOGTRAN lt, COUPONLIST clt\n"
         "WHERE (clg.USEDATE BETWEEN :bDate AND :eDate) AND (lt.INDEXSALE = clg.INDEXSALE) AND (clg.ID = clt.ID)" +
         kaClause + "\nORDER BY GSM, clg.USEDATE";
}

// The coupons issued in the period with the sales whose buyer text names
// them (the text is narrowed here; the number is matched as a whole token
// afterwards, so that coupon 12 does not take a sale of coupon 123).
std::string ListStatement(const std::string& kaClause) {
  return "SELECT cl.ID, cl.VIDOPL, cl.CDATE, cl.LITRE, cl.USELITRE, cl.GSM, lt.DATA, lt.BASEPRICE,\n"
         "cl.USELITRE * lt.PLOTN AS MASSA, lt.BASEPRICE * cl.USELITRE AS USESUMMA, lt.POKUPATEL\n"
         "FROM COUPONLIST cl\n"
         "LEFT JOIN LOGTRAN lt ON (lt.VIDOPL = cl.VIDOPL) AND (lt.POKUPATEL CONTAINING cl.ID)\n"
         "WHERE (lt.DATA BETWEEN :bDate AND :eDate) AND (cl.CDATE BETWEEN :bDate AND :eDate) AND (cl.USELITRE <> 0)" +
         kaClause + "\nORDER BY cl.GSM, cl.CDATE, cl.ID, cl.VIDOPL, cl.LITRE, cl.USELITRE, lt.BASEPRICE, MASSA";
}

bool IsWordChar(char c) {
  const std::string one(1, c);
  // A letter has two cases; digits are part of a number.
  return (c >= '0' && c <= '9') || AnsiUpperCase(one) != AnsiLowerCase(one);
}

// True when token stands in text as a whole word, letter case aside.
bool HasToken(const std::string& text, const std::string& token) {
  if (token.empty()) return false;
  const std::string t = AnsiUpperCase(text), k = AnsiUpperCase(token);
  for (std::size_t p = t.find(k); p != std::string::npos; p = t.find(k, p + 1)) {
    const bool startOk = p == 0 || !IsWordChar(t[p - 1]);
    const std::size_t end = p + k.size();
    const bool endOk = end == t.size() || !IsWordChar(t[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

TDateTime DateOf(TField& f) { return f.IsNull() ? 0.0 : f.AsDateTime(); }

std::vector<TCouponRow> ReadRows(TIBDatabase& db, TReportQuery::TRowCap cap, bool logMode, TDateTime begDate, TDateTime endDate, bool altData) {
  const std::string kaClause = altData ? std::string(" ") : std::string(" AND (lt.KA = 0) ");
  TReportQuery q(db, logMode ? LogStatement(kaClause) : ListStatement(kaClause), cap);
  q.ParamByName("bDate").SetAsDateTime(begDate);
  q.ParamByName("eDate").SetAsDateTime(endDate);
  q.Open();
  std::vector<TCouponRow> rows;
  for (; !q.Eof(); q.Next()) {
    auto f = [&](const char* n) -> TField& { return q.FieldByName(n); };
    TCouponRow r;
    r.Id = f("ID").AsString();
    r.Gsm = f("GSM").AsString();
    r.VidOpl = f("VIDOPL").IsNull() ? 0 : f("VIDOPL").AsInteger();
    r.Created = DateOf(f("CDATE"));
    r.Litre = FloatOf(f("LITRE"));
    r.UseLitre = FloatOf(f("USELITRE"));
    r.Massa = FloatOf(f("MASSA"));
    r.UseSumma = FloatOf(f("USESUMMA"));
    if (logMode) {
      r.Used = DateOf(f("USEDATE"));
    } else {
      if (!HasToken(f("POKUPATEL").AsString(), r.Id)) continue;
      r.Used = r.Created;
      // One row per coupon and sale price, as many sales as name it.
      if (!rows.empty()) {
        const TCouponRow& b = rows.back();
        if (b.Id == r.Id && b.VidOpl == r.VidOpl && b.Created == r.Created && b.Litre == r.Litre &&
            b.UseLitre == r.UseLitre && b.Gsm == r.Gsm && b.UseSumma == r.UseSumma && b.Massa == r.Massa)
          continue;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// True when the use log starts before the period: the rows then come from it.
bool UseLogMode(TIBDatabase& db, TDateTime begDate) {
  TReportQuery q(db, "SELECT MIN(USEDATE) AS MINDATE FROM COUPONLOG", TReportQuery::TRowCap::None);
  q.Open();
  if (q.Eof() || q.FieldByName("MINDATE").IsNull()) return false;
  const TDateTime first = q.FieldByName("MINDATE").AsDateTime();
  return first > 1.0 && first < begDate;
}

// The request's pay-type selection, or the coupon pay type at its default
// position when the request chose none. A host listing fewer pay types has
// no default: then `shortList` gets the answer that says so.
Variant CouponSelection(Variant flags, const Variant& codes, std::string& shortList) {
  BuildVidOplSelection(flags, codes);
  if (!flags.IsEmpty()) return flags;
  const int count = CurrentPayTypes()->Count;
  if (count <= kDefaultPosition) {
    shortList = Format(
        "Виды оплаты не выбраны, а в списке видов оплаты %d позиций: талоны по умолчанию берутся с позиции %d"_cp,
        {count, kDefaultPosition + 1});
    return Variant();
  }
  Variant sel = VarArrayCreate({0, count - 1}, varInteger);
  for (int i = 0; i < count; ++i) sel.Put({i}, Variant(i == kDefaultPosition ? 1 : 0));
  return sel;
}

struct TSums {
  double Litre = 0, UseLitre = 0, Massa = 0, UseSumma = 0;
};

}  // namespace

std::string CreateCouponReport(TReportCreator& creator, Variant vidOplFlags, Variant vidOplList, TDateTime begDate,
                               TDateTime endDate) {
  try {
    if (begDate == 0) {
      begDate = OpenShiftBegin(creator.Context());
      endDate = Now();
    }
    std::string shortList;
    const Variant selection = CouponSelection(vidOplFlags, vidOplList, shortList);
    // Nothing failed: the report cannot be made on this host without a
    // choice, and its answer is that message (the HTML is left as it was).
    if (!shortList.empty()) return shortList;
    TIBDatabase& db = creator.StationDb();
    const bool logMode = UseLogMode(db, begDate);

    TReportOutput out(creator.Context(), {TextFormFile("CouponRep.frm")},
                      TemplateFile("Отчет по отливам по талонам.html"_cp));
    {
      TFileRepGen& gen = out.Text();
      THTML_Jet& jet = out.Html();
      AddCommonReportVars(creator.Context().StationCnfFile(), &gen, &jet, -1);
      const std::string litres = creator.Context().Settings().Numbers.DecL2Format;

      const std::vector<TCouponRow> rows = ReadRows(db, creator.Context().RowCap(), logMode, begDate, endDate, creator.Context().AltData());
      gen.SetVar("BDate", DateTimeToStr(begDate));
      gen.SetVar("EDate", DateTimeToStr(endDate));
      jet.AddDateTime("BDate", kDateTimePicture, begDate);
      jet.AddDateTime("EDate", kDateTimePicture, endDate);

      if (rows.empty()) {
        const std::string none = "Отпуска по талонам не производилось"_cp;
        gen.SetVar("Otliv", none);
        jet.Add("Otliv", none);
      } else {
        for (const TPayTypeEntry& pay : FlaggedPayTypes(selection)) {
          if (pay.Code % 100 != 9) continue;  // not a coupon pay type
          std::vector<const TCouponRow*> mine;
          for (const TCouponRow& r : rows)
            if (r.VidOpl == pay.Code) mine.push_back(&r);
          if (mine.empty()) continue;
          gen.SetVar("VidOplName", pay.Name);
          jet.AddText("VidOplName", pay.Name);
          // The pay type's sums close its HTML table; each fuel's footer of
          // the text form gives that fuel's own.
          TSums sums;
          for (std::size_t i = 0; i < mine.size();) {
            const std::string& gsm = mine[i]->Gsm;
            TSums fuel;
            gen.SetVar("GSM", gsm);
            jet.AddText("GSM", gsm);
            for (; i < mine.size() && mine[i]->Gsm == gsm; ++i) {
              const TCouponRow& r = *mine[i];
              gen.SetVar("Num", r.Id);
              jet.AddText("Num", r.Id);
              gen.SetVar("DateCreate", FormatDateTime(kDateTimePicture, r.Created));
              jet.AddDateTime("DateCreate", kDateTimePicture, r.Created);
              gen.SetVar("DateOtliv", FormatDateTime(kDateTimePicture, r.Used));
              jet.AddDateTime("DateOtliv", kDateTimePicture, r.Used);
              gen.SetVar("Litre", creator.Context().Number("%8.2n", r.Litre));
              jet.AddFloat("Litre", litres, r.Litre);
              gen.SetVar("UseLitre", creator.Context().Number("%8.2n", r.UseLitre));
              jet.AddFloat("UseLitre", litres, r.UseLitre);
              gen.SetVar("UseMassa", creator.Context().Number("%8.2n", r.Massa));
              jet.AddFloat("UseMassa", litres, r.Massa);
              gen.SetVar("UseSumma", creator.Context().Number("%8.2n", r.UseSumma));
              // The text form's row has the issue date and the litres poured
              // in its two narrower columns.
              gen.SetVar("Cdate", FormatDateTime("dd.mm.yyyy", r.Created));
              gen.SetVar("Use", creator.Context().Number("%8.2n", r.UseLitre));
              fuel.Litre += r.Litre;
              fuel.UseLitre += r.UseLitre;
              jet.AddMoney("UseSumma", "", r.UseSumma);
              sums.Litre += r.Litre;
              sums.UseLitre += r.UseLitre;
              sums.Massa += r.Massa;
              sums.UseSumma += r.UseSumma;
              gen.PrintRepeat();
              gen.ClearVars();
              jet.EndLine();
            }
            gen.SetVar("aUse", creator.Context().Number("%8.2n", fuel.UseLitre));
            gen.SetVar("aLit", creator.Context().Number("%8.2n", fuel.Litre));
            gen.EndGroup();
            jet.AddInItogText("GSM", gsm);
            jet.MakeItog2("%.2n");
            jet.MakeItog();
            jet.EndIGroup();
          }
          // The pay type's amount is written in the litre format as well.
          jet.AddOutItogFloat("AllLitre", litres, sums.Litre);
          jet.AddOutItogFloat("AllUseLitre", litres, sums.UseLitre);
          jet.AddOutItogFloat("AllUseMassa", litres, sums.Massa);
          jet.AddOutItogFloat("AllUseSumma", litres, sums.UseSumma);
          jet.EndOGroup();
        }
      }
    }
    return out.FinishInto(creator);
  } catch (...) {
    RaiseWrapped("Отчет по отливам по талонам"_cp);
  }
}

}  // namespace koru
