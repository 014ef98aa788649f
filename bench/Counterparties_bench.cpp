// The counterparty directory's dBase exchange at size, through the
// station-server stand-in over the signed link on an embedded station
// database: the list of N counterparties (three category rows each), its
// export, a re-import that finds every row changed, one that finds nothing to
// change, and an import of the same file into a station without them (a new
// number from the server for each). Prints the times.
//   Counterparties_bench [counterparties]
// Works in a private folder under $TMPDIR.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchClock.h"
#include "Library/DCOMUtils.h"
#include "ReportsSRC/Reports/forms/Organizations.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/link/StationLink.h"
#include "platform/win/RootPath.h"
#include "standins/stationserver/StationServer.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Measures list, export and import of counterparties over a real client and server link within one
// process. Fill makes two station databases, one with n counterparties and one with none; main
// starts the server on the first, connects TOrganizationsLogic to it and times each operation in
// turn. The steps depend on one another: the export writes the file that the three imports read,
// and Exec alters the station in between. For the last import the providers are replaced by ones
// on the empty station, while the client connection stays as it is.
void Fill(const std::string& path, int n) {
  fixture::TFixtureOptions o;
  o.Shifts = 1;
  o.LogTranRows = 1;
  fixture::CreateFixtureDb(path, o);
  auto db = bench::OpenEmbedded(path);
  TIBDataSet q;
  q.SetDatabase(db.get());
  q.SetTransaction(db->DefaultTransaction());
  db->DefaultTransaction()->StartTransaction();
  // Whatever counterparties the fixture brought are cleared, so the station holds exactly n. The
  // category rows refer to counterparties by CONTR_ID and go first.
  q.SetSQL("DELETE FROM CONTRAGENTTYPE");
  q.ExecSQL();
  q.SetSQL("DELETE FROM CONTRAGENT");
  q.ExecSQL();
  q.SetSQL(
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, KPP, BANKNAME, OTHER, LICDATE, "
      "COUNTRYCODE, ISDELETE) VALUES (:ID, :NAME, :FULL, :INN, 'Moscow, Lenina st. 1', '+7 495 000-00-00', "
      "'770701001', 'Bank', :OTHER, '2024-01-15', 643, 0)");
  for (int i = 1; i <= n; ++i) {
    q.ParamByName("ID").SetAsInteger(i);
    q.ParamByName("NAME").SetAsString("Counterparty " + std::to_string(i));
    q.ParamByName("FULL").SetAsString("Counterparty " + std::to_string(i) + " Ltd");
    // The sum needs 64 bits: 7,700,000,000 is beyond a 32-bit int. Counterparty 1 gets 7700000001,
    // so the numbers differ and keep ten digits.
    q.ParamByName("INN").SetAsString(std::to_string(7700000000LL + i));
    // Lengths run from 0 to 299, so the text is empty for counterparty 300 and 299 characters long
    // for 299.
    q.ParamByName("OTHER").SetAsString(std::string(static_cast<std::size_t>(i % 300), 'x'));
    q.ExecSQL();
  }
  q.SetSQL("INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (:ID, :T, :P)");
  for (int i = 1; i <= n; ++i)
    for (auto [t, p] : {std::pair{2 + i % 5, 0}, std::pair{1, 104}, std::pair{1, 204}}) {
      q.ParamByName("ID").SetAsInteger(i);
      q.ParamByName("T").SetAsInteger(t);
      q.ParamByName("P").SetAsInteger(p);
      q.ExecSQL();
    }
  db->DefaultTransaction()->Commit();
}

// Runs one statement on a connection of its own and commits before returning, so the import that
// follows meets the changed rows.
void Exec(const std::string& path, const std::string& sql) {
  auto db = bench::OpenEmbedded(path);
  TIBDataSet q;
  q.SetDatabase(db.get());
  q.SetTransaction(db->DefaultTransaction());
  db->DefaultTransaction()->StartTransaction();
  q.SetSQL(sql);
  q.ExecSQL();
  db->DefaultTransaction()->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  TPrivateTempDir dir;
  const std::string root = dir.Path();
  SetKoruRoot(root);
  fs::create_directories(root + "/INI");
  fs::create_directories(root + "/LogFiles");
  fs::create_directories(root + "/server");
  std::ofstream(root + "/Basekit.set") << "[Firebird]\r\nUser=SYSDBA\r\nPassword=\r\nPort=0\r\nLogFile=" << root
                                        << "/Basekit.log\r\n";
  ::setenv("KORU_BASEKIT_SETTINGS", (root + "/Basekit.set").c_str(), 1);
  TIdGenerator generator;
  InstallIdGenerator(&generator);
  int rc = 0;
  try {
    const std::string station = root + "/VELKMOVRA.FDB", empty = root + "/EMPTY.FDB";
    auto t = std::chrono::steady_clock::now();
    Fill(station, n);
    Fill(empty, 0);
    std::printf("counterparties: %d, database filled in %.2f s\n", n, bench::Seconds(t));

    TStationServerOptions o;
    o.Root = root + "/server";
    o.Link.Key = "counterparty-bench-shared-key-01";
    o.Link.TimeoutMs = 600000;
    TStationServer server(o);
    auto orgs = std::make_unique<TStationProviders>(server.Providers(), station, "");
    TStationProviders* current = orgs.get();
    // The lambda holds a reference to the pointer, not a copy of it. Pointing current at other
    // providers later is therefore enough to redirect the number calls.
    server.Providers().SetContragentNumbers([&current] { return current->NewContragentNumber(); });
    // The client starts from the server's link settings, so key and time limit agree on both ends.
    // The port is known only once Start returns, hence the settings are written after it and
    // before the connection is created.
    TLinkSettings client = o.Link;
    client.Port = server.Start();
    WriteLinkSettings(root + "/INI/StationLink.set", client);
    InitServerConnectionUnit();
    auto conn = CreateServerConnection(kStationServerGUID, "", true);
    TLinkOrgServer link(*conn);
    TOrganizationsLogic d(&link, {{"Statement", 104}, {"Statement 2", 204}});

    t = std::chrono::steady_clock::now();
    d.cbCTypesSelect(0);
    std::printf("list of %d read:               %.3f s\n", d.OrgList.RecordCount(), bench::Seconds(t));
    const std::string file = root + "/Contragent.dbf";
    t = std::chrono::steady_clock::now();
    const auto exported = d.ExportToFile(file);
    std::printf("export of %d rows:             %.3f s (%ju bytes)\n", exported.Rows, bench::Seconds(t),
                static_cast<std::uintmax_t>(fs::file_size(file)));

    // "Counterparty 7" becomes "COUNTERPARTY 7" and the phone becomes "0", so each row differs
    // from the exported file.
    Exec(station, "UPDATE CONTRAGENT SET NAME = UPPER(NAME), PHONE = '0'");
    Exec(station, "DELETE FROM CONTRAGENTTYPE WHERE CTYPE = 1 AND PARAM1 = 204");
    t = std::chrono::steady_clock::now();
    auto imported = d.ImportFromFile(file);
    std::printf("import, every row changed:     %.3f s (%d updated, %d added)\n", bench::Seconds(t), imported.Updated,
                imported.Added);
    t = std::chrono::steady_clock::now();
    // The import before has brought the station in line with the file, so this one times reading
    // and comparing without updates.
    imported = d.ImportFromFile(file);
    std::printf("import, nothing to change:     %.3f s (%d updated, %d added)\n", bench::Seconds(t), imported.Updated,
                imported.Added);

    // The same file into a station without these counterparties.
    orgs.reset();
    // The providers of the filled station are destroyed first, so the two sets are not attached to
    // the server together. No client call may come before current is set again below.
    orgs = std::make_unique<TStationProviders>(server.Providers(), empty, "");
    current = orgs.get();
    t = std::chrono::steady_clock::now();
    imported = d.ImportFromFile(file);
    std::printf("import into an empty station:  %.3f s (%d added, one number call each)\n", bench::Seconds(t),
                imported.Added);
    std::printf("peak memory: %ld KB\n", bench::PeakKb());
    // Only the last import decides the exit code, as each of the n counterparties must be added;
    // the earlier counts are just printed.
    if (imported.Added != n) rc = 1;
    // The server stops before the providers it calls are destroyed.
    server.Stop();
    conn.reset();
    orgs.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    rc = 1;
  }
  // Reached after a caught exception too, so the installed pointer does not outlive the local
  // generator.
  InstallIdGenerator(nullptr);
  return rc;
}
