// Shared set-up of the sales report tests: the shift tests' station database
// and install root, grown by the statement tables and a small set of known
// rows on 1 March 2023 (before the generated sales), and a pay-type list of
// ten entries whose statement kinds sit at positions 4 and 5 and contract
// kinds at 8 and 9.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../shift/ShiftTestEnv.h"
#include "Library/AbstractPayment.h"
#include "platform/db/IBDatabase.h"
#include "Library/Tools.h"
#include "platform/db/mkdb/FixtureDb.h"

namespace salestest {

using namespace koru;
using namespace shifttest;

// The day of the known rows, 10:00.
inline const double kDay = 44986.0 + 10.0 / 24.0;
// Turns an offset in hours from 10:00 into a day number whose fraction is the time of day: At(0.5)
// is 44986 + 10.5/24, which is 10:30 on 1 March 2023.
inline double At(double hours) { return kDay + hours / 24.0; }

struct TPayTypeRow {
  std::string Name;  // UTF-8
  int Code;
};
// The index in this array is the position that the pay-type selection works with, and it need not
// equal the code: index 5 holds code 104, index 6 code 5 and index 9 code 108. An entry inserted
// in the middle would shift the positions the selection tests expect.
inline const TPayTypeRow kPayTypes[] = {
    {"Наличные"_utf8, 0},  {"Банковская карта"_utf8, 1}, {"Талоны"_utf8, 2}, {"Прочее"_utf8, 3},   {"Ведомость"_utf8, 4},
    {"Ведомость 2"_utf8, 104}, {"Бонусы"_utf8, 5},        {"Безнал"_utf8, 7}, {"Договор"_utf8, 8}, {"Договор 2"_utf8, 108},
};

// Run from top to bottom, so the three tables are emptied before their known rows go in, while
// drivers, cars and limits are only added to. PARAM1 ties a counterparty to a code of kPayTypes:
// 101 to 4 and 102 to 104. The name of 101 holds characters that HTML must escape, and two drivers
// share a surname under different counterparties, so grouping by that name alone would merge them.
inline const std::string kStatementRows[] = {
    "DELETE FROM CONTRAGENTTYPE", "DELETE FROM CONTRAGENT", "DELETE FROM VDCONTRACTOR",
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (101, 'ООО \"Альфа\" & <Ко>')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (102, 'Бета')"_utf8,
    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (101, 1, 4)",
    "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (102, 1, 104)",
    "INSERT INTO VDCONTRACTOR (ID, NAME) VALUES (101, 'ООО \"Альфа\" & <Ко>')"_utf8,
    "INSERT INTO VDCONTRACTOR (ID, NAME) VALUES (102, 'Бета')"_utf8,
    "INSERT INTO VDDRIVER (ID, NAME, CID) VALUES (11, 'Иванов', 101)"_utf8,
    "INSERT INTO VDDRIVER (ID, NAME, CID) VALUES (12, 'Петров', 101)"_utf8,
    "INSERT INTO VDDRIVER (ID, NAME, CID) VALUES (13, 'Петров', 102)"_utf8,
    "INSERT INTO VDCAR (ID, MARKA, NAME, CID) VALUES (21, 'ГАЗель', 'А123ВС', 101)"_utf8,
    "INSERT INTO VDCAR (ID, MARKA, NAME, CID) VALUES (22, 'КамАЗ', 'В456ОР', 101)"_utf8,
    "INSERT INTO VDCAR (ID, MARKA, NAME, CID) VALUES (23, 'Лада', 'С789ТУ', 102)"_utf8,
    // Limits: the smaller day limit wins; "no limit" and negative limits
    // show 0; a car's own limit is not the counterparty's.
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (1, 101, 101, NULL, NULL, 0, 100)",
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (2, 101, 101, NULL, NULL, 0, 80)",
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (3, 101, 101, NULL, NULL, 3, 999999999)",
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (4, 102, 102, NULL, NULL, 1, -5)",
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (5, 101, 101, 21, NULL, 2, 500)",
    "INSERT INTO VDLIMITS (ID, CONTR_ID, CID, CARID, DRIVERID, LIMITTYPE, LITERS) VALUES (6, 102, 102, NULL, NULL, 2, 1500)",
};

// One known sale.
struct TSale {
  int Index;
  // Offset passed to At, not an hour of the day: 4.0 means 14:00.
  double Hours;
  // A code from kPayTypes, not a position: 104 is the entry at position 5.
  int VidOpl;
  std::string Gsm;
  double Liter, Price, Summa;
  const char* IdCnt;  // nullptr: NULL
  int Driver, Car;    // 0: NULL
  std::string List;
  int Ka;
  std::string Buyer;  // empty: NULL
  // Goes into the statement without quotes, so "NULL" becomes a real NULL and "0" a stored zero,
  // which are two separate cases.
  const char* Massa;  // SQL text
};
inline const TSale kSales[] = {
    {9001, 0.5, 4, "АИ-92"_utf8, 10, 50, 500, "101", 11, 21, "PL-1", 0, "", "NULL"},
    {9002, 1.0, 4, "ДТ"_utf8, 20, 60, 1200, "101", 11, 22, "PL-2", 0, "", "16.8"},
    {9003, 1.5, 4, "аи-92"_utf8, 5, 50, 250, "101", 12, 22, "PL-3", 0, "", "NULL"},
    {9004, 2.0, 104, "АИ-92"_utf8, 8, 50, 400, "102", 13, 23, "PL-4", 0, "", "6"},
    {9005, 2.5, 4, "АИ-95"_utf8, 0, 0, 100, "102", 13, 23, "PL-5", 0, "", "0"},
    {9006, 3.0, 8, "АИ-92"_utf8, 15, 48, 720, nullptr, 0, 0, "", 0, "ИП Сидоров"_utf8, "NULL"},
    {9007, 3.5, 8, "ДТ"_utf8, 10, 58, 580, nullptr, 0, 0, "", 0, "ИП Сидоров"_utf8, "NULL"},
    {9008, 4.0, 8, "ДТ"_utf8, 5, 58, 290, nullptr, 0, 0, "", 0, "ООО <Гамма>"_utf8, "NULL"},
    {9009, 4.5, 4, "ДТ"_utf8, 3, 60, 180, "101", 11, 21, "PL-9", 1, "", "NULL"},
    {9010, 5.0, 4, "АИ-92"_utf8, 2.5, 50, 125, "103", 0, 0, "", 0, "", "NULL"},
    {9011, 5.5, 4, "АИ-92"_utf8, 0.5, 0.25, 0.13, "102", 13, 23, "PL-11", 0, "", "NULL"},
};

// A number as SQL text.
inline std::string FloatToStrDot(double v) {
  char buf[64];
  // Four fixed decimals guarantee a point in the text, so trimming zeros stops there and cannot
  // eat those of a whole number: 500 goes from "500.0000" to "500." to "500", and 0 ends as "0".
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The result is UTF-8 and must be converted before it is run. Texts are quoted as they stand, so a
// row's text must hold no apostrophe.
inline std::string SaleInsert(const TSale& s) {
  // NULL is chosen by a null pointer here, by an empty string for the buyer and by zero for driver
  // and car. The List field has no such helper: an empty one is stored as '' and not as NULL.
  auto text = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
  auto buyer = [](const std::string& v) { return v.empty() ? std::string("NULL") : "'" + v + "'"; };
  auto id = [](int v) { return v ? std::to_string(v) : std::string("NULL"); };
  return Format("INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, GSMPRICE, SUMMA, PLOTN, MASSA, "
                "IDCNT, IDDRV, IDCAR, PLISTNUM, KA, POKUPATEL) VALUES (%d, 900, '%s', %d, '%s', %s, %s, %s, 0.75, %s, "
                "%s, %s, %s, '%s', %d, %s)",
                {s.Index, DateTimeToDBStr(true, At(s.Hours)), s.VidOpl, s.Gsm, FloatToStrDot(s.Liter),
                 FloatToStrDot(s.Price), FloatToStrDot(s.Summa), std::string(s.Massa), text(s.IdCnt), id(s.Driver),
                 id(s.Car), s.List, s.Ka, buyer(s.Buyer)});
}

inline std::vector<std::string> RefundAndWaybillRows() {
  std::string bytes;
  static const char digits[] = "0123456789ABCDEF";
  // Builds 200 hex digits for 100 bytes, high half first. Byte b is b * 37 modulo 256, so byte 1
  // is "25" and byte 7 wraps from 259 to "03"; as 37 is odd, no value repeats within the 100.
  for (int b = 0; b < 100; ++b) {
    bytes += digits[b * 37 % 256 / 16];
    bytes += digits[b * 37 % 16];
  }
  // The refunds fall at 10:15, 10:45 and 11:15, between the first sales. Their inserts name no
  // columns, so the values must follow the column order of BACKCARD. Both waybill lines belong to
  // waybill 1, one with the index of sale 9001 and one with its negative.
  return {
      Format("INSERT INTO BACKCARD VALUES ('%s', '1', '1234567890123456', 'АИ-92', 10, 500, x'%s', 0, 'возврат <1>')"_utf8,
             {DateTimeToDBStr(true, At(0.25)), bytes}),
      Format("INSERT INTO BACKCARD VALUES ('%s', '2', '9999', 'ДТ', 5, 300, x'00FF', 1, 'проведен')"_utf8,
             {DateTimeToDBStr(true, At(0.75))}),
      Format("INSERT INTO BACKCARD VALUES ('%s', '1', '5555', 'ДТ', 2, 120, '', NULL, NULL)"_utf8,
             {DateTimeToDBStr(true, At(1.25))}),
      "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, GO_ID, GP_ID, TNPOST_ID, CARDTRAN, CARMARKA, PRMARKA1, KVITNUMBER,"
      " PUNKTRAZGRUZ) VALUES (1, 'АА', '77', 101, 102, 101, 'R2', 'МАЗ', 'ЦА-10', 'K1', 'Склад <2>')"_utf8,
      "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, VOLUME, UDVES, PLOTNOMER, TEMPER, AVERAGETEMP) VALUES (1, 1, 9001,"
      " 10, 0.75, 0.7512, 15, 14.5)",
      "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, VOLUME, UDVES, PLOTNOMER, TEMPER, AVERAGETEMP) VALUES (2, 1, -9001,"
      " 4, 0.76, 0.7601, 16, 15.5)",
  };
}

// Adds the known rows to a station database.
inline void AddStatementRows(const std::string& path) {
  auto db = test::OpenEmbedded(path);
  // The literals are UTF-8 while the statements are run in Windows-1251, hence the conversion in
  // all three loops. A second run on the same file would insert the drivers, cars, limits and
  // sales again.
  for (const std::string& s : kStatementRows) db->ExecuteImmediate(Utf8ToCp1251(s));
  for (const TSale& s : kSales) db->ExecuteImmediate(Utf8ToCp1251(SaleInsert(s)));
  for (const std::string& s : RefundAndWaybillRows()) db->ExecuteImmediate(Utf8ToCp1251(s));
  db->Close();
}

// A station database with the known rows, built once per run. Programs
// started by a test get a copy of it: a file this process has opened stays
// held by its embedded engine.
inline const std::string& SalesDb() {
  static std::string p;
  if (p.empty()) {
    const std::string path = test::ScratchDbPath("sales_station");
    std::filesystem::copy_file(ShiftDb(), path, std::filesystem::copy_options::overwrite_existing);
    AddStatementRows(path);
    // Set only after the rows are in: if a step above throws, p stays empty and the next call
    // starts over, copying across the half-made file.
    p = path;
  }
  return p;
}

// The pay-type list of kPayTypes, published as the host gives it.
inline void InstallPayTypes() {
  std::vector<Variant> names, objects;
  for (const TPayTypeRow& p : kPayTypes) {
    names.push_back(Variant(Utf8ToCp1251(p.Name)));
    // Code, kind and flag of one entry; names and objects are filled in the same loop so that
    // equal indexes mean the same pay type.
    objects.push_back(VarArrayOf({Variant(p.Code), Variant(static_cast<std::uint8_t>(0)), Variant(true)}));
  }
  HostValues()[{23, 0}] = VarArrayOf(names);
  HostValues()[{57, 0}] = VarArrayOf(objects);
  HostGetValue = &Host;
  UpdateVidOpl();
  TFrameHooks& h = FrameHooks();
  // The hook is called after this function has returned, so it captures nothing and reads the
  // static kPayTypes. It gives codes in position order.
  h.PayTypeCodes = [] {
    std::vector<std::int32_t> codes;
    for (const TPayTypeRow& p : kPayTypes) codes.push_back(p.Code);
    return codes;
  };
}

}  // namespace salestest
