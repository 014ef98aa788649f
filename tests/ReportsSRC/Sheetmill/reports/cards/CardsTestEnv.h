// Shared set-up of the cards family tests: the shift fixture's install root
// with known card sales in shift 12, a pay-type list of four entries taken
// from the host, and a runner that asks a report through the dispatcher.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../shift/ShiftTestEnv.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "platform/db/IBDatabase.h"

namespace cardtest {

using namespace koru;
using namespace shifttest;
using reporttest::RunSheetmill;
using reporttest::TRunAnswer;

// Pay types by position: 0 cash, 1 bank cards, 2 fuel cards, 3 statement.
inline const std::vector<std::pair<int, std::string>>& PayTypes() {
  static const std::vector<std::pair<int, std::string>> p = {
      {0, "Наличные"_cp}, {1, "Банковские карты"_cp}, {7, "Топливные карты"_cp}, {104, "Ведомость"_cp}};
  return p;
}

// One sale of shift 12: minutes after the shift's begin, pay type, buyer,
// fuel, litres, price paid, base price, counterparty mark, person type.
struct TSale {
  int Index;
  double Minutes;
  int VidOpl;
  const char* Buyer;
  std::string Gsm;
  const char* Liter;
  const char* Price;
  const char* Base;
  int Ka = 0;
  int Id2Cnt = 0;
  const char* Inn = "NULL";
};

inline const std::vector<TSale>& Sales() {
  static const std::vector<TSale> s = {
      // Discounts 4.96 and 5.04 % round to one key, 5.0.
      {1001, 10, 1, "4276000011112222", "АИ-92"_utf8, "10", "47.52", "50.00"},
      {1002, 20, 1, "4276000033334444", "АИ-92"_utf8, "20", "47.48", "50.00"},
      // No discount: a run of its own, subtotal 0.0.
      {1003, 30, 1, "4276000055556666", "АИ-92"_utf8, "5", "50.00", "50.00"},
      // A zero base price is no discount; a price above the base price
      // (negative discount) gets no run subtotal.
      {1004, 40, 1, "4276000077778888", "ДТ"_utf8, "12.5", "55.00", "0"},
      {1005, 50, 1, "4276000099990000", "ДТ"_utf8, "8", "60.00", "55.00"},
      // A counterparty-side row is left out.
      {1006, 60, 1, "4276000011110000", "ДТ"_utf8, "100", "55.00", "55.00", 1},
      // Fuel cards with buyer details.
      {1007, 70, 7, "7000111", "АИ-95"_utf8, "30", "52.00", "52.00", 0, 1, "'770100000001'"},
      {1008, 80, 7, "7000222", "АИ-95"_utf8, "40", "52.00", "52.00", 0, 2, "'770200000002'"},
      {1009, 90, 7, "7000333", "АИ-95"_utf8, "15", "52.00", "52.00", 0, 0},
      // A cash sale with a discount card.
      {1010, 100, 0, "", "АИ-92"_utf8, "10", "48.50", "50.00"},
  };
  return s;
}

// The clock of these tests: real seconds from a moment far from every time
// of the fixture, so that masking the print time never meets a data time.
inline TDateTime CardsTestClock() {
  static const auto start = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return EncodeDateTime(2026, 6, 1, 3, 17, 0, 0) + secs / 86400.0;
}

class TCardsEnv {
 public:
  TCardsEnv() {
    SetNowFunction(&CardsTestClock);
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate("DELETE FROM LOGTRANDSC");
    db->ExecuteImmediate("DELETE FROM LOGTRAN WHERE SMNUM = 12 OR DATA BETWEEN '" +
                         DateTimeToDBStr(false, fixture::ShiftBegin(12)) + "' AND '" +
                         DateTimeToDBStr(false, fixture::ShiftBegin(13)) + "'");
    for (const TSale& s : Sales()) {
      const double at = fixture::ShiftBegin(12) + s.Minutes / 1440.0;
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, LITER, GSMPRICE, BASEPRICE, SUMMA,"
          " PLOTN, KA, ID2CNT, INN, IDCNT) VALUES (%d, 12, '%s', '%s', %d, '%s', %s, %s, %s, %s * %s, 0.75, %d, %d, %s,"
          " '%d')",
          {s.Index, DateTimeToDBStr(false, at), std::string(s.Buyer), s.VidOpl, std::string(s.Gsm), std::string(s.Liter),
           std::string(s.Price), std::string(s.Base), std::string(s.Liter), std::string(s.Price), s.Ka, s.Id2Cnt,
           std::string(s.Inn), 500 + s.Index % 10})));
    }
    db->ExecuteImmediate(
        "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME, DSCTYPE, DSCPARAM, DSCVAL) VALUES (1010, 'card', 3, '7770001', 3)");
    db->Close();

    std::vector<Variant> names, objects;
    for (const auto& [code, name] : PayTypes()) {
      names.push_back(Variant(name));
      objects.push_back(VarArrayOf({Variant(code), Variant(0), Variant(true)}));
    }
    HostValues()[{23, -1}] = VarArrayOf(names);
    HostValues()[{57, -1}] = VarArrayOf(objects);
    HostValues()[{8, 0}] = Variant(false);  // counterparty-side rows are left out
    SetGetValue(&Host);
    UpdateVidOpl();
    FrameHooks().PayTypeCodes = [] {
      std::vector<std::int32_t> codes;
      for (const auto& p : PayTypes()) codes.push_back(p.first);
      return codes;
    };
  }
  ~TCardsEnv() {
    SetNowFunction(nullptr);
    SetGetValue(nullptr);
    UpdateVidOpl();
  }

  struct TAnswer {
    bool Made = false;
    std::string Text, Html;
  };
  TAnswer Ask(int reportNo, const std::vector<Variant>& params) {
    auto creator = env_.Creator();
    creator->SaveCurrentData = SaveCurrentData;
    TAnswer a;
    a.Made = creator->MakeReport(static_cast<char>(reportNo), VarArrayOf(params), a.Text);
    a.Html = creator->Html();
    return a;
  }
  std::string operator/(const std::string& name) const { return env_ / name; }

  // The host's rows of the open shift, when a test gives them.
  TSaveCurrentDataFn SaveCurrentData;

 private:
  TShiftEnv env_;
};

inline Variant Flags(std::vector<int> f) {
  std::vector<Variant> v;
  for (int x : f) v.push_back(Variant(x));
  return VarArrayOf(v);
}

// The moment of printing (between before and after, as date and time, time
// or date) written as "DD.MM.YYYY HH:NN:SS", so that outputs compare with
// kept files.
inline std::string MaskPrintMoment(std::string text, double before, double after) {
  for (double t = before - 1.0 / 86400; t <= after + 1.0 / 86400; t += 0.5 / 86400) {
    for (const auto& [picture, mask] : {std::pair<const char*, const char*>{"dd.mm.yyyy hh:nn:ss", "DD.MM.YYYY HH:NN:SS"},
                                        {"hh:nn:ss", "HH:NN:SS"}, {"dd.mm.yyyy", "DD.MM.YYYY"}}) {
      const std::string v = FormatDateTime(picture, t);
      for (std::size_t p = text.find(v); p != std::string::npos; p = text.find(v, p)) text.replace(p, v.size(), mask);
    }
  }
  return text;
}

// A number with a decimal point and six decimals, as SQL and JSON take it
// (dates as days).
inline std::string DotNumber(double v) {
  TFormatSettings f = DefaultFormatSettings();
  f.DecimalSeparator = '.';
  return Format("%.6f", {v}, f);
}

// The host values file of sheetmill-run for a pay-type list (code, name),
// with the open shift of the shift fixture.
inline std::string HostValuesFile(const std::vector<std::pair<int, std::string>>& payTypes) {
  std::string names, objects;
  for (const auto& [code, name] : payTypes) {
    names += std::string(names.empty() ? "" : "|") + "s:" + name;
    objects += std::string(objects.empty() ? "" : "|") + "[i:" + std::to_string(code) + "|i:0|b:1]";
  }
  return "[Values]\r\n0=i:" + std::to_string(kOpenShift) + "\r\n1=t:" +
         FormatDateTime("yyyy-mm-dd hh:nn:ss", fixture::ShiftBegin(kOpenShift)) +
         "\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n13=s:" + Utf8ToCp1251("АЗС №5"_utf8) + "\r\n23=a:" + names +
         "\r\n46=i:1\r\n56=i:1\r\n57=a:" + objects + "\r\n116=b:1\r\n";
}

// One case of a report asked through sheetmill-run: its number, the JSON
// parameters, and a UTF-8 text each of its answers must hold.
struct TRunCase {
  std::string Number, Json, Text, Html;
};
// Asks every case on the root with the pay-type list of these tests; each
// must exit 0 with both answers holding their texts.
inline void ExpectRunCases(const std::string& root, const std::vector<TRunCase>& cases) {
  test::WriteFile(root + "/HostValues.set", HostValuesFile(PayTypes()));
  for (const TRunCase& c : cases) {
    const TRunAnswer a = RunSheetmill(root, c.Number, c.Json);
    ASSERT_EQ(a.Status, 0) << c.Number << " " << c.Json << ": " << a.Err;
    EXPECT_NE(a.Text.find(Utf8ToCp1251(c.Text)), std::string::npos) << c.Number << " " << c.Json << "\n" << Cp1251ToUtf8(a.Text);
    EXPECT_NE(a.Html.find(Utf8ToCp1251(c.Html)), std::string::npos) << c.Number << " " << c.Json << "\n" << Cp1251ToUtf8(a.Html);
  }
}

inline bool Has(const std::string& s, const std::string& utf8) {
  return s.find(Utf8ToCp1251(utf8)) != std::string::npos;
}
inline int Count(const std::string& s, const std::string& utf8) {
  const std::string n = Utf8ToCp1251(utf8);
  int c = 0;
  for (std::size_t p = s.find(n); p != std::string::npos; p = s.find(n, p + n.size())) ++c;
  return c;
}

}  // namespace cardtest
