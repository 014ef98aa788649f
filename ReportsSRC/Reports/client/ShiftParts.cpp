// Default templates of the shift-report parts and the part settings upgrade.
#include "ReportsSRC/Reports/client/ShiftParts.h"

#include <cstdlib>

#include "Library/ConfUtils.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Keeps the default template names of the shift report's parts in a table and completes settings
// that lack them. The upgrade writes the missing keys of the parts first and only then moves newly
// added parts to their places, shifting the parts behind them. A stored position counts by its
// absolute value, its sign is preserved when it shifts, and 0 means no position.
constexpr const char* kReportsName = "Reports";
constexpr const char* kSmenaRep = "SmenaRep";

struct TPartTemplates {
  std::string Form, Html;
  bool Unchanged = false;  // part 20 has no defaults
};

// Letter case as the installations have it: ".FRM" for parts 0-7 and 10.
const TPartTemplates& PartTemplates(int part) {
  // The row number is the part number, so a row must not be moved or dropped from the middle.
  static const TPartTemplates table[kShiftPartCount] = {
      {"SmenaBeg.FRM", "Шапка сменного отчета.html"_cp},
      {"SmenaEnd.FRM", "Подвал сменного отчета.html"_cp},
      {"Smena1.FRM", "Информация о ТРК.html"_cp},
      {"Smena2.FRM", "Информация о резервуарах.html"_cp},
      {"Smena3.FRM", "Финансовый отчет.html"_cp},
      {"Smena4.FRM", "Расшифровка поступления топлива.html"_cp},
      {"Smena5.FRM", ""},
      {"Smena6.FRM", ""},
      {"", ""},
      {"", ""},
      {"Smena2_1.FRM", "Финансовый отчет нестандартный.html"_cp},
      {"", ""},
      {"SmenaSink.frm", "Расшифровка откачки топлива.html"_cp},
      {"SmenaKassaFinRep.frm", "Финансовый отчет по кассам.html"_cp},
      {"BackCard.frm", "Непроизведенные возвраты на терминал.html"_cp},
      {"vdPeriod.frm", "Отчет по ведомостям за период.html"_cp},
      {"Bonus.frm", "Отчет по бонусам и скидкам.html"_cp},
      {"", "Информация по перезагрузкам.html"_cp},
      {"CardRep.frm", "Отчет по картам.html"_cp},
      {"", "Отливы без сдачи.html"_cp},
      {"", "", true},
      {"", "Отчёт по подвидам оплаты.html"_cp},
      {"", ""},
  };
  return table[part];
}

std::string Key(const char* prefix, int part, int entry) {
  return prefix + std::to_string(part) + "_" + std::to_string(entry);
}

}  // namespace

void GetDefSmenaRepPath(int part, std::string& fileName) {
  // The range is tested first because PartTemplates indexes its table unchecked.
  if (part < 0 || part >= kShiftPartCount || PartTemplates(part).Unchanged) return;
  fileName = PartTemplates(part).Form;
}

void GetDefSmenaWebRepPath(int part, std::string& fileName) {
  if (part < 0 || part >= kShiftPartCount || PartTemplates(part).Unchanged) return;
  fileName = PartTemplates(part).Html;
}

void UpgradeShiftReportParts() {
  bool new17 = false, new1 = false;
  for (int n = 0; n < kShiftPartCount; ++n) {
    if (n >= 6 && n <= 9) continue;
    if (!ConfValueExists(kReportsName, kSmenaRep, Key("Rep", n, 0))) {
      // Positions count from 1, since 0 stands for none: part 0 gets 1.
      ConfWriteInteger(kReportsName, kSmenaRep, Key("Rep", n, 0), n + 1);
      // Only a missing position key makes a part new, so a second run finds the key and moves
      // nothing.
      new17 = new17 || n == 17;
      new1 = new1 || n == 1;
    }
    if (!ConfValueExists(kReportsName, kSmenaRep, Key("WebRepPath", n, 0))) {
      std::string name;
      GetDefSmenaWebRepPath(n, name);
      ConfWriteString(kReportsName, kSmenaRep, Key("WebRepPath", n, 0), name);
    }
    if (!ConfValueExists(kReportsName, kSmenaRep, Key("RepPath", n, 0))) {
      std::string name;
      GetDefSmenaRepPath(n, name);
      ConfWriteString(kReportsName, kSmenaRep, Key("RepPath", n, 0), name);
    }
  }
  // Runs after the loop, when the reference parts have their keys. With empty settings part 4
  // holds 5, so part 17 gets 6 and part 16 moves from 17 to 18; part 1 then gets 19.
  if (new17) InsertShiftReportPart(4, 17);
  if (new1) InsertShiftReportPart(16, 1);
}

void InsertShiftReportPart(int refPart, int newPart) {
  const int p = std::abs(ConfReadInteger(kReportsName, kSmenaRep, Key("Rep", refPart, 0), 0));
  if (p == 0) return;
  for (int n = 0; n < kShiftPartCount; ++n) {
    if (n == refPart) continue;
    // Entries run from _0 while they exist: a gap ends the part's list.
    for (int m = 0; ConfValueExists(kReportsName, kSmenaRep, Key("Rep", n, m)); ++m) {
      const int v = ConfReadInteger(kReportsName, kSmenaRep, Key("Rep", n, m), 0);
      // With p = 5, 7 becomes 8 and -7 becomes -8, while 0 and positions up to 5 stay.
      if (v != 0 && std::abs(v) > p) ConfWriteInteger(kReportsName, kSmenaRep, Key("Rep", n, m), v > 0 ? v + 1 : v - 1);
    }
  }
  // Written last, into the place the shift has just freed; it replaces whatever the loop made of
  // NewPart's earlier value.
  ConfWriteInteger(kReportsName, kSmenaRep, Key("Rep", newPart, 0), p + 1);
}

}  // namespace koru
