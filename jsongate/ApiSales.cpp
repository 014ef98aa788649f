// Fuel sales (type 101): the dispenses of LOGTRAN of each station database
// in time order, with the shift and the logged-in user of each sale. A large
// period is read in slices of time at once, each on a connection of its own
// (one connection runs one statement at a time), and the slices' rows are
// joined in order.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/RowPipe.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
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

// One sale as the reader thread takes it from the query.
struct TSaleRow {
  TDateTime When = 0;
  double Liter = 0, Summa = 0, BasePrice = 0, GSMPrice = 0, BaseSumma = 0, Massa = 0, Plotn = 0;
  int VO = 0, TRKNum = 0, TankNum = 0, IndexSale = 0;
  std::optional<int> SubVO, Client;  // Client: the workplace of its newest receipt
  std::string GSMName, Pokupatel;
  std::optional<std::string> Contragent;
};

// The part of the period one reader of sales covers: the whole period, or a
// slice of it from From (included) to To (not included).
struct TSalesPart {
  std::optional<TDateTime> From, To;
};

// The WHERE clause of a part over the period's condition. The period's
// condition stays whole in brackets: a shift filter is an OR of ranges, which
// the slice bounds must not bind to one of.
std::string PartWhere(const std::string& condition, const TSalesPart& part) {
  if (!part.From && !part.To) return "WHERE " + condition;
  std::string where = "WHERE (" + condition + ")";
  if (part.From) where += "\r\nAND lt.DATA >= :SliceFrom";
  if (part.To) where += "\r\nAND lt.DATA < :SliceTo";
  return where;
}

void BindPart(TIBDataSet& q, const TSalesPart& part) {
  if (part.From) q.ParamByName("SliceFrom").SetAsDateTime(*part.From);
  if (part.To) q.ParamByName("SliceTo").SetAsDateTime(*part.To);
}

// The workplace of each sale: CLIENT of its newest receipt, from receipts
// read in order by runs of sale numbers instead of one subquery per sale
// (which does not keep up when many requests run at once). A small part
// reads the one run of its sales' numbers, found by a pass over its sales
// beforehand; a large one, for which that pass costs about as much as
// reading the sales, reads a run from each sale whose number lies outside
// the runs read so far (the sales come in time order, their numbers mostly
// rising), as the sales come.
class TReceiptClients {
 public:
  explicit TReceiptClients(TIBDatabase* db) : db_(db) {}

  // Reads the run of the numbers of the part's sales.
  void ReadRangeOf(const TAPI& api, const std::string& where, const TSalesPart& part) {
    TIBDataSet range;
    range.SetDatabase(db_);
    range.SetTransaction(db_->DefaultTransaction());
    range.SetSQL("SELECT MIN(lt.INDEXSALE) AS LO, MAX(lt.INDEXSALE) AS HI FROM LOGTRAN lt\r\n" + where);
    BindRequestParams(api, range);
    BindPart(range, part);
    range.Open();
    TField& lo = range.FieldByName("LO");
    TField& hi = range.FieldByName("HI");
    if (range.Eof() || lo.IsNull() || hi.IsNull()) return;
    TRun run;
    run.From = lo.AsInteger();
    run.To = hi.AsInteger();
    range.Close();
    Read(run);
    runs_.push_back(std::move(run));
  }

  std::optional<int> ClientOf(int indexSale) {
    const TRun& run = runs_[RunOf(indexSale)];
    auto it = std::lower_bound(run.Items.begin(), run.Items.end(), indexSale,
                               [](const auto& item, int i) { return item.first < i; });
    if (it == run.Items.end() || it->first != indexSale) return std::nullopt;
    return it->second;
  }

 private:
  // The sale numbers read in one query: every receipt of From..To.
  struct TRun {
    int From = 0, To = 0;
    std::vector<std::pair<int, std::optional<int>>> Items;  // by sale number
  };
  static constexpr int kRunLength = 8192;

  // The run holding the sale number, read first when no run does.
  std::size_t RunOf(int indexSale) {
    if (last_ < runs_.size() && runs_[last_].From <= indexSale && indexSale <= runs_[last_].To) return last_;
    auto next = std::upper_bound(runs_.begin(), runs_.end(), indexSale,
                                 [](int i, const TRun& run) { return i < run.From; });
    if (next != runs_.begin() && indexSale <= std::prev(next)->To)
      return last_ = static_cast<std::size_t>(std::prev(next) - runs_.begin());
    // A new run, up to the next one read before.
    TRun run;
    run.From = indexSale;
    run.To = static_cast<int>(std::min<long long>(static_cast<long long>(indexSale) + kRunLength - 1, INT_MAX));
    if (next != runs_.end()) run.To = std::min(run.To, next->From - 1);
    Read(run);
    const auto at = runs_.insert(next, std::move(run));
    return last_ = static_cast<std::size_t>(at - runs_.begin());
  }

  void Read(TRun& run) {
    if (!query_) {
      query_ = std::make_unique<TIBDataSet>();
      query_->SetDatabase(db_);
      query_->SetTransaction(db_->DefaultTransaction());
      query_->SetSQL(
          "SELECT b.INDEXSALE, b.CLIENT FROM BCHECK b\r\n"
          "WHERE b.INDEXSALE BETWEEN :Lo AND :Hi\r\n"
          "ORDER BY b.INDEXSALE, b.DATA");
      query_->UniDirectional = true;
    }
    TIBDataSet& q = *query_;
    q.ParamByName("Lo").SetAsInteger(run.From);
    q.ParamByName("Hi").SetAsInteger(run.To);
    q.Open();
    TField& index = q.FieldByName("INDEXSALE");
    TField& client = q.FieldByName("CLIENT");
    // In index order, a sale's receipts oldest first: the last one read wins.
    for (; !q.Eof(); q.Next()) {
      const int i = index.AsInteger();
      if (!run.Items.empty() && run.Items.back().first == i)
        run.Items.back().second = IntOfText(client);
      else
        run.Items.emplace_back(i, IntOfText(client));
    }
    q.Close();
  }

  TIBDatabase* db_;
  std::unique_ptr<TIBDataSet> query_;
  std::vector<TRun> runs_;  // by From, not overlapping
  std::size_t last_ = 0;    // the run used last
};

// The sales with the columns the answer writes, and no more: every other
// column (the driver's name by a join, the car, the waybill, the dispenser's
// density, the trucker's names) was read and dropped, and over a network
// each column of each row costs the station's server and this client a
// conversion; without them a one-day answer costs the server about a
// quarter less.
std::string SalesSQL(const std::string& where) {
  return std::string("SELECT FIRST :Limit\r\n") +
         "lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.Liter, lt.GsmPrice, lt.INDEXSALE, lt.TRKNUM, "
         "lt.BasePrice\r\n"
         ", lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.SILONUM\r\n"
         ", IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT\r\n"
         ", lt.SUBVIDOPL\r\n"
         "FROM LOGTRAN lt\r\n" +
         where + "\r\nORDER BY lt.DATA";
}

// One reader of the sales of a part of the period over a connection of the
// station database: its rows go into Out (an open array) in time order.
struct TSalesReader {
  TAPI& Api;
  TIBDatabase* Db;
  std::string Condition;  // the period's condition
  TSalesPart Part;
  int Limit;                       // the FIRST bound of the query
  std::function<void()> CountRow;  // before each row: the record limit
  TLogFn Log;                      // the lines of missing shifts and users
  const std::atomic<bool>* Stop = nullptr;  // once set, the reading ends early
  bool LargePart = false;                   // many sales: receipts read as the sales come
                                            // and the rows read on a thread of their own
  static constexpr std::size_t kSmallBatchRows = 256;

  // The rows written.
  int Run(TJsonWriter& out) {
    const bool withClient = Api.AnyFieldEnabled({"User"}) || Api.Debug();
    const std::string where = PartWhere(Condition, Part);
    // Read ahead, or for a large part on the pipe's thread, over the sales'
    // connection, as the sales come; it outlives the pipe.
    TReceiptClients clients(Db);
    if (withClient && !LargePart) clients.ReadRangeOf(Api, where, Part);
    if (Stopped()) return 0;
    TIBDataSet q;
    q.SetDatabase(Db);
    q.SetTransaction(Db->DefaultTransaction());
    q.SetSQL(SalesSQL(where));
    q.ParamByName("Limit").SetAsInteger(std::max(0, Limit));
    BindRequestParams(Api, q);
    BindPart(q, Part);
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
    const bool wantCnt = Api.AnyFieldEnabled({"Contragent"});
    // Appends the next rows to a batch; false once the query has no more.
    auto read = [&](std::vector<TSaleRow>& batch, std::size_t batchRows) {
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
        if (withClient) r.Client = clients.ClientOf(r.IndexSale);
      }
      return !q.Eof() && !Stopped();
    };
    int rows = 0;
    TJsonDateText dateText;
    std::string mappedName;
    auto write = [&](const std::vector<TSaleRow>& batch) {
      for (const TSaleRow& r : batch) {
        CountRow();
        out.BeginObject();
        Api.WriteStrField("Date", out, Api.DateTimeToJson(r.When, dateText));
        Api.WriteFloatField("Kolvo", out, r.Liter);
        Api.WriteFloatField("Summa", out, r.Summa);
        Api.WriteIntField("VO", out, r.VO);
        if (r.SubVO) Api.WriteIntField("SubVO", out, *r.SubVO);
        // The station's own name of a fuel, when it has a table of them.
        std::string_view gsmName = r.GSMName;
        if (Api.GSMTbl) gsmName = mappedName = GetGSMTableName(Api, r.GSMName);
        Api.WriteStrField("GSMName", out, gsmName);
        Api.WriteFloatField("BasePrice", out, r.BasePrice);
        Api.WriteFloatField("GSMPrice", out, r.GSMPrice);
        Api.WriteFloatField("BaseSumma", out, r.BaseSumma);
        Api.WriteIntField("TRKNum", out, r.TRKNum);
        Api.WriteIntField("TankNum", out, r.TankNum);
        Api.WriteStrField("Pokupatel", out, r.Pokupatel);
        Api.WriteFloatField("Massa", out, r.Massa);
        Api.WriteFloatField("Plotn", out, r.Plotn);
        if (r.Contragent) Api.WriteStrField("Contragent", out, *r.Contragent);
        const std::optional<int>& clientNum = r.Client;
        if (clientNum) Api.AddUserField("User", out, r.When, *clientNum, Log);
        Api.AddSmNumField("SmNum", out, r.IndexSale, Log);
        if (Api.Debug()) {
          if (clientNum) out.Num("ClientNum", *clientNum);
          out.Num("IndexSale", r.IndexSale);
        }
        out.EndObject();
        ++rows;
      }
    };
    std::vector<TSaleRow> batch;
    if (LargePart) {
      // The engine fetches the next rows on a thread of its own while this
      // thread writes the ones before them.
      TRowPipe<TSaleRow> pipe(read);
      while (!Stopped() && pipe.Next(batch)) write(batch);
    } else {
      // A small answer is read and written in turns on this thread: handing
      // its few batches to another thread costs more than the overlap gains.
      for (bool more = true; more && !Stopped();) {
        batch.clear();
        more = read(batch, kSmallBatchRows);
        write(batch);
      }
    }
    return rows;
  }

  bool Stopped() const { return Stop && Stop->load(std::memory_order_relaxed); }
};

// The sales of a shift by its sale numbers.
long long ShiftSales(const TShift& s) {
  return std::max(0LL, static_cast<long long>(s.IndexSaleEnd) - s.IndexSaleBeg + 1);
}

// Whether a number of sales is as many as a period read in slices.
bool ManySales(const TAPI& api, long long total) { return total >= std::max(1, api.Context().SalesSliceMinRows); }

// Whether the period holds many sales by the shift list's sale numbers
// (false without a shift list).
bool ManySales(const TAPI& api) {
  const auto* shifts = dynamic_cast<const TShiftList*>(api.FShift.get());
  if (!shifts) return false;
  long long total = 0;
  for (const TShift& s : shifts->Items()) total += ShiftSales(s);
  return ManySales(api, total);
}

// The slices a large period is read in: shift begin times as bounds, so
// that each slice holds about the same number of sales by the shift list's
// sale numbers. Empty when the period is read in one pass: few sales, no
// shift list, a debug request (its query diagnostics are those of one
// query), or slicing turned off.
std::vector<TSalesPart> SliceParts(const TAPI& api) {
  const auto* shifts = dynamic_cast<const TShiftList*>(api.FShift.get());
  // (The allocator setting that keeps a report's memory down would lower a
  // slice's cost, but halves the rate of small answers under load.)
  const int k = SalesSlicesFor(api.Context().SalesSlices);
  if (!shifts || k < 2 || api.Debug() || !api.CanAttachStation()) return {};
  const std::vector<TShift>& items = shifts->Items();
  std::vector<long long> sales;
  long long total = 0;
  for (const TShift& s : items) {
    sales.push_back(ShiftSales(s));
    total += sales.back();
  }
  if (!ManySales(api, total)) return {};
  std::vector<TSalesPart> parts(1);
  long long before = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const long long share = total * static_cast<long long>(parts.size()) / k;
    if (i > 0 && before >= share && static_cast<int>(parts.size()) < k) {
      parts.back().To = items[i].BegTime;
      parts.push_back(TSalesPart{items[i].BegTime, std::nullopt});
    }
    before += sales[i];
  }
  if (parts.size() < 2) return {};
  // The first slice is bounded below as well (by the earliest time the
  // engine keeps): given an upper bound alone, the engine walks the sales'
  // time index up to the period's own upper bound, reading and dropping the
  // sales of every later slice too.
  parts.front().From = EncodeDate(1, 1, 1);
  return parts;
}

// Reads the slices at once, each on a connection of its own, and appends
// their rows to the station's in order. The first slice runs on this thread
// over the station's own connection and writes its rows and log lines
// straight to the station's; every other one into parts of the answer of
// its own (compressed as they are written when the answer is) and a log
// spool, which follow once every thread has ended. The first failed slice's failure is
// the station's (whose rows then never reach the answer, as in one pass).
int ReadSlices(TAPI& api, const std::string& condition, const std::vector<TSalesPart>& parts) {
  struct TSlice {
    std::unique_ptr<TJsonPart> Rows;  // the rows of every slice but the first
    TJsonSpool Log;
    int Count = 0;
    std::exception_ptr Failure;
  };
  std::vector<TSlice> slices(parts.size());
  // Made here, before the threads: the parts are done with the answer's own
  // work (its compression) while they are written.
  for (std::size_t i = 1; i < slices.size(); ++i) slices[i].Rows = api.Current().NewPart();
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> counted{0};
  const std::int64_t before = api.DataCount();
  const int limit = api.DataLimit() + 1 - api.DataCount();
  const TJsonEscape mode = api.Current().Escape();
  const bool detailed = api.Context().DetailedLog;
  auto readSlice = [&](std::size_t i) {
    TSlice& s = slices[i];
    try {
      TElapsedTimer timer;
      timer.Start();
      TLogFn log = [&](const std::string& line) {
        if (i == 0) return api.Log(line);
        s.Log.Write(line);
        s.Log.Write(std::string_view("\0", 1));
      };
      // The first slice reads over the station's own connection.
      TAPI::TDatabaseHandle own;
      if (i > 0) {
        own = api.AttachStation();
        if (!own) throw EJsonAPIError("GetTransactions: ОШИБКА!!! Отсутствует соединение с БД!"_cp, 500);
      }
      TIBDatabase* db = i > 0 ? own.get() : api.DB();
      TJsonWriter spooled(mode);
      spooled.BeginArray();
      spooled.TakeText();  // the items only: the station's array holds them
      if (i > 0) spooled.SetSink(s.Rows.get());
      TJsonWriter& out = i == 0 ? api.Current() : spooled;
      TSalesReader reader{api,
                          db,
                          condition,
                          parts[i],
                          limit,
                          [&] {
                            // The row after the limit fails as in one pass.
                            if (before + counted.fetch_add(1) + 1 > api.DataLimit())
                              api.CheckLimit(static_cast<std::int64_t>(api.DataLimit()) + 1);
                          },
                          log,
                          &stop,
                          true};
      s.Count = reader.Run(out);
      spooled.Flush();
      if (detailed)
        log(Format("GetTransactions: slice %d/%d: %s (%d rec)",
                   {static_cast<int>(i + 1), static_cast<int>(parts.size()), timer.ElapsedText(false), s.Count}));
    } catch (...) {
      s.Failure = std::current_exception();
      stop = true;
    }
  };
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t i = 1; i < parts.size(); ++i) threads.emplace_back(readSlice, i);
    } catch (...) {
      stop = true;
      throw;  // the threads begun are joined on the way out
    }
    readSlice(0);
  }
  // A line sink that hands each line of a slice's log to the request log.
  struct TLogLines final : TJsonSink {
    const TAPI& Api;
    std::string Pending;
    explicit TLogLines(const TAPI& api) : Api(api) {}
    void Write(std::string_view bytes) override {
      for (char c : bytes) {
        if (c != '\0') {
          Pending += c;
          continue;
        }
        Api.Log(Pending);
        Pending.clear();
      }
    }
    void Discard() override { Pending.clear(); }
  };
  for (TSlice& s : slices) {
    TLogLines lines(api);
    s.Log.CopyTo(lines);
  }
  for (TSlice& s : slices)
    if (s.Failure) std::rethrow_exception(s.Failure);
  int rows = 0;
  for (TSlice& s : slices) {
    if (s.Rows) api.Current().RawItems(*s.Rows);
    api.AddDataCount(s.Count);
    rows += s.Count;
  }
  return rows;
}

void ReadTransactions(TAPI& api, const TAPI::DeptReader&) {
  ReadStationWith(api, "GetTransactions", [&api]() -> std::int64_t {
    // The shifts' condition is an OR of ranges: in brackets, so that the
    // sales without litres or sum stay out of every range.
    const std::string condition = "(lt.Liter > 0 OR lt.Summa > 0) \r\n" +
                                  (api.FDateFilter.empty() ? std::string() : "AND (" + api.FDateFilter + ")");
    TElapsedTimer queryTimer;
    queryTimer.Start();
    const std::vector<TSalesPart> parts = SliceParts(api);
    api.FSQL = SalesSQL(PartWhere(condition, parts.empty() ? TSalesPart{} : parts[1]));
    int rows = 0;
    if (!parts.empty()) {
      rows = ReadSlices(api, condition, parts);
    } else {
      TSalesReader reader{api,
                          api.DB(),
                          condition,
                          TSalesPart{},
                          api.DataLimit() + 1 - api.DataCount(),
                          [&] {
                            api.CheckRowLimit();
                            api.AddDataCount();
                          },
                          [&](const std::string& line) { api.Log(line); },
                          nullptr,
                          ManySales(api)};
      rows = reader.Run(api.Current());
    }
    if (api.Context().DetailedLog)
      api.Log(Format("GetTransactions: %s (%d rec)", {queryTimer.ElapsedText(false), rows}));
    api.Log(Format("GetTransactions: Данные получены: %s rec"_cp, {FormatFloat("#,##0", rows)}));
    return rows;
  });
}

}  // namespace

void GetTransactions(TAPI& api) {
  if (api.JType() != 101) throw EJsonAPIError("GetTransactions: Неправильный вызов функции"_cp, 500);
  api.ProcessAll(ReadTransactions, nullptr);
}

}  // namespace koru
