// The counterparty forms' station: the dialogs' station (a copy of the
// station fixture behind the station-server stand-in over the signed link)
// with the server's own counterparty providers and numbers, the client's
// view of that server, and reads of the database behind it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/forms/Organizations.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "StationKit.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru::test {

// Two valid taxpayer numbers (check digits right) and the fixture's names.
inline const std::string kInn1 = "7707083893", kInn2 = "7736207543";

class OrgTest : public StationTest {
 protected:
  void SetUp() override {
    // Counterparty 1 gets a valid INN and pay type 204 besides 104; 2 is a
    // fuel supplier; 3 buys for cash (pay type 0); 4 is deleted.
    changes.insert(changes.begin(),
                   {"UPDATE CONTRAGENT SET INN = '" + kInn1 + "', OTHER = 'x', COUNTRYCODE = 643 WHERE CONTR_ID = 1",
                    "UPDATE CONTRAGENT SET INN = '" + kInn2 + "' WHERE CONTR_ID = 2",
                    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (1, 1, 204)",
                    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (1, 7, 0)",
                    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (1, 101, 1)"});
    StationTest::SetUp();
    InstallIdGenerator(&ids);
    orgs = std::make_unique<TStationProviders>(server->Providers(), DbPath(), "");
    server->Providers().SetContragentNumbers([this] { return orgs->NewContragentNumber(); });
    server->Providers().SetContragentNumberBlocks([this](std::int32_t n) { return orgs->NewContragentNumbers(n); });
    link = std::make_unique<TLinkOrgServer>(ClientDataModule().GetServerConnection());
  }
  void TearDown() override {
    if (server) server->Stop();
    link.reset();
    orgs.reset();
    InstallIdGenerator(nullptr);
    StationTest::TearDown();
  }
  // The directory on the stand-in, with statement pay types 4, 104 and 204.
  std::unique_ptr<TOrganizationsLogic> Directory() {
    auto d = std::make_unique<TOrganizationsLogic>(
        link.get(), std::vector<TPayTypeEntry>{{"Ведомость"_cp, 4}, {"Ведомость АЗС"_cp, 104}, {"Ведомость ТК"_cp, 204}});
    return d;
  }
  // The rows of a statement on the database behind the server.
  std::vector<std::vector<TDbValue>> Db(const std::string& sql) {
    auto db = OpenEmbedded(DbPath());
    TIBDataSet q;
    BindQuery(q, *db);
    q.SetSQL(sql);
    q.Open();
    return DataSetToPacket(q, 100000).Rows;
  }
  void Exec(const std::string& sql) {
    auto db = OpenEmbedded(DbPath());
    ExecSql(*db, {sql});
  }
  // "CTYPE/PARAM1" of a counterparty's category rows, in order.
  std::vector<std::string> Types(int contrId) {
    std::vector<std::string> out;
    for (const auto& r : Db("SELECT CTYPE, PARAM1 FROM CONTRAGENTTYPE WHERE CONTR_ID = " + std::to_string(contrId) +
                            " ORDER BY CTYPE, PARAM1"))
      out.push_back(DbText(r[0]) + "/" + (r[1].IsNull() ? std::string("null") : DbText(r[1])));
    return out;
  }
  TIdGenerator ids;
  std::unique_ptr<TStationProviders> orgs;
  std::unique_ptr<TLinkOrgServer> link;
};

// The names of the shown rows, in order.
inline std::vector<std::string> Names(const TRecordSet& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.RecordCount(); ++i) out.push_back(DbText(list.Value(list.RowAt(i), "NAME")));
  return out;
}

inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace koru::test
