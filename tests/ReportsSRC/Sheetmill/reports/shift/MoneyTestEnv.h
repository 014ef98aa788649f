// Shared set-up of the money tests: the shift fixture with known checks,
// cash-register operations and shift-log amounts for shifts 12 and 13, and
// two trade departments (the layout DB\<NAME>\<NAME>.FDB listed in
// INI\Departments.set) whose goods sales fall into those shifts.
#pragma once

#include <string>
#include <vector>

#include "Library/Tools.h"
#include "ShiftTestEnv.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"

namespace shifttest {

// Checks of shifts 12 (sales 1001 .. 1010) and 13 (1011 .. 1020). The
// nozzle of TRKINDEX 0 / NUMBER 1 draws from tank 0, whose pay type 0 is a
// cash pay type in both shifts and pay type 2 is not.
inline const std::string kMoneyRows[] = {
    "DELETE FROM BCHECK",
    "DELETE FROM KKMOPER",
    "UPDATE SMLOG SET INDEXSALE_BEG = 1001, INDEXSALE_END = 1010, TOVARKKM = 0, SUMMATOVARY = 20 WHERE SMNUM = 12",
    "UPDATE SMLOG SET INDEXSALE_BEG = 1011, INDEXSALE_END = 1020, INKKM = 100, OUTKKM = 50, INKKM2 = 10,"
    " OUTKKM2 = 5, TOVARKKM = 1, SUMMATOVARY = 70 WHERE SMNUM = 13",
    // Register 1 (KKM 0) and register 3 (KKM 2) take cash in shift 12.
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1001, 2, 'АИ-92', 0, 0, 1000, 20, 0, 1, 0, 0)"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1002, 10, 'АИ-92', 0, 0, 500, 10, 0, 1, 0, 2)"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1003, 9, 'ДТ', 6, NULL, 450, 9, 0, 1, 0, 0)"_utf8,
    // A special sale, counted only in the alternative data mode, and a refund.
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1004, 2, 'АИ-92', 0, 0, 200, 4, 0, 1, 1, 0)"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1005, 2, 'ДТ', 5, 3, -50, 1, 0, 1, 0, 0)"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
    " VALUES (1011, 2, 'АИ-92', 0, 0, 300, 6, 0, 1, 0, NULL)"_utf8,
    // Shift 12 recorded with cash-register operations, shift 13 without.
    "INSERT INTO KKMOPER (ID, SMNUM, KKM, OPTYPE, SUMMA) VALUES (1, 12, 1, 0, 2000)",
    "INSERT INTO KKMOPER (ID, SMNUM, KKM, OPTYPE, SUMMA) VALUES (2, 12, 1, 1, 1500)",
};

// Department "Магазин" (no KKMNUM): section 2, pay type 3 paid in cash, two
// lines of 100 and 50 and a return of 30, VAT 20 %, purchase price 60.
inline const std::string kShopRows[] = {
    "INSERT INTO CATEGORY (ID_CATEGORY, NAME, KKMSECTION) VALUES (10, 'Масла', 2)"_utf8,
    "INSERT INTO GOODS (ID_GOODS, ID_CATEGORY, NAME, NDS) VALUES (100, 10, 'Масло', 20)"_utf8,
    "INSERT INTO BATCHES (ID_P, ID_GOODS, \"COUNT\", NDS, ZSUMMA, ZPRICE) VALUES (100, 100, 10, 20, 0, 60)",
    "INSERT INTO PAYMENT (ID, NAME, \"TYPE\", \"CHECK\", GSMVO) VALUES (7, 'Наличные', 0, 1, 3)"_utf8,
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM) VALUES (101, 2, '2024-05-07 10:00:00', 2)",
    "INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (101, 7)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (101, 101, 100, 100, 2, 50, 2)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (102, 101, 100, 100, 1, 50, 2)",
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM) VALUES (102, 3, '2024-05-07 11:00:00', 2)",
    "INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (102, 7)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (103, 102, 100, 100, 0.6, 50, 3)",
    // Outside the shifts.
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM) VALUES (103, 2, '2024-05-20 10:00:00', 2)",
    "INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (103, 7)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (104, 103, 100, 100, 9, 50, 2)",
};

// Department "Кафе" (with KKMNUM): section 5, pay type 2 not in cash (check
// code 2), VAT 10 %, purchase sum 300 over 10; register 10, sub-numbers 1 and 2.
inline const std::string kCafeRows[] = {
    "ALTER TABLE DOCUMENTS ADD KKMNUM INTEGER",
    "INSERT INTO CATEGORY (ID_CATEGORY, NAME, KKMSECTION) VALUES (20, 'Кофе', 5)"_utf8,
    "INSERT INTO GOODS (ID_GOODS, ID_CATEGORY, NAME, NDS) VALUES (200, 20, 'Кофе', 10)"_utf8,
    "INSERT INTO BATCHES (ID_P, ID_GOODS, \"COUNT\", NDS, ZSUMMA, ZPRICE) VALUES (200, 200, 10, 10, 300, 0)",
    "INSERT INTO PAYMENT (ID, NAME, \"TYPE\", \"CHECK\", GSMVO) VALUES (8, 'Карта', 1, 2, 2)"_utf8,
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM, KKMNUM) VALUES (201, 2, '2024-05-07 12:00:00', 10, 2)",
    "INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (201, 8)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (201, 201, 200, 200, 3, 40, 2)",
    "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, CLIENTNUM, KKMNUM) VALUES (202, 2, '2024-05-07 13:00:00', 10, NULL)",
    "INSERT INTO SALEDOC (ID_DOC, PAYMENT) VALUES (202, 8)",
    "INSERT INTO GOODSMOTION (ID, ID_DOC, ID_GOODS, ID_P, \"COUNT\", RPRICE, \"TYPE\") VALUES (202, 202, 200, 200, 1, 40, 2)",
};

inline const std::string& DepartmentDb(const std::string& name, const std::string* rows, std::size_t count) {
  static std::map<std::string, std::string> paths;
  std::string& p = paths[name];
  if (p.empty()) {
    p = test::ScratchDbPath("money_" + name);
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Trade;
    fixture::CreateFixtureDb(p, o);
    auto db = test::OpenEmbedded(p);
    for (std::size_t i = 0; i < count; ++i) db->ExecuteImmediate(Utf8ToCp1251(rows[i]));
    db->Close();
  }
  return p;
}

// The shift fixture with the money rows, the two departments and the
// report settings (goods rows on, the sections of KKMSectionNames).
class TMoneyEnv : public TShiftEnv {
 public:
  explicit TMoneyEnv(bool optionalColumns = true) : TShiftEnv(optionalColumns) {
    AltData(false);
    {
      auto db = test::OpenEmbedded(*this / "DB/VELKMOVRA.FDB");
      for (const std::string& s : kMoneyRows) {
        if (!optionalColumns && (s.find("KKMOPER") != std::string::npos || s.find("KA, KKM") != std::string::npos))
          continue;
        db->ExecuteImmediate(Utf8ToCp1251(s));
      }
      db->Close();
    }
    AddDepartment("SHOP", DepartmentDb("shop", kShopRows, std::size(kShopRows)));
    AddDepartment("CAFE", DepartmentDb("cafe", kCafeRows, std::size(kCafeRows)));
    WriteDepartments({"Магазин=C:\\KORU\\DB\\SHOP"_cp, "Кафе=C:\\KORU\\DB\\CAFE\\"_cp});
    WriteSections("2=Масла [Масса]\r\n05=Кофе\r\n-1=Минус\r\nx=Буква\r\n7=  \r\n9=[Масса]\r\n"_cp, true);
  }
  // The alternative data mode (special sales counted) as the host answers it.
  void AltData(bool on) { HostValues()[{8, 0}] = Variant(on); }
  void AddDepartment(const std::string& folder, const std::string& source) {
    test::MakeDirs(*this / ("DB/" + folder));
    std::filesystem::copy_file(source, *this / ("DB/" + folder + "/" + folder + ".FDB"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void WriteDepartments(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    test::WriteFile(*this / "INI/Departments.set", text);
  }
  void WriteSections(const std::string& sections, bool goodsRows) {
    test::WriteFile(*this / "INI/Reports.set", "[REPORTS]\r\nPutTovarSalesToFinReport=" +
                                                   std::string(goodsRows ? "1" : "0") +
                                                   "\r\nKKMSectionNames=" + StrToHex(sections) + "\r\n");
  }
  void WriteTemplate(const std::string& name, const std::string& utf8Html) {
    test::WriteFile(*this / ("FORMS/WEBREP/" + Cp1251ToUtf8(name)), Utf8ToCp1251(utf8Html));
  }
  void Exec(const std::string& utf8Sql) {
    auto db = test::OpenEmbedded(*this / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(utf8Sql));
    db->Close();
  }
};

}  // namespace shifttest
