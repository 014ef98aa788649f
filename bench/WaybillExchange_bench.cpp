// The waybill exchange and the provider apply at size: an office export of
// 10,000 waybills into a query file and its import at a station (numbers,
// detail lines, one transaction), and an apply of 1,000 inserted records in
// one transaction against a commit per record. Prints the times.
//   WaybillExchange_bench [waybills] [records]
// Works in a private folder under $TMPDIR with embedded databases.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/ProviderUpdates.h"
#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"
#include "ReportsSRC/Sheetmill/dataserver/WaybillExchange.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/win/RootPath.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The caller owns the returned connection. If opening throws, the unique_ptr frees the object on
// the way out, so no half-open connection escapes.
std::unique_ptr<TIBDatabase> Open(const std::string& path) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = path;
  db->Params.SetValue("user_name", "SYSDBA");
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  return db;
}

// Serves for both the office and the station database, with kind choosing between them. One shift
// and one log row keep the fixture's own data small beside the rows the benchmark adds.
std::unique_ptr<TIBDatabase> Station(const std::string& path, fixture::TFixtureKind kind) {
  fixture::TFixtureOptions o;
  o.Kind = kind;
  o.Shifts = 1;
  o.LogTranRows = 1;
  fixture::CreateFixtureDb(path, o);
  return Open(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 through atoi, and the loops below then simply do no
  // passes.
  const int waybills = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int records = argc > 2 ? std::atoi(argv[2]) : 1000;
  // Declared ahead of the try block, so the folder object outlives every connection opened inside
  // it.
  TPrivateTempDir dir;
  const std::string root = dir.Path();
  SetKoruRoot(root);
  fs::create_directories(root + "/DB");
  fs::create_directories(root + "/OFFICE");
  fs::create_directories(root + "/LogFiles");
  // The stream is a temporary, so the settings file is flushed and closed at the end of this
  // statement, before the environment variable points to it.
  std::ofstream(root + "/Basekit.set") << "[Firebird]\r\nUser=SYSDBA\r\nPassword=\r\nPort=0\r\nLogFile=" << root
                                        << "/Basekit.log\r\n";
  ::setenv("KORU_BASEKIT_SETTINGS", (root + "/Basekit.set").c_str(), 1);
  TIdGenerator generator;
  // Installed by address, so both ways out of main put nullptr back before the local generator
  // goes out of scope.
  InstallIdGenerator(&generator);
  try {
    {
      auto office = Station(root + "/OFFICE/VELKMOVRA.FDB", fixture::TFixtureKind::Office);
      // Declared after the connection, and the dataset after both, so the block's end destroys
      // them in reverse and the connection goes last, before the export starts.
      TIBTransaction tr;
      tr.SetDefaultDatabase(office.get());
      TIBDataSet ins;
      ins.SetDatabase(office.get());
      ins.SetTransaction(&tr);
      // The single parameter ID fills TTN_ID, OFCTTNID and INDEXSALE, so one assignment per row
      // keeps the three equal. The sum agrees with its factors: 1000.5 * 52.3 = 52326.15.
      ins.SetSQL("INSERT INTO TTN (TTN_ID, OFCTTNID, TTNSER, TTNNUMBER, TTNDATE, VARLIST, DRIVERFIO, CARNUM, PKOD1, NAME1, "
                 "COUNT1, MASSA1, PRICE1, SUMMA1, INDEXSALE) VALUES (:ID, :ID, 'AB', :N, CURRENT_TIMESTAMP, :V, "
                 "'Driver Name', 'A123BC', '0001', 'Diesel \"winter\" <grade>', 1000.5, 0.8421, 52.3, 52326.15, :ID)");
      tr.StartTransaction();
      for (int i = 1; i <= waybills; ++i) {
        ins.ParamByName("ID").SetAsInteger(kOfficeTTNBase + i);
        ins.ParamByName("N").SetAsString(std::to_string(i));
        // The list is name=value lines parted by CRLF, and only the last differs by row: waybill 7
        // ends in C=7.
        ins.ParamByName("V").SetAsString("A=1\r\nB=2\r\nC=" + std::to_string(i));
        ins.ExecSQL();
      }
      tr.Commit();
    }
    Station(root + "/DB/VELKMOVRA.FDB", fixture::TFixtureKind::Station).reset();

    auto t = std::chrono::steady_clock::now();
    AddRepDataToQueryFile("C:\\KORU\\OFFICE\\", "C:\\KORU\\query.zip");
    const double exportS = Seconds(t);
    // Read after exportS is taken, so it adds nothing to the export time. A missing archive throws
    // here and ends the run through the handler.
    const auto zipBytes = fs::file_size(root + "/query.zip");
    t = std::chrono::steady_clock::now();
    ProcessQueryFile("C:\\KORU\\query.zip");
    const double importS = Seconds(t);
    t = std::chrono::steady_clock::now();
    ProcessQueryFile("C:\\KORU\\query.zip");  // nothing new
    const double againS = Seconds(t);
    std::printf("waybills %d: export %.2f s (zip %llu bytes), import %.2f s, repeated import %.2f s\n", waybills,
                exportS, static_cast<unsigned long long>(zipBytes), importS, againS);

    // Apply: records inserted into SCANDOCUMENTS.
    auto db = Open(root + "/DB/VELKMOVRA.FDB");
    TIBTransaction w;
    w.SetDefaultDatabase(db.get());
    // With nowait a lock conflict fails at once, so waiting for a lock cannot hide inside the
    // measured times.
    w.Params = {"read_committed", "rec_version", "nowait"};
    w.StartTransaction();
    // Read once, in a transaction of its own, and passed by pointer to each apply, which keeps
    // this lookup out of both timings.
    const TTableColumns columns = TTableColumns::Read(*db, w, "SCANDOCUMENTS");
    w.Commit();
    auto record = [](int id) {
      return TDeltaRecord{TUpdateKind::ukInsert,
                          {{"ID", {}, TDbValue(id), true}, {"DOCNUMBER", {}, TDbValue("N-" + std::to_string(id)), true},
                           {"OTHER", {}, TDbValue("some note"), true}, {"ISDELETE", {}, TDbValue(0), true}}};
    };
    t = std::chrono::steady_clock::now();
    w.StartTransaction();
    // False leaves the transaction open across the loop, so the single Commit below ends it and is
    // part of the measured time.
    for (int i = 0; i < records; ++i) ApplyProviderInsert(*db, w, false, "SCANDOCUMENTS", record(100000 + i), &columns);
    w.Commit();
    const double oneS = Seconds(t);
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
      w.StartTransaction();
      // True hands the commit to the call: the loop has none of its own, yet starts a transaction
      // on each pass. Ids from 200000 stay clear of the first batch for up to 100,000 records.
      ApplyProviderInsert(*db, w, true, "SCANDOCUMENTS", record(200000 + i), &columns);
    }
    const double eachS = Seconds(t);
    // The ratio's divisor falls back to 1e-9 when the first time is zero. Times of 0.5 s and 2.0 s
    // print as 4.0x.
    std::printf("apply %d inserts: one transaction %.3f s, commit per record %.3f s (%.1fx)\n", records, oneS, eachS,
                eachS / (oneS > 0 ? oneS : 1e-9));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "WaybillExchange_bench: %s\n", e.what());
    InstallIdGenerator(nullptr);
    return 1;
  }
  InstallIdGenerator(nullptr);
  return 0;
}
