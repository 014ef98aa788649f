// The report data module and its twelve providers.
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"

#include "ReportsSRC/Sheetmill/dataserver/WaybillExchange.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Publishes the station database to the server as a fixed set of named providers that share one
// session. The constructor pairs each name with a statement or a data function, adds the table and
// delete rule where changes are accepted, and registers the providers on the owner. Most
// statements are constants; the sales statement is a template filled in two steps, by
// BuildLogTranSQL at construction and by WindowedLogTranSql at each fetch. The destructor
// unregisters the providers before it closes the session they use.
const char* const kTTNDetailSql = "SELECT * FROM TTNDETAIL ORDER BY TTN_ID, ID";

const char* const kTrkSql =
    "SELECT Trk.\"TIME\", Client, Gsm, Operation, Op1, Op2, Liters, Summa, AutoMobil FROM Trk\r\n"
    "ORDER BY Trk.\"TIME\" DESC";

// The inner select cuts the journal to the 5000 highest INDEXSALE values before the joins, and the
// outer ORDER BY is needed because a join does not keep the inner order. A missing MASSA is worked
// out as LITER * PLOTN: 100 litres at 0.75 give 75.
const char* const kAllLogTranSql =
    "SELECT lt.INDEXSALE, CAST(CAST(lt.DATA AS VARCHAR(30)) AS TIMESTAMP) AS TIDEDATE, \r\n"
    "       lt.GSMNAME, lt.LITER, IIF(lt.MASSA IS NULL, lt.LITER*lt.PLOTN, lt.MASSA) AS MASSA,\r\n"
    "       lt.SUMMA, lt.PLISTNUM, lt.AVERAGETEMP, lt.GSMPRICE,\r\n"
    "       c.NAME AS CNAME, drv.NAME AS DRIVERFIO, drv.UDOST,\r\n"
    "       car.MARKA AS CARMARKA, car.NAME AS CARGOSNUM\r\n"
    "FROM\r\n"
    "(SELECT FIRST 5000 lt.* FROM LOGTRAN lt\r\n"
    "WHERE (lt.INDEXSALE IS NOT NULL)\r\n"
    "ORDER BY lt.INDEXSALE DESC) lt\r\n"
    "LEFT JOIN VDCONTRACTOR c ON lt.IDCNT = c.ID\r\n"
    "LEFT JOIN VDDRIVER drv ON lt.IDDRV = drv.ID\r\n"
    "LEFT JOIN VDCAR car ON lt.IDCAR = car.ID\r\n"
    "ORDER BY lt.INDEXSALE DESC, TIDEDATE DESC";

// CONTRAGENT is joined once for each role, with LEFT JOIN so that a document lacking a sender,
// target or carrier entry is still listed.
const char* const kScanDocSql =
    "SELECT sd.*, ct1.NAME AS CNTSENDER, ct2.NAME AS CNTTARGET, ct3.NAME AS CNTPER\r\n"
    "FROM SCANDOCUMENTS sd\r\n"
    "LEFT JOIN CONTRAGENT ct1 ON ct1.CONTR_ID=sd.CNTSENDER_ID\r\n"
    "LEFT JOIN CONTRAGENT ct2 ON ct2.CONTR_ID=sd.CNTTARGET_ID\r\n"
    "LEFT JOIN CONTRAGENT ct3 ON ct3.CONTR_ID=sd.CNTPER_ID\r\n"
    "WHERE sd.ISDELETE=0\r\n"
    "ORDER BY ID DESC";

// Works on a copy and replaces one occurrence; if what is absent, the text comes back unchanged.
std::string ReplaceFirst(std::string s, const std::string& what, const std::string& with) {
  const std::size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
  return s;
}

std::function<std::string(TProviderSession&)> Fixed(std::string sql) {
  return [sql = std::move(sql)](TProviderSession&) { return sql; };
}

std::unique_ptr<TProviderTable> Table(std::string table, std::vector<std::string> keys, TDeleteRule rule) {
  return std::make_unique<TProviderTable>(TProviderTable{std::move(table), std::move(keys), rule});
}

TDataPacket OneIntegerColumn(const std::string& name) {
  TDataPacket p;
  p.Columns.push_back({name, TFieldType::ftInteger, 4});
  return p;
}

}  // namespace

// Each placeholder stands here once, which ReplaceFirst relies on; a second occurrence would stay
// unfilled and make the fetch fail.
const std::string& StoredLogTranSql() {
  static const std::string sql =
      "SELECT #CHECKED# lt.INDEXSALE, CAST(CAST(lt.DATA AS VARCHAR(30)) AS TIMESTAMP) AS TIDEDATE, \r\n"
      "       lt.GSMNAME, lt.LITER, lt.MASSA, lt.PRESSURE, lt.TRKNUM, \r\n"
      "       lt.SUMMA, lt.PLISTNUM, lt.AVERAGETEMP, CAST(CAST(c.CONTR_ID AS VARCHAR(10)) AS INTEGER) AS CONTR_ID,\r\n"
      "       c.NAME AS CNAME, drv.NAME AS DRIVERFIO, drv.UDOST,\r\n"
      "       car.MARKA AS CARMARKA, car.NAME AS CARGOSNUM, car.PRMARKA, car.PRNAME AS PRGOSNUM,\r\n"
      "       car.PRNUMBER AS PRGARNUMBER, lt.PLOTN #ID2CNT# #PLOTNOMER#\r\n"
      "FROM\r\n"
      "(SELECT  lt.* FROM LOGTRAN lt\r\n"
      "#TTNDETJOIN#\r\n"
      "WHERE (#INDEXSALE#) AND #WHERETTN#\r\n"
      "       \r\n"
      "ORDER BY lt.INDEXSALE DESC, lt.DATA DESC) lt\r\n"
      "LEFT JOIN CONTRAGENT c ON #CONTRJOIN#\r\n"
      "#GPJOIN#\r\n"
      "LEFT JOIN VDDRIVER drv ON lt.IDDRV = drv.ID\r\n"
      "LEFT JOIN VDCAR car ON lt.IDCAR = car.ID";
  return sql;
}

// The fills depend on each other: the GPNAME column needs the gp join, and the #WHERETTN#
// condition needs the TTN join from #TTNDETJOIN#. Together the last two keep sales that are on no
// waybill or on one marked deleted. #INDEXSALE# is left in place for WindowedLogTranSql.
std::string BuildLogTranSQL(const std::string& stored) {
  static const std::pair<const char*, const char*> kFill[] = {
      {"#ID2CNT#", ", lt.ID2CNT, gp.NAME AS GPNAME"},
      {"#GPJOIN#", "LEFT JOIN CONTRAGENT gp ON gp.CONTR_ID = lt.ID2CNT"},
      {"#CONTRJOIN#", " lt.IDCNT = CAST(c.CONTR_ID AS VARCHAR(10))"},
      {"#TTNDETJOIN#",
       "LEFT JOIN TTNDETAIL td ON td.INDEXSALE = lt.INDEXSALE\r\nLEFT JOIN TTN ON TTN.TTN_ID = td.TTN_ID\r\n"},
      {"#WHERETTN#", "((TTN.TTN_ID IS NULL) or (TTN.ISDELETE = 1))"},
      {"#CHECKED#", " CAST(0 AS INTEGER) AS CHECKED, "},
      {"#PLOTNOMER#", ", (lt.PLOTNOMER * lt.LITER) AS MASSAPLM "},
  };
  std::string s = stored;
  for (const auto& [what, with] : kFill) s = ReplaceFirst(s, what, with);
  return s;
}

std::string TDCOMDataModule::WindowedLogTranSql(TProviderSession& s) {
  // The window is taken again on every fetch from the pristine statement,
  // so sales made after the first listing appear.
  TIBDataSet q;
  q.SetDatabase(&s.IBDB);
  q.SetTransaction(&s.RTran);
  // GEN_ID with step 0 reads the generator without advancing it. The extra 10 puts the upper bound
  // above the last known number.
  q.SetSQL(options_.WorkMode == 3 ? "SELECT MAX(INDEXSALE) + 10 AS MaxIndexSale FROM LOGTRAN"
                                  : "SELECT GEN_ID(GEN_INDEXSALE, 0) + 10 AS MaxIndexSale FROM RDB$DATABASE");
  q.Open();
  // MAX over an empty table is null, and null + 10 stays null; the window then runs from -5000 to
  // 0.
  const long long max = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsLargeInt();
  q.Close();
  maxIndexSale_ = static_cast<int>(max);
  // BETWEEN includes both ends: a last number of 12000 gives max 12010 and the window 7010 to
  // 12010. logTranSql_ itself keeps its placeholder for the next fetch.
  return ReplaceFirst(logTranSql_, "#INDEXSALE#",
                      Format("lt.INDEXSALE BETWEEN %d AND %d", {static_cast<long long>(max - 5000), max}));
}

TDCOMDataModule::TDCOMDataModule(TProviderOwner& owner, TDataModuleOptions options)
    : owner_(owner), options_(std::move(options)), session_(options_.DatabaseName, options_.Password) {
  logTranSql_ = BuildLogTranSQL(StoredLogTranSql());
  // Without an updates table the provider is read-only: ApplyUpdates refuses its changes.
  auto query = [&](const char* name, std::function<std::string(TProviderSession&)> sql,
                   std::unique_ptr<TProviderTable> updates = nullptr) {
    TProviderSpec s;
    s.Name = name;
    s.Statement = std::move(sql);
    s.Updates = std::move(updates);
    providers_.push_back(std::make_unique<TSessionProvider>(session_, std::move(s)));
  };
  // Data functions take no SQL, so a caller's command text is refused instead of being silently
  // ignored.
  auto memory = [&](const char* name, std::function<TDataPacket(TProviderSession&)> data) {
    TProviderSpec s;
    s.Name = name;
    s.AllowCommandText = false;
    s.GetData = std::move(data);
    providers_.push_back(std::make_unique<TSessionProvider>(session_, std::move(s)));
  };
  const std::vector<std::string> detailKeys = {"ID", "TTN_ID"};
  query("DSPRepTTN", Fixed("SELECT * FROM TTN ORDER BY TTN_ID DESC"), Table("TTN", {"TTN_ID"}, TDeleteRule::Waybill));
  query("DSPTRKHistory", Fixed(kTrkSql));
  // This lambda and the next one keep this, which holds because the module cannot be copied and
  // owns the providers.
  query("DSPRepLogTran", [this](TProviderSession& s) { return WindowedLogTranSql(s); });
  memory("DSPRepTTNID", [this](TProviderSession& s) {
    TDataPacket p = OneIntegerColumn("TTN_ID");
    p.Rows.push_back({TDbValue(NewTTNID(s.IBDB, s.RTran, options_.WorkMode == 3))});
    // Fetch returns a data function's packet directly, without its own commit, so the read
    // transaction is ended here.
    s.RTran.Commit();
    return p;
  });
  // There is no statement to fall back on: a fetch without command text ends in the empty-query
  // error.
  query("DSPRepCustomSQL", nullptr);
  query("DSPRepAllLogTran", Fixed(kAllLogTranSql));
  memory("DSPRepDBConnect", [](TProviderSession&) { return OneIntegerColumn("ID"); });  // connected by the fetch
  query("DSPRepTTNDet", Fixed(kTTNDetailSql), Table("TTNDETAIL", detailKeys, TDeleteRule::Hard));
  query("DSPRepScanDoc", Fixed(kScanDocSql), Table("SCANDOCUMENTS", {"ID"}, TDeleteRule::Soft));
  // With Ignore a deleted type is reported as applied but stays in the table, so the next fetch
  // lists it again.
  query("DSPRepScanDocTypes", Fixed("SELECT * FROM SCANDOCTYPES\r\nORDER BY 1"),
        Table("SCANDOCTYPES", {"ID"}, TDeleteRule::Ignore));
  query("DSPRepTTNSelect", Fixed(kTTNDetailSql), Table("TTNDETAIL", detailKeys, TDeleteRule::Hard));
  query("DSPRepTTNWarning", Fixed(kTTNDetailSql), Table("TTNDETAIL", detailKeys, TDeleteRule::Hard));
  try {
    // registered_ grows only after a registration succeeds, so at a failure it counts exactly the
    // providers to take back.
    for (; registered_ < providers_.size(); ++registered_) owner_.RegisterProvider(*providers_[registered_]);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the owner would
    // otherwise keep pointers to destroyed providers.
    while (registered_ > 0) {
      try {
        owner_.UnRegisterProvider(*providers_[--registered_]);
      } catch (...) {
      }
    }
    throw;
  }
}

TDCOMDataModule::~TDCOMDataModule() {
  // Each provider has its own try, so one failure does not leave the later ones registered, and
  // nothing escapes the destructor.
  for (std::size_t i = 0; i < registered_; ++i) {
    try {
      owner_.UnRegisterProvider(*providers_[i]);
    } catch (...) {
    }
  }
  try {
    session_.Close();
  } catch (...) {
  }
}

// Gives null for an unknown name; the module keeps ownership, so the pointer must not outlive it.
TSessionProvider* TDCOMDataModule::Provider(const std::string& name) {
  for (auto& p : providers_)
    if (p->Name() == name) return p.get();
  return nullptr;
}

}  // namespace koru
