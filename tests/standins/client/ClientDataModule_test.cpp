// The client data module against a provider fake on the real signed link:
// providers read into client datasets with their labels and hidden fields,
// parameters and command texts sent, a packet without a persistent field
// refused, the probe that never fails, ad-hoc SQL, the connection object
// kept, the dispenser list, the amount display text and the checks of a
// scanned-document kind.
#include "ReportsSRC/Reports/client/ClientDataModule.h"

#include <cstring>

#include "ClientTestKit.h"
#include "Library/VariantStream.h"
#include "StationFake.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;

namespace {

// Carries the serialised packet as a byte array Variant. VarArrayCreate takes inclusive bounds, so
// 120 bytes make 0..119; with no bytes the upper bound is -1 and the copy is skipped.
Variant PacketVariant(const TDataPacket& p) {
  const std::string bytes = WriteDataPacket(p);
  Variant v = VarArrayCreate({0, static_cast<int>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) std::memcpy(v.Array().Data(), bytes.data(), bytes.size());
  return v;
}

// Builds a provider's reply from names and cells. Columns start as 40-character strings, and the
// first row alone decides which become integers. With no rows they all stay strings; with rows,
// the first must have a cell for each name, as it is indexed by column.
TDataPacket Packet(std::vector<std::string> names, std::vector<std::vector<TDbValue>> rows) {
  TDataPacket p;
  for (auto& n : names) p.Columns.push_back(TPacketColumn{n, TFieldType::ftString, 40});
  for (std::size_t i = 0; i < p.Columns.size(); ++i)
    if (!rows.empty() && std::holds_alternative<std::int64_t>(rows[0][i].Get())) {
      p.Columns[i].Type = TFieldType::ftInteger;
      p.Columns[i].Size = 4;
    }
  // Moved last, because the loop above still reads the first row to choose the types.
  p.Rows = std::move(rows);
  return p;
}

// OpNum has to stay first: tests overwrite cell 0 to make it an integer and erase the first name
// to drop it.
std::vector<std::string> PrxNames() {
  return {"OpNum", "Date", "SmNum", "Operator", "GSMName", "CarVolTTN", "SiloName", "BegTime", "EndTime", "Fact1",
          "Dopusk", "Delta", "UdVes", "Temper", "FactPlotn", "Cor", "Prihod", "Prim", "AUTO"};
}

// The host callback is handed over as a plain function pointer and cannot capture, so its reply
// and the request it saw pass through globals. A test sets the reply before the call that asks for
// it.
std::string g_hostAnswer;
Variant g_hostRequest;
void HostReport(std::string& answer, std::int32_t, Variant request) {
  g_hostRequest = request;
  answer = g_hostAnswer;
}

// Answers AS_GetRecords from the packets map, keyed by provider name. The map is searched when the
// call arrives, so a test may replace a packet between two opens, and a name it never filled acts
// as an unknown provider.
class DataModuleTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    station = std::make_unique<test::StationFake>(root.path());
    station->On("AS_GetRecords", [this](const Variant& args) {
      const std::string provider = args[0].AsString();
      // The probe is counted and then fails, so a test can tell that it was sent and that its
      // failure did not reach the caller.
      if (provider == "DSPRepDBConnect") {
        ++probes;
        throw Exception("probe refused");
      }
      auto it = packets.find(provider);
      if (it == packets.end()) throw Exception("provider not found: " + provider);
      return PacketVariant(it->second);
    });
    Host("46=i:1\n7=s:127.0.0.1\n102=b:1\n");
    InitRepProps(nullptr, nullptr);
  }
  void TearDown() override {
    // Reverse order of SetUp: the fake was made after the base class was set up, so it goes before
    // the base is torn down.
    station.reset();
    ClientTest::TearDown();
  }
  std::unique_ptr<test::StationFake> station;
  std::map<std::string, TDataPacket> packets;
  int probes = 0;
};

}  // namespace

TEST_F(DataModuleTest, ProviderRowsArriveWithTheDesignedLabels) {
  std::vector<std::vector<TDbValue>> rows;
  for (int i = 0; i < 3; ++i) {
    // Text in every cell but the first, which becomes 10, 11 and 12 and so turns OpNum into an
    // integer column.
    std::vector<TDbValue> r(PrxNames().size(), TDbValue("x"));
    r[0] = TDbValue(10 + i);
    rows.push_back(r);
  }
  packets["PrxLogProvider"] = Packet(PrxNames(), rows);
  TDBFrm& dm = ClientDataModule();
  dm.SetConnected(true);
  TRemoteDataSet& prx = dm.DataSet("PrxTable");
  prx.Open();
  EXPECT_EQ(prx.Data().RecordCount(), 3);
  EXPECT_EQ(prx.Data().FieldByName("OpNum").AsInteger(), 10);
  // Hidden concerns the layout alone: the value was still read from the data just above.
  EXPECT_FALSE(prx.Layout("OpNum")->Visible);
  EXPECT_EQ(prx.Layout("GSMName")->Label, "ГСМ"_cp);
  EXPECT_EQ(prx.Layout("GSMName")->Width, 15);
  EXPECT_EQ(prx.Layout("Prim")->Width, 20);
  // the dispenser list: same provider, its own command text and packet size
  packets["PrxLogProvider"] = Packet({"Trk"}, {{TDbValue("1")}, {TDbValue("2")}});
  dm.DataSet("cdsTrkList").Open();
  EXPECT_EQ(dm.DataSet("cdsTrkList").Data().RecordCount(), 2);
  // Takes the latest call, so nothing may call the station between the open and this line. The
  // arguments are the provider at 0, command text at 1, parameters at 2 and packet size at 3.
  const Variant args = station->Calls().back().second;
  EXPECT_EQ(args[1].AsString(), "SELECT DISTINCT Trk FROM Trk ORDER BY Trk");
  EXPECT_EQ(args[3].AsInteger(), 101);
  dm.SetConnected(false);
  // Counts the module's datasets, so adding or removing one means changing this number.
  EXPECT_EQ(dm.DataSetNames().size(), 15u);
}

TEST_F(DataModuleTest, PacketWithoutAPersistentFieldIsRefused) {
  std::vector<std::string> names = PrxNames();
  names.erase(names.begin());  // no OpNum
  // No rows are needed: the refusal rests on the packet's columns, not on its values.
  packets["PrxLogProvider"] = Packet(names, {});
  try {
    ClientDataModule().DataSet("PrxTable").Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "PrxTable: Field 'OpNum' not found");
  }
  // a field the dataset does not keep (CarName) is no reason to refuse
  names = PrxNames();
  names.push_back("CarName");
  packets["PrxLogProvider"] = Packet(names, {});
  EXPECT_NO_THROW(ClientDataModule().DataSet("PrxTable").Open());
}

TEST_F(DataModuleTest, ProviderParametersAndUnknownProviders) {
  packets["DSPTRKHistory"] = Packet({"Time", "Client", "Gsm", "Operation", "Op1", "AutoMobil", "Op2", "Liters", "Summa"}, {});
  TRemoteDataSet& log = ClientDataModule().DataSet("TrkLog");
  log.Open();
  Variant params = station->Calls().back().second[2];
  // Parameters travel as name and value pairs: the first index picks the parameter, the second its
  // name (0) or value (1). "1" is the value TrkLog has before the test sets one.
  EXPECT_EQ(params[0][0].AsString(), "TrkName");
  EXPECT_EQ(params[0][1].AsString(), "1");
  // Closed first, so that the next Open asks the provider again with the new value.
  log.Close();
  log.Params[0].second = Variant("12");
  log.Open();
  EXPECT_EQ(station->Calls().back().second[2][0][1].AsString(), "12");
  try {
    ClientDataModule().DataSet("dsTTNList").Open();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("provider not found: DSPRepTTN"), std::string::npos) << e.Message();
  }
  // Unlike the case above, the dataset name itself is unknown here, and the lookup fails before
  // any Open.
  EXPECT_THROW(ClientDataModule().DataSet("NoSuchSet"), EDatabaseError);
}

TEST_F(DataModuleTest, CustomSqlAfterAProbeThatNeverFails) {
  packets["DSPRepCustomSQL"] = Packet({"N"}, {{TDbValue(1)}});
  ClientDataModule().RepDBConnect();
  EXPECT_EQ(probes, 1);
  auto ds = ClientDataModule().OpenCustomSQL("SELECT 1 AS N FROM RDB$DATABASE");
  // OpenCustomSQL sends a probe of its own, so the count goes from 1 to 2. The last call recorded
  // is the query, so the probe went ahead of it.
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(ds->Data().FieldByName("N").AsInteger(), 1);
  EXPECT_EQ(station->Calls().back().second[1].AsString(), "SELECT 1 AS N FROM RDB$DATABASE");
}

TEST_F(DataModuleTest, CounterpartiesCarsAndDriversAreFilteredAndFollowTheMaster) {
  TDBFrm& dm = ClientDataModule();
  // Loaded directly, without the station. Of three rows the one with IsDelete 1 is filtered out,
  // and the name index puts ID 1 ahead of ID 2 although it arrived second.
  dm.DataSet("VDCnt").LoadPacket(PacketVariant(Packet(
      {"ID", "Name", "IsDelete"}, {{TDbValue(2), TDbValue("Бета"_cp), TDbValue(0)},
                                   {TDbValue(1), TDbValue("Альфа"_cp), TDbValue(0)},
                                   {TDbValue(3), TDbValue("Удален"_cp), TDbValue(1)}})));
  TClientDataSet& cnt = dm.DataSet("VDCnt").Data();
  EXPECT_EQ(cnt.RecordCount(), 2);
  EXPECT_EQ(cnt.FieldByName("Name").AsString(), "Альфа"_cp);  // index "Name"
  dm.DataSet("VDCar").LoadPacket(PacketVariant(Packet(
      {"ID", "CID", "Name", "IsDelete"}, {{TDbValue(10), TDbValue(1), TDbValue("A001"), TDbValue(0)},
                                          {TDbValue(11), TDbValue(2), TDbValue("B002"), TDbValue(0)},
                                          {TDbValue(12), TDbValue(1), TDbValue("A003"), TDbValue(1)}})));
  // The master stands on ID 1. Cars 10 and 12 have that CID, but 12 is marked deleted, so one row
  // remains.
  dm.DataSet("VDCar").ShowDetailsOf(dm.DataSet("VDCnt"));
  EXPECT_EQ(dm.DataSet("VDCar").Data().RecordCount(), 1);
  EXPECT_EQ(dm.DataSet("VDCar").Data().FieldByName("Name").AsString(), "A001");
  cnt.Next();
  // Asked again after the master moved to ID 2, whose one car is 11.
  dm.DataSet("VDCar").ShowDetailsOf(dm.DataSet("VDCnt"));
  EXPECT_EQ(dm.DataSet("VDCar").Data().FieldByName("Name").AsString(), "B002");
}

TEST_F(DataModuleTest, ConnectionObjectIsKeptAndTakesTheHostSettings) {
  TDBFrm& dm = ClientDataModule();
  // Compares addresses: two calls must give the same object, not equal ones.
  EXPECT_EQ(&dm.GetServerConnection(), &dm.GetServerConnection());
  EXPECT_EQ(dm.ServerGUID, kStationServerGUID);
  dm.SetConnected(true);
  EXPECT_TRUE(dm.Connected());
  EXPECT_EQ(dm.GetServerConnection().Host(), "127.0.0.1");
  dm.SetConnected(false);
  // socket setting on: one socket connection, made on first use, kept
  FreeClientDataModule();
  // The port is the one the fake listens on. The old module was freed first, so the next call
  // builds one from these settings.
  Host("46=i:1\n7=s:127.0.0.1\n102=b:0\n103=i:" + std::to_string(station->Port()) + "\n");
  InitRepProps(nullptr, nullptr);
  TServerConnection& a = ClientDataModule().GetServerConnection();
  EXPECT_EQ(a.Transport(), TServerConnection::TTransport::Socket);
  EXPECT_EQ(&a, &ClientDataModule().GetServerConnection());
  ClientDataModule().SetConnected(true);
  EXPECT_EQ(a.Port(), station->Port());
  ClientDataModule().SetConnected(false);
}

TEST_F(DataModuleTest, OfficeObjectOnlyWithTheFlagFolderInTheOffice) {
  test::MakeDirs(root / "UseMOVRAOfficeDCOMFlag");
  // Read after the folder is made, since the flag reflects what stands on disk at this call.
  ReadOfficeObjectFlag();
  FreeClientDataModule();
  Host("46=i:3\n");
  EXPECT_EQ(ClientDataModule().ServerGUID, kOfficeServerGUID);
  FreeClientDataModule();
  // The flag folder is still there, yet the station's GUID comes back: the folder alone does not
  // select the office object.
  Host("46=i:2\n");
  EXPECT_EQ(ClientDataModule().ServerGUID, kStationServerGUID);
}

TEST_F(DataModuleTest, DispenserListComesFromTheServerAndTheConnectionCloses) {
  station->On("GetMOVRAConfig", [](const Variant&) {
    // The dispenser list sits at index 3, one inner array per dispenser, hence config[3][0][0]
    // below.
    return VarArrayOf({Variant(), Variant(), Variant(), VarArrayOf({VarArrayOf({Variant("1")})})});
  });
  const Variant config = LoadMovraConfig();
  EXPECT_EQ(config[3][0][0].AsString(), "1");
  EXPECT_FALSE(ClientDataModule().Connected());
  // The return type is spelled out because a body that only throws would deduce void. A failed
  // call must leave the connection closed too.
  station->On("GetMOVRAConfig", [](const Variant&) -> Variant { throw Exception("no config"); });
  EXPECT_THROW(LoadMovraConfig(), Exception);
  EXPECT_FALSE(ClientDataModule().Connected());
}

TEST_F(DataModuleTest, AmountsShowTwoDecimalsWithThousands) {
  TClientDataSet ds;
  ds.FieldDefs = {TFieldDef{"SUMMA", TFieldType::ftBCD, 0}};
  ds.CreateDataSet();
  ds.Append();
  // Currency is an integer scaled by 10000, so the third decimal, 1, is present in the value and
  // must be dropped from the display.
  ds.Fields(0).SetAsCurrency(12345678910);  // 1234567.891
  ds.Post();
  EXPECT_EQ(AmountDisplayText(ds.Fields(0)), Format("%.2n", {1234567.89}));
  EXPECT_EQ(AmountDisplayText(ds.Fields(0)).substr(0, 1), "1");
  // Compares the length alone, 12 bytes, so the separators may be whichever one-byte characters
  // the format settings give.
  EXPECT_EQ(AmountDisplayText(ds.Fields(0)).size(), std::string("1 234 567,89").size());
}

TEST_F(DataModuleTest, ScanDocumentKindIsCheckedAndGetsANewId) {
  SetReportCallback(&HostReport);
  g_hostAnswer = VariantToHex(Variant(77));
  TClientDataSet kinds;
  kinds.FieldDefs = {TFieldDef{"ID", TFieldType::ftInteger, 4}, TFieldDef{"NAME", TFieldType::ftString, 40},
                     TFieldDef{"FILEPREFIX", TFieldType::ftString, 40}};
  kinds.CreateDataSet();
  kinds.Append();
  // Each case breaks one rule: an empty name with an acceptable prefix, then a good name with a
  // character the prefix may not hold.
  struct Case {
    std::string name;
    const char* prefix;
    std::string error;
  } cases[] = {
      {"", "", "Введите наименование документа"_cp},
      {"Акт"_cp, "a/b", "Префикс имени файла содержит недопустимые символы"_cp},
      {"Акт"_cp, "a?b", "Префикс имени файла содержит недопустимые символы"_cp},
  };
  for (const auto& c : cases) {
    kinds.FieldByName("NAME").SetAsString(c.name);
    kinds.FieldByName("FILEPREFIX").SetAsString(c.prefix);
    try {
      CheckScanDocKindBeforePost(kinds);
      FAIL() << c.prefix;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
  // The record is still the one being appended and keeps the name from the last case, so clearing
  // the prefix is enough to make it valid.
  kinds.FieldByName("FILEPREFIX").SetAsString("");
  CheckScanDocKindBeforePost(kinds);
  // The new ID is the 77 that the host callback returned in hex form.
  EXPECT_EQ(kinds.FieldByName("ID").AsInteger(), 77);
  EXPECT_EQ(g_hostRequest[0].AsInteger(), 17);
  EXPECT_EQ(g_hostRequest[2][0].AsInteger(), 2);  // custom function 2: the kinds' table
}
