// The waybill exchange on real office and station databases: the packet of
// the exchange's test vector imported at a station, an office export read
// back, a second import that adds nothing, the office tidy-up, and every bad
// query file (corrupt, without the packet, unsafe names, too big, malformed
// XML, unknown types, bad office numbers) refused without touching the
// station. Two processes importing at once hand out distinct numbers.
#include "ReportsSRC/Sheetmill/dataserver/WaybillExchange.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <functional>

#include "Library/HelperProcess.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"
#include "ReportsSRC/Sheetmill/dataserver/WaybillXml.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// The exchange's test vector (CR LF line ends, Windows-1251).
std::string TestVector() {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\r\n"_cp
         "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n"_cp
         "<FIELD attrname=\"TTN_ID\" fieldtype=\"i4\" required=\"true\"/><FIELD attrname=\"OFCTTNID\" fieldtype=\"i4\"/>\r\n"_cp
         "<FIELD attrname=\"ISDELETE\" fieldtype=\"i4\"/><FIELD attrname=\"TTNSER\" fieldtype=\"string\" WIDTH=\"10\"/>\r\n"_cp
         "<FIELD attrname=\"TTNNUMBER\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"TTNDATE\" fieldtype=\"dateTime\"/>\r\n"_cp
         "<FIELD attrname=\"INDEXSALE\" fieldtype=\"i4\"/><FIELD attrname=\"NAME1\" fieldtype=\"string\" WIDTH=\"100\"/>\r\n"_cp
         "<FIELD attrname=\"MASSA1\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"18\"/><FIELD attrname=\"VARLIST\" "_cp
         "fieldtype=\"bin.hex\" SUBTYPE=\"Text\" WIDTH=\"8\"/>\r\n"_cp
         "<FIELD attrname=\"OFFICEONLY\" fieldtype=\"i4\"/>\r\n"_cp
         "</FIELDS><PARAMS/></METADATA><ROWDATA>\r\n"_cp
         "<ROW TTN_ID=\"100000001\" OFCTTNID=\"100000001\" ISDELETE=\"0\" TTNSER=\"АБ\" TTNNUMBER=\"17\" "_cp
         "TTNDATE=\"20240115T10:20:30000\" INDEXSALE=\"5123\" NAME1=\"АИ-95 &quot;Премиум&quot;\" MASSA1=\"12.5000\" "_cp
         "VARLIST=\"A=1&#13;&#10;B=2\" OFFICEONLY=\"7\"/>\r\n"_cp
         "<ROW TTN_ID=\"100000002\" OFCTTNID=\"100000002\" TTNNUMBER=\"18\"/>\r\n"_cp
         "</ROWDATA></DATAPACKET>"_cp;
}

// A zip with the given entries (name, content), written as it is.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, data] : entries) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

std::string Packet(const std::string& fields, const std::string& rows) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
         "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

std::string OfficeRows(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(from + i);
    s += "<ROW TTN_ID=\"" + n + "\" OFCTTNID=\"" + n + "\" TTNNUMBER=\"N" + n + "\" NAME1=\"x\"/>\r\n";
  }
  return s;
}
const char* kIdFields =
    "<FIELD attrname=\"TTN_ID\" fieldtype=\"i4\"/><FIELD attrname=\"OFCTTNID\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"TTNNUMBER\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"NAME1\" fieldtype=\"string\" WIDTH=\"100\"/>";

std::string ExchangeMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

class WaybillExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root / "DB");
    test::MakeDirs(root / "OFFICE");
    test::MakeDirs(root / "LogFiles");
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), root / "DB/VELKMOVRA.FDB");
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Office), root / "OFFICE/VELKMOVRA.FDB");
    InstallIdGenerator(&generator);
  }
  void TearDown() override { InstallIdGenerator(nullptr); }
  std::string Rows(const std::string& db, const std::string& sql) {
    auto c = test::OpenEmbedded(root / db);
    TIBDataSet q;
    test::BindQuery(q, *c);
    q.SetSQL(sql);
    q.Open();
    std::string s;
    for (; !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) s += (i ? "," : "") + (q.Fields(i).IsNull() ? "-" : q.Fields(i).AsString());
      s += ";";
    }
    return s;
  }
  void Station(std::initializer_list<std::string> sql) {
    auto c = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
    test::ExecSql(*c, sql);
  }
  std::string Zip(const std::string& packet) {
    const std::string path = root / "query.zip";
    WriteQueryFile(path, packet);
    return path;
  }
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
  TIdGenerator generator;
};

}  // namespace

TEST_F(WaybillExchange, TheTestVectorImportsOnceWithItsDetailLine) {
  Station({"INSERT INTO TTN (TTN_ID, OFCTTNID, TTNNUMBER) VALUES (41, 100000002, '18')"});
  const std::string file = Zip(TestVector());
  ProcessQueryFile(file);
  const char* ttn =
      "SELECT TTN_ID, OFCTTNID, ISDELETE, TTNSER, TTNNUMBER, TTNDATE, INDEXSALE, NAME1, MASSA1, VARLIST, TTNAPPLIED "
      "FROM TTN ORDER BY TTN_ID";
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", ttn),
            "41,100000002,0,-,18,-,-,-,-,-,0;"
            "42,100000001,0,АБ,17,15.01.2024 10:20:30,5123,АИ-95 \"Премиум\",12,5,A=1\r\nB=2,0;"_cp);
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT ID, TTN_ID, INDEXSALE, NAME, MASSA, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, "
                                     "PKOD, SUMMA FROM TTNDETAIL"),
            "1,42,5123,АИ-95 \"Премиум\",12,5,1,1,1,1,-,-;"_cp);
  // Every office number is there now: a second import adds nothing.
  ProcessQueryFile(file);
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT COUNT(*) FROM TTN"), "2;");
  EXPECT_TRUE(fs::exists(file));  // the query file itself stays
  // A missing query file does nothing.
  EXPECT_NO_THROW(ProcessQueryFile("C:\\KORU\\none.zip"));
}

TEST_F(WaybillExchange, OfficeExportRoundTripsAndTheOfficeTidiesUp) {
  auto office = test::OpenEmbedded(root / "OFFICE/VELKMOVRA.FDB");
  test::ExecSql(*office, {
      "INSERT INTO TTN (TTN_ID, OFCTTNID, TTNNUMBER, TTNDATE, NAME1, MASSA1, VARLIST, ALLSUMMANUM) VALUES "
      "(100000001, 100000001, 'О-1', '2024-02-03 04:05:06.789', 'Дизель <зимний> & Ко', 1.25, 'a' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'b', -3.5)"_cp,
      "INSERT INTO TTN (TTN_ID, OFCTTNID, TTNNUMBER, ISDELETE) VALUES (100000002, 100000002, 'deleted', 1)",
      "INSERT INTO TTN (TTN_ID, OFCTTNID, TTNNUMBER) VALUES (100000003, 100000003, 'О-3')"_cp,
      "INSERT INTO TTN (TTN_ID, OFCTTNID, TTNNUMBER) VALUES (7, NULL, 'station row')"});
  office.reset();
  test::WriteFile(root / "ttn.ttnxml", "someone else's file");
  AddRepDataToQueryFile("C:\\KORU\\OFFICE", "C:\\KORU\\query.zip");
  EXPECT_EQ(test::ReadFile(root / "ttn.ttnxml"), "someone else's file");  // never clobbered
  EXPECT_FALSE(fs::exists(root / "query.zip.tmp"));
  const std::string packet = ReadQueryFile(root / "query.zip");
  EXPECT_EQ(packet.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\r\n", 0), 0u);
  EXPECT_NE(packet.find("NAME1=\"Дизель &lt;зимний&gt; &amp; Ко\""_cp), std::string::npos);
  EXPECT_NE(packet.find("TTNDATE=\"20240203T04:05:06789\""), std::string::npos);
  EXPECT_NE(packet.find("VARLIST=\"a&#13;&#10;b\""), std::string::npos);
  EXPECT_NE(packet.find("<FIELD attrname=\"MASSA1\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"18\"/>"), std::string::npos);
  const TXmlPacket read = ReadXmlPacket(packet);
  ASSERT_EQ(read.Rows.size(), 2u);  // live office waybills only

  ProcessQueryFile("C:\\KORU\\query.zip");
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT TTN_ID, OFCTTNID, TTNNUMBER, TTNDATE, NAME1, MASSA1, VARLIST, ALLSUMMANUM "
                                     "FROM TTN ORDER BY TTN_ID"),
            "1,100000001,О-1,03.02.2024 4:05:06,Дизель <зимний> & Ко,1,25,a\r\nb,-3,5;2,100000003,О-3,-,-,-,-,-;"_cp);
  // The office learns of the taken-over waybills (its replica of the
  // station rows) and flags them; deleted and foreign rows stay.
  office = test::OpenEmbedded(root / "OFFICE/VELKMOVRA.FDB");
  test::ExecSql(*office, {"INSERT INTO TTN (TTN_ID, OFCTTNID) VALUES (5, 100000003)",
                          "INSERT INTO TTN (TTN_ID, OFCTTNID) VALUES (6, 100000002)"});
  office.reset();
  ProcessTTNTable("C:\\KORU\\OFFICE\\");
  EXPECT_EQ(Rows("OFFICE/VELKMOVRA.FDB", "SELECT TTN_ID, ISDELETE FROM TTN WHERE TTN_ID >= 100000000 ORDER BY 1"),
            "100000001,0;100000002,1;100000003,1;");

  // No live office waybill any more: the old file goes, no new one comes.
  office = test::OpenEmbedded(root / "OFFICE/VELKMOVRA.FDB");
  test::ExecSql(*office, {"UPDATE TTN SET ISDELETE = 1"});
  office.reset();
  AddRepDataToQueryFile("C:\\KORU\\OFFICE\\", "C:\\KORU\\query.zip");
  EXPECT_FALSE(fs::exists(root / "query.zip"));
  // A query file that cannot be written names the archiver's context.
  office = test::OpenEmbedded(root / "OFFICE/VELKMOVRA.FDB");
  test::ExecSql(*office, {"UPDATE TTN SET ISDELETE = 0"});
  office.reset();
  const std::string m = ExchangeMessage([] { AddRepDataToQueryFile("C:\\KORU\\OFFICE\\", "C:\\KORU\\no-such-folder\\q.zip"); });
  EXPECT_EQ(m.rfind("procedure AddRepDataToQueryFile -> procedure TVCLZip.Zip -> Не удалось записать файл "_cp, 0), 0u) << m;
}

TEST_F(WaybillExchange, BadQueryFilesAreRefusedAndTheStationStaysAsItWas) {
  const std::string good = TestVector();
  const std::string zip = root / "bad.zip";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;  // a part of the error
  } cases[] = {
      {"not a zip", [&] { test::WriteFile(zip, "PK\x03\x04 not really"); }, "не является zip-архивом или поврежден"_cp},
      {"no packet", [&] { WriteZip(zip, {{"other.xml", good}}); }, "в архиве нет файла ttn.ttnxml"_cp},
      {"parent folder", [&] { WriteZip(zip, {{"ttn.ttnxml", good}, {"../evil.txt", "x"}}); }, "недопустимое имя в архиве: ../evil.txt"_cp},
      {"sub-folder", [&] { WriteZip(zip, {{"a/ttn.ttnxml", good}}); }, "недопустимое имя в архиве: a/ttn.ttnxml"_cp},
      {"backslash", [&] { WriteZip(zip, {{"..\\ttn.ttnxml", good}}); }, "недопустимое имя в архиве"_cp},
      {"twice", [&] { WriteZip(zip, {{"ttn.ttnxml", good}, {"ttn.ttnxml", good}}); }, "встречается дважды"_cp},
      {"malformed XML", [&] { WriteZip(zip, {{"ttn.ttnxml", "<DATAPACKET><METADATA>"}}); }, "неверный XML"_cp},
      {"unknown type", [&] { WriteZip(zip, {{"ttn.ttnxml", Packet("<FIELD attrname=\"OFCTTNID\" fieldtype=\"i9\"/>", "")}}); },
       "неизвестный тип поля OFCTTNID: i9"_cp},
      {"bad integer", [&] { WriteZip(zip, {{"ttn.ttnxml", Packet("<FIELD attrname=\"OFCTTNID\" fieldtype=\"i4\"/>", "<ROW OFCTTNID=\"1;DROP\"/>")}}); },
       "неверное целое значение поля OFCTTNID"_cp},
      {"bad date", [&] { WriteZip(zip, {{"ttn.ttnxml", Packet(std::string(kIdFields) + "<FIELD attrname=\"TTNDATE\" fieldtype=\"dateTime\"/>", "<ROW OFCTTNID=\"100000009\" TTNDATE=\"20241345T10:00:00\"/>")}}); },
       "неверная дата поля TTNDATE"_cp},
      {"no office numbers", [&] { WriteZip(zip, {{"ttn.ttnxml", Packet("<FIELD attrname=\"TTN_ID\" fieldtype=\"i4\"/>", "<ROW TTN_ID=\"1\"/>")}}); },
       "нет поля OFCTTNID"_cp},
  };
  for (const Case& c : cases) {
    fs::remove(zip);
    c.make();
    const std::string m = ExchangeMessage([&] { ProcessQueryFile(zip); });
    EXPECT_EQ(m.rfind("procedure ProcessQueryFile -> "_cp, 0), 0u) << c.what << ": " << m;
    EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
  }
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT COUNT(*) FROM TTN"), "0;");
  // A packet bigger than the cap is not unpacked past it.
  WriteZip(zip, {{"ttn.ttnxml", std::string(200000, ' ')}});
  const std::string m = ExchangeMessage([&] { ReadQueryFile(zip, nullptr, 100000); });
  EXPECT_NE(m.find("ttn.ttnxml больше допустимых 100000 байт"_cp), std::string::npos) << m;
}

TEST_F(WaybillExchange, BadOfficeNumbersAreSkippedAndOtherEntriesIgnored) {
  const std::string fields =
      "<FIELD attrname=\"OFCTTNID\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"TTNNUMBER\" fieldtype=\"string\" WIDTH=\"20\"/>";
  const std::string rows =
      "<ROW OFCTTNID=\"100000005\" TTNNUMBER=\"ok\"/><ROW TTNNUMBER=\"null\"/><ROW OFCTTNID=\"12abc\" TTNNUMBER=\"text\"/>"
      "<ROW OFCTTNID=\"100000005\" TTNNUMBER=\"again\"/><ROW OFCTTNID=\" 100000006 \" TTNNUMBER=\"blanks\"/>";
  WriteZip(root / "q.zip", {{"readme.txt", "x"}, {"ttn.ttnxml", Packet(fields, rows)}});
  ProcessQueryFile(root / "q.zip");
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT TTN_ID, OFCTTNID, TTNNUMBER FROM TTN ORDER BY 1"),
            "1,100000005,ok;2,100000006,blanks;");
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("неверный OFCTTNID (NULL)"_cp), std::string::npos) << log;
  EXPECT_NE(log.find("readme.txt"), std::string::npos) << log;
}

TEST_F(WaybillExchange, StationsWithoutDetailsAndLongListsAndFailingRows) {
  Station({"DROP TABLE TTNDETAIL", "INSERT INTO TTN (TTN_ID, OFCTTNID) VALUES (10, 100000100)"});
  // More office numbers than one IN list may hold.
  ProcessQueryFile(Zip(Packet(kIdFields, OfficeRows(100000001, 1600))));
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT COUNT(*), MIN(TTN_ID), MAX(TTN_ID), COUNT(DISTINCT TTN_ID) FROM TTN"),
            "1600,10,1609,1600;");
  // A row the station refuses (too long a text) is rolled back alone and
  // reported after the others were committed.
  const std::string fields = std::string(kIdFields);
  const std::string rows = "<ROW OFCTTNID=\"100002001\" TTNNUMBER=\"fine\"/><ROW OFCTTNID=\"100002002\" TTNNUMBER=\"" +
                           std::string(30, 'x') + "\"/>";
  const std::string m = ExchangeMessage([&] { ProcessQueryFile(Zip(Packet(fields, rows))); });
  EXPECT_EQ(m, "procedure ProcessQueryFile -> Не добавлены записи TTN с OFCTTNID: 100002002 <# Exception #>"_cp);
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT TTN_ID, TTNNUMBER FROM TTN WHERE OFCTTNID > 100002000"), "1610,fine;");
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("Ошибка добавления записи TTN (ID=1611): "_cp), std::string::npos) << log;
}

TEST_F(WaybillExchange, NumbersContinueFromTheTableAndSkipForeignRows) {
  auto db = test::OpenEmbedded(root / "DB/VELKMOVRA.FDB");
  EXPECT_EQ(NewTTNID(*db, *db->DefaultTransaction(), false), 1);
  EXPECT_EQ(NewTTNID(*db, *db->DefaultTransaction(), false), 2);
  // Another program inserts without the counter: its rows are not handed out.
  test::ExecSql(*db, {"INSERT INTO TTN (TTN_ID) VALUES (40)"});
  EXPECT_EQ(NewTTNID(*db, *db->DefaultTransaction(), false), 41);
  EXPECT_EQ(NewTTNID(*db, *db->DefaultTransaction(), true), 100000001);
  test::ExecSql(*db, {"INSERT INTO TTN (TTN_ID) VALUES (99999999)"});
  const std::string m = ExchangeMessage([&] { NewTTNID(*db, *db->DefaultTransaction(), false); });
  EXPECT_EQ(m, "Исчерпан диапазон номеров ТТН станции"_cp);
}

namespace {
int ImportJob(const std::vector<std::string>& args) {
  ::setenv("KORU_BASEKIT_SETTINGS", args.at(0).c_str(), 1);
  TIdGenerator g;
  InstallIdGenerator(&g);
  try {
    ProcessQueryFile(args.at(1), args.at(2));
  } catch (...) {
    InstallIdGenerator(nullptr);
    return 3;
  }
  InstallIdGenerator(nullptr);
  return 0;
}
}  // namespace
KORU_HELPER_JOB(import_waybills) { return ImportJob(args); }

TEST(HelperProcess, Run) {
  if (!std::getenv("KORU_HELPER_JOB")) GTEST_SKIP() << "runs only as a helper process";
  ASSERT_EQ(test::RunHelperJobFromEnv(), 0);
}

TEST(WaybillImports, TwoProcessesAtOnceHandOutDistinctNumbers) {
  KORU_NEED_TEST_SERVER(server);
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings remote(server.Port, server.Password, server.User);
  const std::string db = test::ScratchDbPath("twoimports");
  fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), db);
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  WriteQueryFile(root / "a.zip", Packet(kIdFields, OfficeRows(100000001, 300)));
  WriteQueryFile(root / "b.zip", Packet(kIdFields, OfficeRows(100001001, 300)));
  const pid_t a = test::StartHelper(root.path(), "import_waybills", {remote.File(), root / "a.zip", db});
  const pid_t b = test::StartHelper(root.path(), "import_waybills", {remote.File(), root / "b.zip", db});
  EXPECT_EQ(test::WaitHelper(a), 0);
  EXPECT_EQ(test::WaitHelper(b), 0);
  TIBDatabase c;
  c.DatabaseName = server.ConnStr(db);
  c.Params.SetValue("user_name", server.User);
  c.Params.SetValue("password", server.Password);
  c.Params.SetValue("lc_ctype", "WIN1251");
  c.Open();
  TIBTransaction tr;
  tr.SetDefaultDatabase(&c);
  c.SetDefaultTransaction(&tr);
  TIBDataSet q;
  q.SetDatabase(&c);
  q.SetSQL("SELECT COUNT(*), COUNT(DISTINCT TTN_ID), MIN(TTN_ID), MAX(TTN_ID) FROM TTN");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 600);
  EXPECT_EQ(q.Fields(1).AsInteger(), 600);
  EXPECT_EQ(q.Fields(2).AsInteger(), 1);
  EXPECT_EQ(q.Fields(3).AsInteger(), 600);
}

TEST_F(WaybillExchange, ANumberTakenMeanwhileIsDrawnAgain) {
  // Another writer takes number 2 right after the import's first row.
  Station({"CREATE TRIGGER TTN_OTHER_WRITER FOR TTN AFTER INSERT AS BEGIN "
           "IF (NEW.TTN_ID = 1) THEN INSERT INTO TTN (TTN_ID, TTNNUMBER) VALUES (2, 'other'); END"});
  ProcessQueryFile(Zip(Packet(kIdFields, OfficeRows(100000001, 3))));
  EXPECT_EQ(Rows("DB/VELKMOVRA.FDB", "SELECT TTN_ID, OFCTTNID FROM TTN ORDER BY 1"),
            "1,100000001;2,-;3,100000002;4,100000003;");
}
