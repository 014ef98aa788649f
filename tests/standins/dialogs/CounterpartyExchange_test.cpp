// The counterparty directory's dBase exchange against the station-server
// stand-in on a real station database: the file's fields, widths and code
// page as another program reads them (shapelib directly), the shown rows
// only, a re-import that restores what was changed, the matching rules of a
// foreign file, the files and targets that are refused, and a saving that
// fails half-way.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "OrgKit.h"
#include "ReportsSRC/Reports/forms/DbfTable.h"
#include "platform/rtl/DateTime.h"
#include "support/TestEnv.h"

namespace koru::test {
namespace {

namespace fs = std::filesystem;
const std::string kExchangeN1 = "ООО \"Ромашка\""_cp, kExchangeN2 = "ИП Кузнецов"_cp, kExchangeN3 = "АО «Транс-Ойл»"_cp;

// The file as shapelib reads it: "NAME:type:width" of every field, and rows
// as "FIELD=value" texts of their non-empty values.
struct TRawDbf {
  std::vector<std::string> Fields;
  std::vector<std::map<std::string, std::string>> Rows;
  int CodePage = 0;
};
TRawDbf ReadRaw(const std::string& path) {
  TRawDbf raw;
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  if (!h) return raw;
  for (int i = 0; i < DBFGetFieldCount(h); ++i) {
    char name[12] = {};
    int width = 0, dec = 0;
    DBFGetFieldInfo(h, i, name, &width, &dec);
    raw.Fields.push_back(std::string(name) + ":" + DBFGetNativeFieldType(h, i) + ":" + std::to_string(width));
  }
  for (int r = 0; r < DBFGetRecordCount(h); ++r) {
    std::map<std::string, std::string> row;
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
      char name[12] = {};
      DBFGetFieldInfo(h, i, name, nullptr, nullptr);
      if (!DBFIsAttributeNULL(h, r, i)) row[name] = DBFReadStringAttribute(h, r, i);
    }
    raw.Rows.push_back(row);
  }
  raw.CodePage = h->iLanguageDriver;
  DBFClose(h);
  return raw;
}

const std::map<std::string, std::string>* RowNamed(const TRawDbf& raw, const std::string& name) {
  for (const auto& r : raw.Rows)
    if (r.count("NAME") && r.at("NAME") == name) return &r;
  return nullptr;
}

class Exchange : public OrgTest {
 protected:
  std::string File(const std::string& name = "Contragent.dbf") const { return dir / name; }
};

TEST_F(Exchange, ExportWritesTheFieldsWidthsAndCategoriesOfTheShownRows) {
  Exec("UPDATE CONTRAGENT SET OTHER = '" + std::string(250, 'o') + "', LICDATE = '2023-05-17', KPP = '770701001' WHERE CONTR_ID = 3");
  auto d = Directory();
  d->cbCTypesSelect(0);
  d->OrgList.Locate("CONTR_ID", 2);
  EXPECT_EQ(d->ExportToFile(File()).Rows, 3);
  EXPECT_EQ(d->OrgList.Int("CONTR_ID"), 2);  // the cursor is back
  const TRawDbf raw = ReadRaw(File());
  EXPECT_EQ(raw.CodePage, 201);
  EXPECT_EQ(raw.Fields,
            (std::vector<std::string>{"NAME:C:100",     "FULLNAME:C:100", "INN:C:20",       "ADDRESS:C:100",
                                      "PHONES:C:50",    "OKPO:C:15",      "KPP:C:20",       "RSCHET:C:30",
                                      "BANKNAME:C:100", "KSCHET:C:30",    "BIK:C:15",       "FAX:C:30",
                                      "CONTINFO:C:100", "OTHER:C:200",    "LICENCENUM:C:30", "LICENCEORG:C:100",
                                      "LICDATE:D:8",    "COUNTRYCOD:N:11", "ISMANUF:N:11",  "ISREGIONAL:N:11",
                                      "ISSUPPLIER:N:11", "ISTOVARBUY:N:11", "ISGSMSUPP:N:11", "ISGSMADDR:N:11",
                                      "ISGSMTRAN:N:11", "ISGSMPAY:N:11",  "ISGSMKEEPR:N:11", "VOLIST:C:100"}));
  ASSERT_EQ(raw.Rows.size(), 3u);
  const auto* r1 = RowNamed(raw, kExchangeN1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->at("VOLIST"), "104,204");
  EXPECT_EQ(r1->at("ISMANUF"), "1");
  EXPECT_EQ(r1->at("ISREGIONAL"), "1");
  EXPECT_EQ(r1->at("ISGSMSUPP"), "0");
  EXPECT_EQ(r1->at("INN"), kInn1);
  EXPECT_EQ(r1->at("COUNTRYCOD"), "643");
  EXPECT_EQ(r1->at("PHONES"), "+7 495 000-00-00");
  const auto* r2 = RowNamed(raw, kExchangeN2);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->count("VOLIST"), 0u);  // no pay types: an empty field
  EXPECT_EQ(r2->at("ISGSMSUPP"), "1");
  EXPECT_EQ(r2->count("COUNTRYCOD"), 0u);  // null in the list
  const auto* r3 = RowNamed(raw, kExchangeN3);
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->at("OTHER"), std::string(200, 'o'));
  EXPECT_EQ(r3->at("LICDATE"), "20230517");
  EXPECT_EQ(r3->at("KPP"), "770701001");

  // Only what is shown: a category, then a search filter.
  d->cbCTypesSelect(d->ItemOfCode(2));
  EXPECT_EQ(d->ExportToFile(File("suppliers.dbf")).Rows, 1);
  EXPECT_EQ(ReadRaw(File("suppliers.dbf")).Rows.at(0).at("NAME"), kExchangeN2);
  d->cbCTypesSelect(0);
  d->SearchText = "ром"_cp;
  d->btnDoSearchClick();
  EXPECT_EQ(d->ExportToFile(File()).Rows, 1);  // replaces the older file
  EXPECT_EQ(ReadRaw(File()).Rows.size(), 1u);
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3);  // the database and the two exports
}

TEST_F(Exchange, ReimportRestoresTheMatchedCounterparties) {
  const std::string longOther = std::string(199, 'a') + "bcdefgh";
  Exec("UPDATE CONTRAGENT SET OTHER = '" + longOther + "', LICDATE = '2023-05-17' WHERE CONTR_ID = 2");
  auto d = Directory();
  d->cbCTypesSelect(0);
  d->ExportToFile(File());
  const auto before = Db("SELECT CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, OTHER, LICDATE, COUNTRYCODE FROM CONTRAGENT ORDER BY CONTR_ID");
  const auto typesBefore = Types(1);
  // Another workplace changes requisites and categories.
  Exec("UPDATE CONTRAGENT SET NAME = UPPER(NAME), FULLNAME = 'изменено', ADDRESS = NULL, PHONE = '0', LICDATE = NULL WHERE CONTR_ID IN (1, 2)"_cp);
  Exec("UPDATE CONTRAGENT SET COUNTRYCODE = 1 WHERE CONTR_ID = 1");
  Exec("DELETE FROM CONTRAGENTTYPE WHERE CONTR_ID = 1 AND CTYPE IN (1, 101)");
  Exec("INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (2, 3, 0)");
  const auto result = d->ImportFromFile(File());
  EXPECT_EQ(result.Rows, 3);
  EXPECT_EQ(result.Added, 0);
  auto after = Db("SELECT CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, OTHER, LICDATE, COUNTRYCODE FROM CONTRAGENT ORDER BY CONTR_ID");
  // Names match without letter case and are written back as the file has them.
  EXPECT_EQ(after, before);
  EXPECT_EQ(Types(1), typesBefore);  // category 7 stays though the file has no field for it
  EXPECT_EQ(Types(2), (std::vector<std::string>{"2/0"}));
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{kExchangeN3, kExchangeN2, kExchangeN1}));
  // A second import changes nothing more.
  EXPECT_EQ(d->ImportFromFile(File()).Updated, 0);
}

TEST_F(Exchange, ForeignFileRowsAreMatchedByNameThenByAValidInn) {
  TDbfData f;
  f.Fields = {{"Name", TDbfField::TKind::Text, 100},      {"INN", TDbfField::TKind::Text, 20},
              {"Address", TDbfField::TKind::Text, 100},   {"CONTR_ID", TDbfField::TKind::Integer, 11},
              {"COMMON_ID", TDbfField::TKind::Integer, 11}, {"ISDELETE", TDbfField::TKind::Integer, 11},
              {"ISGSMTRAN", TDbfField::TKind::Integer, 11}, {"VOLIST", TDbfField::TKind::Text, 100},
              {"Email", TDbfField::TKind::Text, 80}};
  auto row = [](std::string name, std::string inn, std::string address, std::string vo) {
    return std::vector<TDbValue>{name.empty() ? TDbValue() : TDbValue(name), inn.empty() ? TDbValue() : TDbValue(inn),
                                 TDbValue(address), TDbValue(999), TDbValue(5), TDbValue(1), TDbValue(1),
                                 vo.empty() ? TDbValue() : TDbValue(vo), TDbValue("x@y")};
  };
  f.Rows = {row("иП кУЗНЕЦОВ"_cp, "", "по имени"_cp, "104,abc,7,204"),
            row("Другое имя"_cp, kInn1, "по ИНН"_cp, ""),
            row("С неверным ИНН"_cp, "7707083890", "новый"_cp, ""),
            row("Частное лицо"_cp, "", "как удаленный"_cp, ""),
            row("", kInn2, "без имени"_cp, "")};
  WriteDbf(File("foreign.dbf"), f, "%s %s");
  auto d = Directory();
  const auto result = d->ImportFromFile(File("foreign.dbf"));
  EXPECT_EQ(result.Updated, 2);
  EXPECT_EQ(result.Added, 2);
  EXPECT_EQ(result.Skipped, 1);
  const auto rows = Db("SELECT CONTR_ID, NAME, ADDRESS, COMMON_ID, ISDELETE, EMAIL FROM CONTRAGENT ORDER BY CONTR_ID");
  ASSERT_EQ(rows.size(), 6u);
  auto at = [&](int id) { return rows.at(static_cast<std::size_t>(id - 1)); };
  EXPECT_EQ(at(2)[1], TDbValue("иП кУЗНЕЦОВ"_cp));
  EXPECT_EQ(at(2)[2], TDbValue("по имени"_cp));
  EXPECT_EQ(at(1)[1], TDbValue("Другое имя"_cp));
  EXPECT_EQ(at(1)[2], TDbValue("по ИНН"_cp));
  EXPECT_EQ(at(5)[1], TDbValue("С неверным ИНН"_cp));
  EXPECT_EQ(at(6)[1], TDbValue("Частное лицо"_cp));
  EXPECT_EQ(at(4)[2], TDbValue("г. Москва, ул. Ленина, д. 4"_cp));  // the deleted one is untouched
  for (int id : {1, 2, 5, 6}) {
    EXPECT_TRUE(at(id)[3].IsNull()) << id;           // COMMON_ID never from a file
    EXPECT_EQ(at(id)[4], TDbValue(0)) << id;         // nor ISDELETE
  }
  EXPECT_EQ(at(1)[5], TDbValue("c1@example.ru"));  // a column outside the map stays
  EXPECT_EQ(Types(2), (std::vector<std::string>{"1/104", "1/204", "2/null", "4/0"}));
  // Only the categories the file carries are rewritten: an empty VOLIST
  // is no pay types, the manufacturer and category 7 stay.
  EXPECT_EQ(Types(1), (std::vector<std::string>{"4/0", "7/0", "101/1"}));
  EXPECT_EQ(Types(5), (std::vector<std::string>{"4/0"}));
}

TEST_F(Exchange, BadFilesAndTargetsAreRefusedWithNothingChanged) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  const auto before = Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID");
  const auto typesBefore = Db("SELECT * FROM CONTRAGENTTYPE ORDER BY CONTR_ID, CTYPE, PARAM1");

  TDbfData noName;
  noName.Fields = {{"FullName", TDbfField::TKind::Text, 100}};
  noName.Rows = {{TDbValue("x")}};
  WriteDbf(File("noname.dbf"), noName, "%s %s");
  EXPECT_EQ(ErrorOf([&] { d->ImportFromFile(File("noname.dbf")); }),
            "Поле \"Name\" не найдено в таблице \""_cp + File("noname.dbf") + "\"");

  d->ExportToFile(File());
  const std::string whole = ReadFile(File());
  WriteFile(File("cut.dbf"), whole.substr(0, whole.size() - 300));
  EXPECT_NE(ErrorOf([&] { d->ImportFromFile(File("cut.dbf")); }).find("файл обрезан"_cp), std::string::npos);
  WriteFile(File("junk.dbf"), "This is not a table at all, just some text.\n");
  EXPECT_NE(ErrorOf([&] { d->ImportFromFile(File("junk.dbf")); }).find(File("junk.dbf")), std::string::npos);
  std::string header = whole;
  header[8] = 0x01;  // a header length that cannot hold the fields
  header[9] = 0x00;
  WriteFile(File("header.dbf"), header);
  EXPECT_NE(ErrorOf([&] { d->ImportFromFile(File("header.dbf")); }), "no error");
  EXPECT_NE(ErrorOf([&] { d->ImportFromFile(File("missing.dbf")); }).find(File("missing.dbf")), std::string::npos);
  // Random bytes are no table, never a table cut short.
  std::mt19937 random(66);
  for (int i = 0; i < 20; ++i) {
    std::string bytes(5000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    bytes[0] = 0x03;  // the first byte of a dBase III table
    WriteFile(File("random.dbf"), bytes);
    const std::string error = ErrorOf([&] { d->ImportFromFile(File("random.dbf")); });
    EXPECT_NE(error, "no error");
    EXPECT_EQ(error.find("файл обрезан"_cp), std::string::npos) << Cp1251ToUtf8(error);
  }

  // A failing number leaves nothing applied and nothing pending.
  TDbfData one;
  one.Fields = {{"Name", TDbfField::TKind::Text, 100}};
  one.Rows = {{TDbValue("Сначала есть"_cp)}, {TDbValue("Потом нет"_cp)}};
  const double writing = Now();
  WriteDbf(File("one.dbf"), one, "%s %s");
  const double written = Now();
  {
    // The header carries the day it was written (the day before or after
    // the writing, should midnight fall in between).
    const std::string file = ReadFile(File("one.dbf"));
    ASSERT_GE(file.size(), 4u);
    auto header = [](double at) {
      int y = 0, m = 0, day = 0;
      DecodeDate(at, y, m, day);
      return std::vector<int>{y - 1900, m, day};
    };
    const std::vector<int> got{static_cast<unsigned char>(file[1]), static_cast<unsigned char>(file[2]),
                               static_cast<unsigned char>(file[3])};
    EXPECT_TRUE(got == header(writing) || got == header(written)) << got[0] << "." << got[1] << "." << got[2];
  }
  int calls = 0;
  server->Providers().SetContragentNumberBlocks(nullptr);  // drawn one by one
  server->Providers().SetContragentNumbers([&]() -> std::int32_t {
    if (++calls > 1) throw EDatabaseError("нет номеров"_cp);
    return orgs->NewContragentNumber();
  });
  EXPECT_NE(ErrorOf([&] { d->ImportFromFile(File("one.dbf")); }).find("нет номеров"_cp), std::string::npos);
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);
  EXPECT_EQ(d->OrgList.RecordCount(), 3);

  EXPECT_EQ(Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID"), before);
  EXPECT_EQ(Db("SELECT * FROM CONTRAGENTTYPE ORDER BY CONTR_ID, CTYPE, PARAM1"), typesBefore);

  // A target that cannot be replaced: the old one stays, no file is left behind.
  MakeDirs(File("busy.dbf") + "/inside");
  EXPECT_EQ(ErrorOf([&] { d->ExportToFile(File("busy.dbf")); }),
            "Невозможно записать файл "_cp + File("busy.dbf") + ": Cannot write \"" + File("busy.dbf") +
                "\": it is a folder");
  EXPECT_TRUE(fs::is_directory(File("busy.dbf") + "/inside"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// The export goes through the output rules: a 0600 file keeps its mode, a
// link planted at the part file's name is never written through, and a
// target that is a link or has another hard link is refused with the
// reason while both files stay as they were.
TEST_F(Exchange, ExportKeepsTheModeAndNeverWritesThroughALink) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  const std::string victim = dir / "victim";
  WriteFile(victim, "root's own");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  WriteFile(File(), "older export");
  ASSERT_EQ(::chmod(File().c_str(), 0600), 0);
  fs::create_symlink(victim, File() + ".part" + std::to_string(::getpid()) + ".dbf");
  EXPECT_EQ(d->ExportToFile(File()).Rows, 3);
  struct stat st {};
  ASSERT_EQ(::lstat(File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadRaw(File()).Rows.size(), 3u);
  EXPECT_EQ(ReadFile(victim), "root's own");

  fs::create_symlink(victim, File("linked.dbf"));
  WriteFile(File("hard.dbf"), "kept");
  fs::create_hard_link(File("hard.dbf"), dir / "second-name");
  struct TCase {
    std::string target, why;
  } cases[] = {{File("linked.dbf"), "it is a link"}, {File("hard.dbf"), "the file has other hard links"}};
  for (const TCase& c : cases) {
    const std::string error = ErrorOf([&] { d->ExportToFile(c.target); });
    EXPECT_EQ(error.rfind("Невозможно записать файл "_cp + c.target + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_symlink(File("linked.dbf")));
  EXPECT_EQ(ReadFile(victim), "root's own");
  EXPECT_EQ(ReadFile(File("hard.dbf")), "kept");
}

// A file declaring more records than an import takes (5,000,000 two-byte
// records, a real 10 MB file) is refused at once with nothing changed.
TEST_F(Exchange, AnImportOfMoreRecordsThanTheBoundIsRefusedAtOnce) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  const auto before = Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID");
  TDbfData small;
  small.Fields = {{"Name", TDbfField::TKind::Text, 1}};
  small.Rows = {{TDbValue("A")}};
  WriteDbf(File("huge.dbf"), small, "%s %s");
  std::string bytes = ReadFile(File("huge.dbf"));
  const std::uint32_t records = 5000000;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  bytes.resize(header + 2 * std::size_t{records}, ' ');
  WriteFile(File("huge.dbf"), bytes);
  const std::string error = ErrorOf([&] { d->ImportFromFile(File("huge.dbf")); });
  EXPECT_NE(error.find("в таблице 5000000 записей, больше допустимых "_cp + std::to_string(kMaxImportRecords)),
            std::string::npos)
      << error;
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);
  EXPECT_EQ(Db("SELECT * FROM CONTRAGENT ORDER BY CONTR_ID"), before);
}

// The new counterparties of a file get their numbers in one call to the
// server, consecutive and unused, however many rows the file has.
TEST_F(Exchange, NewCounterpartiesGetTheirNumbersInOneCall) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  TDbfData file;
  file.Fields = {{"Name", TDbfField::TKind::Text, 100}};
  for (int i = 0; i < 250; ++i) file.Rows.push_back({TDbValue("Новый "_cp + std::to_string(i))});
  file.Rows.push_back({TDbValue(kExchangeN1)});  // already there
  WriteDbf(File("many.dbf"), file, "%s %s");
  int blocks = 0, singles = 0;
  server->Providers().SetContragentNumbers([&] {
    ++singles;
    return orgs->NewContragentNumber();
  });
  server->Providers().SetContragentNumberBlocks([&](std::int32_t n) {
    ++blocks;
    return orgs->NewContragentNumbers(n);
  });
  const auto result = d->ImportFromFile(File("many.dbf"));
  EXPECT_EQ(result.Added, 250);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(singles, 0);
  const auto ids = Db("SELECT MIN(CONTR_ID), MAX(CONTR_ID), COUNT(DISTINCT CONTR_ID) FROM CONTRAGENT WHERE NAME STARTING WITH 'Новый '"_cp);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(DbInt(ids[0][1]) - DbInt(ids[0][0]) + 1, 250);
  EXPECT_EQ(DbInt(ids[0][2]), 250);
  // The next number drawn is past the block.
  EXPECT_EQ(orgs->NewContragentNumber(), DbInt(ids[0][1]) + 1);
}

// An import's changes go in calls of a bounded size; when one fails after
// others were written, the message says how much is in the database.
TEST_F(Exchange, AFailedSavingSaysWhatIsInTheDatabase) {
  // Category rows of code 2 are refused by the database itself.
  Exec("ALTER TABLE CONTRAGENTTYPE ADD CONSTRAINT NO_SUPPLIERS CHECK (CTYPE <> 2)");
  auto d = Directory();
  d->cbCTypesSelect(0);
  TDbfData file;
  file.Fields = {{"Name", TDbfField::TKind::Text, 100}, {"IsGSMSupp", TDbfField::TKind::Integer, 11}};
  const int rows = kImportChangesPerCall + 100;
  for (int i = 0; i < rows; ++i)
    file.Rows.push_back({TDbValue("Партия "_cp + std::to_string(i)), TDbValue(static_cast<long long>(i % 10 == 0))});
  WriteDbf(File("part.dbf"), file, "%s %s");
  const std::string error = ErrorOf([&] { d->ImportFromFile(File("part.dbf")); });
  EXPECT_EQ(error.rfind("Импорт прерван: в базе данных сохранены изменения "_cp + std::to_string(rows) + " из "_cp +
                            std::to_string(rows) + " контрагентов и 0 из "_cp + std::to_string(rows / 10) +
                            " записей категорий: "_cp,
                        0),
            0u)
      << Cp1251ToUtf8(error);
  EXPECT_EQ(DbInt(Db("SELECT COUNT(*) FROM CONTRAGENT WHERE NAME STARTING WITH 'Партия '"_cp)[0][0]), rows);
  // The list shows the database again, with nothing left to send.
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);
  EXPECT_TRUE(d->OrgList.Locate("NAME", TDbValue("Партия 0"_cp)));
}

}  // namespace
}  // namespace koru::test
