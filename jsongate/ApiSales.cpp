// Fuel sales (type 101): the dispenses of LOGTRAN of each station database
// in time order, with the shift and the logged-in user of each sale.
#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/RowPipe.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

std::optional<int> IntOfText(TField& f) {
  if (f.IsNull()) return std::nullopt;
  std::string t = Trim(f.AsString());
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

double Money(TField& f) { return static_cast<double>(f.AsCurrency()) / 10000.0; }

// One sale as the reader thread takes it from the query.
struct TSaleRow {
  TDateTime When = 0;
  double Liter = 0, Summa = 0, BasePrice = 0, GSMPrice = 0, BaseSumma = 0, Massa = 0, Plotn = 0;
  int VO = 0, TRKNum = 0, TankNum = 0, IndexSale = 0;
  std::optional<int> SubVO;
  std::string GSMName, Pokupatel;
  std::optional<std::string> Contragent;
};

// The workplace of each sale: CLIENT of its newest receipt. The receipts of
// the sale numbers the period holds are read once, in order, before the
// sales, instead of one subquery per sale (which does not keep up when many
// requests run at once).
class TReceiptClients {
 public:
  void Load(TAPI& api, const std::string& where) {
    TIBDataSet range;
    range.SetDatabase(api.DB());
    range.SetTransaction(api.DB()->DefaultTransaction());
    range.SetSQL("SELECT MIN(lt.INDEXSALE) AS LO, MAX(lt.INDEXSALE) AS HI FROM LOGTRAN lt\r\n" + where);
    range.Open();
    TField& lo = range.FieldByName("LO");
    TField& hi = range.FieldByName("HI");
    if (range.Eof() || lo.IsNull() || hi.IsNull()) return;
    const int from = lo.AsInteger(), to = hi.AsInteger();
    range.Close();
    // In index order, a sale's receipts oldest first: the last one read wins.
    TIBDataSet q;
    q.SetDatabase(api.DB());
    q.SetTransaction(api.DB()->DefaultTransaction());
    q.SetSQL(
        "SELECT b.INDEXSALE, b.CLIENT FROM BCHECK b\r\n"
        "WHERE b.INDEXSALE BETWEEN :Lo AND :Hi\r\n"
        "ORDER BY b.INDEXSALE, b.DATA");
    q.ParamByName("Lo").SetAsInteger(from);
    q.ParamByName("Hi").SetAsInteger(to);
    q.UniDirectional = true;
    q.Open();
    TField& index = q.FieldByName("INDEXSALE");
    TField& client = q.FieldByName("CLIENT");
    for (; !q.Eof(); q.Next()) {
      const int i = index.AsInteger();
      if (!items_.empty() && items_.back().first == i)
        items_.back().second = IntOfText(client);
      else
        items_.emplace_back(i, IntOfText(client));
    }
  }
  std::optional<int> ClientOf(int indexSale) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), indexSale,
                               [](const auto& item, int i) { return item.first < i; });
    if (it == items_.end() || it->first != indexSale) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::pair<int, std::optional<int>>> items_;  // by sale number
};

void ReadTransactions(TAPI& api, const TAPI::DeptReader&) {
  TElapsedTimer timer;
  TJsonWriter* info = api.NewQueryInfo(timer);
  if (!api.DB() || !api.DB()->Connected()) {
    api.Log("GetTransactions: ОШИБКА!!! Отсутствует соединение с БД!"_cp);
  } else {
    const bool withClient = api.AnyFieldEnabled({"User"}) || api.Debug();
    const std::string where = "WHERE (lt.Liter > 0 OR lt.Summa > 0) \r\n" +
                              (api.FDateFilter.empty() ? std::string() : "AND " + api.FDateFilter);
    TElapsedTimer queryTimer;
    queryTimer.Start();
    TReceiptClients clients;
    if (withClient) clients.Load(api, where);
    api.FSQL = std::string("SELECT FIRST :Limit\r\n") +
               "lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.KodGSM, lt.Liter, lt.GsmPrice, lt.INDEXSALE, "
               "lt.TRKNUM, lt.BasePrice\r\n"
               ", lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.INN\r\n"
               ", vddrv.Name AS Driver, lt.IDCar, lt.IDDrv, lt.PListNum, lt.SILONUM, lt.TRKDENSITY AS TRKDENS\r\n"
               ", IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT\r\n"
               ", lt.Id2Cnt, lt.IDCnt as TruckerName, lt.Inn as TruckerInn, lt.SUBVIDOPL\r\n"
               "FROM LOGTRAN lt\r\n"
               "LEFT JOIN VDDRIVER vddrv ON vddrv.ID = lt.IDDRV\r\n" +
               where + "\r\nORDER BY lt.DATA";
    TIBDataSet q;
    q.SetDatabase(api.DB());
    q.SetTransaction(api.DB()->DefaultTransaction());
    q.SetSQL(api.FSQL);
    q.ParamByName("Limit").SetAsInteger(std::max(0, api.DataLimit() + 1 - api.DataCount()));
    // One pass over the bounded query: a row beyond the limit fails the
    // station before it is written, and the rows before it stay out of the
    // answer (the walk holds a station's rows until its reader returns).
    q.UniDirectional = true;
    q.Open();
    TField& date = q.FieldByName("DATA");
    TField& liter = q.FieldByName("LITER");
    TField& summa = q.FieldByName("SUMMA");
    TField& vo = q.FieldByName("VIDOPL");
    TField& subvo = q.FieldByName("SUBVIDOPL");
    TField& gsm = q.FieldByName("GSMNAME");
    TField& basePrice = q.FieldByName("BASEPRICE");
    TField& gsmPrice = q.FieldByName("GSMPRICE");
    TField& baseSumma = q.FieldByName("BASESUMMA");
    TField& trk = q.FieldByName("TRKNUM");
    TField& silo = q.FieldByName("SILONUM");
    TField& buyer = q.FieldByName("POKUPATEL");
    TField& massa = q.FieldByName("MASSA");
    TField& plotn = q.FieldByName("PLOTN");
    TField& cnt = q.FieldByName("CNT");
    TField& index = q.FieldByName("INDEXSALE");
    const bool wantCnt = api.AnyFieldEnabled({"Contragent"});
    // The engine fetches the next rows while this thread writes the ones
    // before them.
    TRowPipe<TSaleRow> pipe([&](std::vector<TSaleRow>& batch, std::size_t batchRows) {
      for (; !q.Eof() && batch.size() < batchRows; q.Next()) {
        TSaleRow& r = batch.emplace_back();
        r.When = date.AsDateTime();
        r.Liter = liter.AsFloat();
        r.Summa = Money(summa);
        r.VO = vo.AsInteger();
        r.SubVO = IntOfText(subvo);
        r.GSMName = gsm.AsString();
        r.BasePrice = Money(basePrice);
        r.GSMPrice = Money(gsmPrice);
        r.BaseSumma = Money(baseSumma);
        r.TRKNum = trk.AsInteger();
        r.TankNum = silo.AsInteger();
        r.Pokupatel = buyer.AsString();
        r.Massa = massa.AsFloat();
        r.Plotn = plotn.AsFloat();
        if (wantCnt && !cnt.IsNull()) r.Contragent = cnt.AsString();
        r.IndexSale = index.AsInteger();
      }
      return !q.Eof();
    });
    int rows = 0;
    std::vector<TSaleRow> batch;
    while (pipe.Next(batch)) {
      for (const TSaleRow& r : batch) {
        api.CheckRowLimit();
        TJsonWriter& row = api.BeginRow();
        api.WriteStrField("Date", row, api.DateTimeToJson(r.When));
        api.WriteFloatField("Kolvo", row, r.Liter);
        api.WriteFloatField("Summa", row, r.Summa);
        api.WriteIntField("VO", row, r.VO);
        if (r.SubVO) api.WriteIntField("SubVO", row, *r.SubVO);
        api.WriteStrField("GSMName", row, GetGSMTableName(api, r.GSMName));
        api.WriteFloatField("BasePrice", row, r.BasePrice);
        api.WriteFloatField("GSMPrice", row, r.GSMPrice);
        api.WriteFloatField("BaseSumma", row, r.BaseSumma);
        api.WriteIntField("TRKNum", row, r.TRKNum);
        api.WriteIntField("TankNum", row, r.TankNum);
        api.WriteStrField("Pokupatel", row, r.Pokupatel);
        api.WriteFloatField("Massa", row, r.Massa);
        api.WriteFloatField("Plotn", row, r.Plotn);
        if (r.Contragent) api.WriteStrField("Contragent", row, *r.Contragent);
        std::optional<int> clientNum = withClient ? clients.ClientOf(r.IndexSale) : std::nullopt;
        if (clientNum) api.AddUserField("User", row, r.When, *clientNum);
        api.AddSmNumField("SmNum", row, r.IndexSale);
        if (api.Debug()) {
          if (clientNum) row.Num("ClientNum", *clientNum);
          row.Num("IndexSale", r.IndexSale);
        }
        api.EndRow();
        api.AddDataCount();
        ++rows;
      }
    }
    if (api.Context().DetailedLog)
      api.Log(Format("GetTransactions: %s (%d rec)", {queryTimer.ElapsedText(false), rows}));
    api.AddQueryInfo(info, rows, api.GetMOVRADBFile(), timer);
    api.Log(Format("GetTransactions: Данные получены: %s rec"_cp, {FormatFloat("#,##0", rows)}));
  }
  if (info) info->Str("ResponceTime", timer.ElapsedText(false));
}

}  // namespace

void GetTransactions(TAPI& api) {
  if (api.JType() != 101) throw EJsonAPIError("GetTransactions: Неправильный вызов функции"_cp, 500);
  api.ProcessAll(ReadTransactions, nullptr);
}

}  // namespace koru
