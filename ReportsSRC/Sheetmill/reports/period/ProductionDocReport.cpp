// The two printable documents of a production run: the requirement note (the
// fuel taken into production, every stage but 2) and the transfer note of
// finished product (stage 2), valued at the shift's tank price or, for the
// open shift, at the host's current price.
#include <cmath>
#include <map>
#include <memory>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// The open shift's current prices by fuel (exact name), asked from the host
// once a report; empty without its callback.
class TCurrentPrices {
 public:
  TCurrentPrices(TReportCreator& creator, TIBDatabase& db) : creator_(creator), db_(db) {}
  double Price(const std::string& gsm) {
    if (!creator_.SaveCurrentData) return 0;
    if (!read_) Read();
    auto it = prices_.find(gsm);
    return it == prices_.end() ? 0.0 : it->second;
  }

 private:
  void Read() {
    read_ = true;
    TReportQuery structure(db_, "Select first 1 * from smsilo", TReportQuery::TRowCap::None);
    TComponent owner;
    TClientDataSet rows(&owner);
    CopyDataSetStructure(structure.DataSet(), rows);
    creator_.SaveCurrentData(3, rows);
    // The first row of a fuel gives its price.
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TClientField& price = rows.FieldByName("GSMPRICE");
      prices_.emplace(rows.FieldByName("GSMNAME").AsString(), price.IsNull() ? 0.0 : price.AsFloat());
    }
  }
  TReportCreator& creator_;
  TIBDatabase& db_;
  bool read_ = false;
  std::map<std::string, double> prices_;
};

double Num(TIBDataSet& q, const char* name) {
  TField& f = q.FieldByName(name);
  return f.IsNull() ? 0.0 : f.AsFloat();
}

}  // namespace

namespace period {

std::string ProductionLinesSql(std::int32_t docNo, bool requirement) {
  // The run's identifier is an integer written back by the code. The journal
  // rows are narrowed to the run's operations before they are joined: the
  // tanks' shift rows have no index, and each journal row joined to them
  // reads them whole. The outer joins and the order of the rows stay.
  const std::string stage = requirement ? "<>2" : "=2";
  return Format("select p.gsmname, p.begtime, p.fact1 as kolvo, (p.fact1*p.factplotn) as massa, p.factplotn, "
                "p.siloname,\r\nss.gsmprice, (ss.gsmprice*p.fact1) as gsmsum, p.smnum\r\nfrom prx p\r\nleft join "
                "productionprx pp on p.opnum = pp.opnum\r\nleft join smsilo ss on (ss.smnum = p.smnum and "
                "ss.gsmname = p.gsmname and ss.siloname = p.siloname)\r\nwhere pp.production_id=%d and pp.stage %s"
                "\r\nand p.opnum in (select r.opnum from productionprx r where r.production_id=%d and r.stage %s)",
                {docNo, stage, docNo, stage});
}

}  // namespace period

// Kind 0 the requirement note for production, any other the transfer note.
std::string CreateProductionDocReport(TReportCreator& creator, std::int32_t docNo, std::int32_t kind) {
  TIBDatabase& db = creator.StationDb();
  const bool requirement = kind == 0;
  TReportOutput out(creator.Context(), TemplateFile(requirement ? "Требование-накладная на производство.html"_cp
                                                    : "Накладная на передачу готовой продукции.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  TCurrentPrices current(creator, db);
  TReportQuery q(db, period::ProductionLinesSql(docNo, requirement), creator.Context().RowCap());
  q.Open();
  jet.AddInteger("DocNumber", docNo);
  jet.AddDateTime("DocDate", "dd.mm.yyyy", q.Eof() ? 0.0 : q.FieldByName("BEGTIME").AsDateTime());
  const char* const number = "%.2n";
  period::TUnits total;
  for (; !q.Eof(); q.Next()) {
    const std::string gsm = q.FieldByName("GSMNAME").AsString();
    const double litres = Num(q.DataSet(), "KOLVO");
    const double price =
        creator.Context().Shift().IsKeptOpen(q.FieldByName("SMNUM").AsInteger()) ? current.Price(gsm) : Num(q.DataSet(), "GSMPRICE");
    jet.AddText("GSMName", gsm);
    jet.AddText("Reservoir", q.FieldByName("SILONAME").AsString());
    jet.AddFloat("GSML", number, litres);
    jet.AddFloat("GSMKg", number, Num(q.DataSet(), "MASSA"));
    jet.AddFloat("PLOTN", number, Num(q.DataSet(), "FACTPLOTN"));
    jet.AddFloat("Price", number, price);
    jet.AddFloat("Summa", number, litres * price);
    total.Units += std::llround(litres * price * 10000.0);
    jet.EndLine();
  }
  jet.EndOGroup();
  jet.AddText("SumPropis", AmountInHostWords(total.Value()));
  return out.FinishHtml();
}

}  // namespace koru
