// The station server's counterparty providers and numbers.
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"

#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/IBDataSet.h"

namespace koru {

namespace {

// The shift list, newest first, with the fields the client's shift list reads.
const char* const kShiftListSql =
    "SELECT SMNUM AS \"SmNum\", BEGTIME AS \"BegTime\", ENDTIME AS \"EndTime\", \"OPERATOR\" AS \"Operator\",\r\n"
    "       INKKM AS \"InKKM\", OUTKKM AS \"OutKKM\", SUMMATOVARY AS \"SummaTovary\",\r\n"
    "       OPERATOR2 AS \"Operator2\", OPERATOR3 AS \"Operator3\"\r\n"
    "FROM SMLOG ORDER BY SMNUM DESC";

// The journal of receipts, pump-outs and transfers, newest first: the
// receipt's date is the day it began, the tolerance and correction are not
// kept by this station and read as 0, the difference is measured less
// declared.
const char* const kReceiptJournalSql =
    "SELECT OPNUM AS \"OpNum\", CAST(BEGTIME AS DATE) AS \"Date\", SMNUM AS \"SmNum\", \"OPERATOR\" AS \"Operator\",\r\n"
    "       GSMNAME AS \"GSMName\", CARVOLTTN AS \"CarVolTTN\", SILONAME AS \"SiloName\", BEGTIME AS \"BegTime\",\r\n"
    "       ENDTIME AS \"EndTime\", FACT1 AS \"Fact1\", CAST(0 AS DOUBLE PRECISION) AS \"Dopusk\",\r\n"
    "       FACT1 - CARVOLTTN AS \"Delta\", UDVES AS \"UdVes\", TEMPER AS \"Temper\", FACTPLOTN AS \"FactPlotn\",\r\n"
    "       0 AS \"Cor\", PRIHOD AS \"Prihod\", PRIM AS \"Prim\", \"AUTO\" AS \"AUTO\"\r\n"
    "FROM PRX ORDER BY BEGTIME DESC";

}  // namespace

TStationProviders::TStationProviders(TProviderOwner& owner, const std::string& databaseName,
                                     const std::string& password)
    : owner_(owner), session_(databaseName, password) {
  auto add = [&](const char* name, const char* table, std::vector<std::string> keys, TDeleteRule rule) {
    TProviderSpec s;
    s.Name = name;
    s.Updates = std::make_unique<TProviderTable>(TProviderTable{table, std::move(keys), rule});
    providers_.push_back(std::make_unique<TSessionProvider>(session_, std::move(s)));
  };
  add("OrgListProvider", "CONTRAGENT", {"CONTR_ID"}, TDeleteRule::Refuse);
  // A category row has no key: a counterparty may have several rows of one
  // category (one per pay type), told apart only by PARAM1.
  add("OrgTypeProvider", "CONTRAGENTTYPE", {"CONTR_ID", "CTYPE", "PARAM1"}, TDeleteRule::Values);
  auto journal = [&](const char* name, const char* sql) {
    TProviderSpec s;
    s.Name = name;
    s.Statement = [text = std::string(sql)](TProviderSession&) { return text; };
    providers_.push_back(std::make_unique<TSessionProvider>(session_, std::move(s)));
  };
  journal("SmLogProvider", kShiftListSql);
  journal("PrxLogProvider", kReceiptJournalSql);
  std::size_t done = 0;
  try {
    for (; done < providers_.size(); ++done) owner_.RegisterProvider(*providers_[done]);
  } catch (...) {
    while (done > 0) owner_.UnRegisterProvider(*providers_[--done]);
    throw;
  }
}

TStationProviders::~TStationProviders() {
  for (auto& p : providers_) {
    try {
      owner_.UnRegisterProvider(*p);
    } catch (...) {
    }
  }
}

std::int32_t TStationProviders::NewContragentNumbers(std::int32_t count) {
  auto lock = session_.Lock();
  session_.Connect();
  auto currentMax = [&]() -> std::int64_t {
    TIBDataSet ds;
    ds.SetDatabase(&session_.IBDB);
    ds.SetTransaction(&session_.RTran);
    ds.SetSQL("SELECT MAX(CONTR_ID) FROM CONTRAGENT");
    ds.Open();
    const std::int64_t max = ds.Eof() || ds.Fields(0).IsNull() ? 0 : ds.Fields(0).AsLargeInt();
    ds.Close();
    session_.RTran.Commit();
    return max;
  };
  return DrawReseededID(GenIdKey(session_.IBDB.DatabaseName, "CONTRAGENT", "CONTR_ID"), currentMax, 1, count);
}

}  // namespace koru
