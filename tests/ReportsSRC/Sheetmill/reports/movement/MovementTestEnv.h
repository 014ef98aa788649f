// Shared set-up of the movement report tests: the shift tests' private root
// and station database, a pay-type list of the host, requests through the
// dispatcher and the kept outputs beside the tests.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../shift/ShiftTestEnv.h"
#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "platform/db/IBDataSet.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"

namespace movementtest {

using namespace koru;
using namespace shifttest;

struct TAnswer {
  bool Made = false;
  std::string Text, Html;
};

inline std::string FixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/movement/fixtures"; }

// Compares with the kept file of this family (reporttest::ExpectKeptFile).
inline void ExpectGolden(const std::string& cp1251, const std::string& name) {
  reporttest::ExpectKeptFile(cp1251, FixtureDir() + "/" + name);
}

inline bool Has(const std::string& cp1251, const std::string& utf8) {
  return cp1251.find(Utf8ToCp1251(utf8)) != std::string::npos;
}

// A station root with the host's pay types: 0 cash, 1 bank cards
// (non-cash), 2 coupons (non-cash), 104 statement (cash).
class TMovementEnv {
 public:
  explicit TMovementEnv(bool optionalColumns = true) : env_(optionalColumns) {
    HostValues()[{46, 0}] = Variant(1);
    HostValues()[{56, 0}] = Variant(1);  // not the alternative data mode
    HostValues()[{23, 0}] = VarArrayOf({Variant("Наличные"_cp), Variant("Банковские карты"_cp), Variant("Талоны"_cp),
                                        Variant("Ведомость"_cp)});
    auto pay = [](int code, int attr) { return VarArrayOf({Variant(code), Variant(attr), Variant(true)}); };
    HostValues()[{57, 0}] = VarArrayOf({pay(0, 0), pay(1, 2), pay(2, 1), pay(104, 0)});
    HostValues()[{18, -1}] = Variant("000123");
    SetGetValue(&Host);
    UpdateVidOpl();
  }
  std::string operator/(const std::string& name) const { return env_ / name; }

  TAnswer Ask(int reportNo, const Variant& params) {
    auto creator = env_.Creator();
    TAnswer a;
    a.Made = creator->MakeReport(static_cast<char>(reportNo), params, a.Text);
    a.Html = creator->Html();
    return a;
  }
  TAnswer Ask(int reportNo, const std::vector<Variant>& params) { return Ask(reportNo, VarArrayOf(params)); }

  // A "DELETE FROM T" is followed by a scan of T, so that the deleted rows
  // are collected before the rows after it are stored: the refund reports
  // list rows in the order the table holds them, and rows put into space
  // that the engine's background collector frees meanwhile would come in
  // another order from run to run.
  void Exec(const std::vector<std::string>& utf8Statements) {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    for (const std::string& s : utf8Statements) {
      db->ExecuteImmediate(Utf8ToCp1251(s));
      const std::string del = "DELETE FROM ";
      if (s.compare(0, del.size(), del) == 0) {
        TIBDataSet q;
        test::BindQuery(q, *db);
        q.SetSQL("SELECT COUNT(*) AS N FROM " + s.substr(del.size()));
        q.Open();
        q.Close();
      }
    }
    db->Close();
  }

 private:
  TShiftEnv env_;
};

// The date and time of printing masked, so that outputs compare with kept files.
inline std::string MaskNow(std::string text, double before, double after) {
  for (double t : {before, after}) {
    const std::string v = FormatDateTime("dd.mm.yyyy", t);
    for (std::size_t p = text.find(v); p != std::string::npos; p = text.find(v, p)) text.replace(p, v.size(), "DD.MM.YYYY");
  }
  return MaskPrintTime(text, before, after);
}

// A moment of a fixture shift as an SQL literal.
inline std::string At(double t) { return "'" + DateTimeToDBStr(false, t) + "'"; }

}  // namespace movementtest
