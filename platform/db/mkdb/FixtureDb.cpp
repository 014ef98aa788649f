// Builds the seeded fixture databases (see FixtureDb.h).
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/db/mkdb/KeptFixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

#ifndef KORU_FIXTURE_DB_SOURCE_DIR
#define KORU_FIXTURE_DB_SOURCE_DIR ""
#endif

namespace koru::fixture {

namespace {

constexpr double kFixtureFirstShift = 45413.0 + 8.0 / 24.0;  // 2024-05-01 08:00

double ShiftBeginFrom(double first, int smNum) { return first + (smNum - 1) * 0.5; }

// The last 08:00 or 20:00 at or before the moment.
double OpenShiftBegin(double until) {
  const double h8 = 8.0 / 24.0;
  return std::floor((until - h8) * 2 + 1e-9) / 2 + h8;
}

TLogTranRow MakeLogTranRowFrom(double first, std::uint32_t seed, int index, int shifts, int rows);

// A small deterministic generator (splitmix64): the same seed gives the same
// sequence on every compiler and library.
class TRand {
 public:
  explicit TRand(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }

 private:
  std::uint64_t s_;
};

// Joins two texts (in place of "literal" + text, which g++ 12 warns about).
std::string Cat(const std::string& a, const std::string& b) {
  std::string r(a);
  r += b;
  return r;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError("Cannot read the fixture script " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TFuel {
  int Code;
  std::int64_t Price;  // currency
  double Density;
};

const std::vector<TFuel>& Fuels() {
  static const std::vector<TFuel> fuels = {
      {92, 485000, 0.745}, {95, 532500, 0.755}, {50, 615000, 0.835}, {98, 689900, 0.765}};
  return fuels;
}

std::string FuelName(int i) {
  static const std::string names[] = {"АИ-92"_cp, "АИ-95"_cp, "ДТ"_cp, "АИ-98"_cp};
  return names[i];
}

const std::vector<std::string>& Operators() {
  static const std::vector<std::string> v = {"Петрова Анна Сергеевна"_cp, "Сидоров Пётр"_cp,
                                             "Ёлкина Юлия"_cp, "Smith John"};
  return v;
}

const std::vector<std::string>& Buyers() {
  static const std::vector<std::string> v = {"ООО \"Ромашка\""_cp, "ИП Кузнецов"_cp,
                                             "АО «Транс-Ойл»"_cp, "Частное лицо"_cp};
  return v;
}

// The operator who had shift sm: the shift log's, and for the open shift
// (sm past the closed ones) the last closed shift's, whom the host stand-in
// names as the open shift's.
std::string ShiftOperator(int sm, int shifts) { return Operators()[static_cast<std::size_t>(std::min(sm, shifts) % 3)]; }

// The station whose data is the workplace's own (its data folder), as the
// host stand-in's values name it: the waybills' loading point and the
// office's name of that station.
const char kOwnStationFolder[] = "C:\\KORU\\DB\\";
std::string OwnStationName() { return "АЗС №5 \"Северная\""_cp; }

// The dated data's buffer tank (tank 5, stored as 4), which takes the
// diesel moved out of its tank and gives nothing out.
constexpr int kBufferSilo = 4, kBufferFuel = 2;
std::string BufferTankName() { return "Буферный резервуар"_cp; }

// The pay types of the dated data's sales beyond the generated ones, as the
// workplace's pay-type list names them: cash (0), the statement of
// counterparty 1 (104), numbered coupons (9), fuel cards (2) and sales at
// contract prices to a buyer named in the sale (8).
constexpr int kCashPay = 0, kStatementPay = 104, kCouponPay = 9, kFuelCardPay = 2, kContractPay = 8;
// The measuring can's pours, which the sales log books on the can's pay
// type (5) with no check.
constexpr int kCanPay = 5;
// The pay code of a tank's outflow that is no sale (pump-outs, moves to
// another tank, fuel into production) among its shift's outflow lines: a
// code of no pay type, which no pay kind counts.
constexpr int kMovedPay = -1;

std::string CouponId(int sale) { return std::to_string(500000 + sale); }
std::string FuelCard(int sale) { return std::to_string(7005000000123000LL + sale % 6); }
std::string DiscountCard(int sale) { return std::to_string(2770000100LL + sale % 5); }
// The number of the network's own card c (1..6): the issuer (1 + c % 2, as
// TY_CARD gives it), the emission "001" and eight digits of the card.
std::string OwnCardNumber(int c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", c);
  return Cat(Cat("700", std::to_string(1 + c % 2)), Cat("001", digits));
}
// The masked number of the bank card a dated sale of pay type 1 was paid
// with: eight trucker cards of the card programme.
std::string BankCard(int sale) { return Cat("4276 55** **** ", std::to_string(3000 + sale % 8)); }
// The buyer status of a dated bank-card sale: 1 a private person, 2 a
// company. The bank-card sales all have even numbers (the odd ones are of
// other pay kinds), so the status turns with every second even number.
int BankCardBuyerStatus(int sale) { return 1 + (sale / 2) % 2; }

// A dated cash sale whose buyer took no change (one in twenty).
bool NoChangeSale(int i, const TLogTranRow& r) { return r.VidOpl == kCashPay && i % 20 == 1; }
// The litres the money of a sale pays for at its price.
double PaidLitres(const TLogTranRow& r) {
  return r.GsmPrice > 0 ? std::round(static_cast<double>(r.Summa) / static_cast<double>(r.GsmPrice) * 100.0) / 100.0 : r.Liter;
}

// The check type each pay type of the dated data is sold on: only cash is a
// cash check (0); bank cards go through the terminal (2), the statement,
// coupons and fuel cards are non-cash checks of their own; the can's pours
// have none (6), so that they count in their own column and in neither the
// cash nor the non-cash sales.
const std::vector<std::pair<int, int>>& DatedCheckTypes() {
  static const std::vector<std::pair<int, int>> v = {{kCashPay, 0}, {1, 2}, {kStatementPay, 1}, {kCouponPay, 3}, {kFuelCardPay, 4}, {kContractPay, 7}, {kCanPay, 6}};
  return v;
}
int DatedCheckType(int vidOpl) {
  for (const auto& [code, type] : DatedCheckTypes())
    if (code == vidOpl) return type;
  return 1;
}
// The same as an SQL expression of the column VIDOPL.
std::string DatedCheckTypeSql() {
  std::string s = "CASE VIDOPL";
  for (const auto& [code, type] : DatedCheckTypes()) s += " WHEN " + std::to_string(code) + " THEN " + std::to_string(type);
  return s + " ELSE 1 END";
}

// The dated data's sales on the statement: one in ten, of its buyer's two
// cars and drivers by turns.
constexpr int kDatedStatementSlot = 3;
bool DatedStatementSale(int i) { return i % 10 == kDatedStatementSlot; }
// The car (and driver, of the same number) of statement sale i: 1 or 2.
int StatementCar(int i) { return 1 + (i / 10) % 2; }

// Every tenth sale from the second on is paid in cash, from the fourth on
// on the statement, from the sixth on with a coupon, from the eighth on
// with a fuel card, from the tenth on at contract prices; the rest keep their generated pay type where the
// workplace's list has it.
void DatedPayKind(int i, TLogTranRow& r) {
  auto set = [&r](int vidOpl, std::string buyer, std::string idCnt) {
    r.VidOpl = vidOpl;
    r.SubVidOpl.clear();
    r.Pokupatel = std::move(buyer);
    r.IdCnt = std::move(idCnt);
  };
  switch (i % 10) {
    case 1: set(kCashPay, std::string(), std::string()); break;
    case kDatedStatementSlot: set(kStatementPay, Buyers()[0], "1"); break;
    case 5: set(kCouponPay, Cat("Талон №"_cp, CouponId(i)), std::string()); break;
    case 7: set(kFuelCardPay, FuelCard(i), std::string()); break;
    case 9: set(kContractPay, Buyers()[static_cast<std::size_t>(1 + (i / 10) % 2)], std::string()); break;
    default:
      // The generated codes the workplace's list lacks become the pay types
      // of their kinds it has (a sub pay type stays): 3 cash, 101 bank
      // cards, 102 fuel cards.
      if (r.VidOpl == 3) r.VidOpl = kCashPay;
      if (r.VidOpl == 101) r.VidOpl = 1;
      if (r.VidOpl == 102) r.VidOpl = kFuelCardPay;
      break;
  }
}

std::int64_t RoundCurrency2(double v) {  // to kopecks, as currency
  return static_cast<std::int64_t>(std::llround(v * 100.0)) * 100;
}

// The money of litres (to the hundredth) at a price (currency), to the
// kopeck with halves away from zero, worked out on the decimal figures: the
// product of the two doubles falls just below a half kopeck as often as not
// (35,97 l at 61,50 is 2 212,155, which the double product rounds to
// 2 212,15), where a till charges 2 212,16.
std::int64_t MoneyOf(double litres, std::int64_t price) {
  const long long units = std::llround(litres * 100.0) * price;  // millionths
  return (units + (units < 0 ? -5000 : 5000)) / 10000 * 100;
}

void Exec(TIBDataSet& q, std::initializer_list<std::pair<const char*, TDbValue>> values) {
  for (const auto& [name, value] : values) q.ParamByName(name).SetValue(value);
  q.ExecSQL();
}

// Begin of the first shift of the database being filled: the fixed calendar
// of the fixtures, or the one that ends on the options' last day.
double FirstShiftBegin(const TFixtureOptions& o) {
  if (o.Until <= 0) return kFixtureFirstShift;
  // Two shifts a day, 08:00 and 20:00; the closed ones end at the last of
  // those times before the moment, when the open one began.
  const int shifts = std::max(1, o.Shifts);
  return OpenShiftBegin(o.Until) - 0.5 * shifts;
}

// The nozzle (1..8, as SMTRK numbers them: nozzle n sells fuel n % 4) that
// sells fuel k in sale i: one of the fuel's two.
int DatedNozzle(int k, int i) { return (k == 0 ? 4 : k) + (i % 2 ? 4 : 0); }

// The station database as the fixture builder fills it: the calendar and the
// sales plan worked out once from the options, then each table family in
// turn, in the order their rows go in (a table's stored order is the order
// of its rows here).
struct TStationFill {
  struct TRefund {
    int Sale, Kkm;
    double Litres;
    std::int64_t Money;
  };

  TStationFill(TIBDatabase& db, TIBTransaction& tr, const TFixtureOptions& o);
  void Run();

  void Bind(TIBDataSet& d) {
    d.SetDatabase(&db);
    d.SetTransaction(&tr);
  }
  double ShiftBegin(int smNum) const { return ShiftBeginFrom(first, smNum); }
  TLogTranRow SaleRow(int i) const;
  // A nozzle as the sales log names it: dispenser, nozzle and fuel.
  using TNozzle = std::tuple<int, int, std::string>;
  struct TNozzleLitres {
    std::vector<double> UpTo;  // [s]: litres given out through closed shift s ([0]: none)
    std::vector<double> In;    // [s]: litres given out in closed shift s
  };
  std::map<TNozzle, TNozzleLitres> NozzleLitres() const;
  int Pistolet(int i, const TLogTranRow& r) const;
  const TRefund* RefundOf(int sale) const;
  // The number sale i is stored under: the dated data numbers the measuring
  // can's pours among their shift's sales, so a sale's number is its place
  // in the sales and pours of the log.
  int Stored(int i) const {
    if (poursBefore.empty()) return i;
    return i + poursBefore[static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max(i, 0)), poursBefore.size() - 1))];
  }

  void Shifts();
  void References();
  void TanksAndNozzles();
  void PlacePours();
  void Sales();
  void CanPours();
  void DatedShiftSales();
  void Resets();
  void Receipts();
  void ScansAndLogins();
  void Limits();
  void BanknoteOperations();
  void RefundChecks();
  void Coupons();
  void Waybills();
  void Transfers();
  void ProductionRuns();
  void CardRefunds();
  void KeeperAndRegisters();
  void DatedTankBooks();
  void TankLineMeasures();

  TIBDatabase& db;
  TIBTransaction& tr;
  const TFixtureOptions& o;
  TRand rnd;
  const double first;
  // The demo's dated data puts its few receipts, resets and documents in
  // its last shifts, where the dialogs open; the fixtures keep them first.
  const bool dated;
  const int recent;
  const int shifts;
  const int rows;
  // The dated data's open shift (the one after the closed ones) has its
  // sales so far, up to the moment.
  const int openRows;
  const double openBegin;
  // The day of the moment, where the reports by period open.
  const double momentDay;
  int firstToday;  // the open shift's first sale of today (1-based)
  // The shop revenue of each shift, which the dated data's register
  // operations record again as goods sold through the register.
  std::vector<std::int64_t> shopRevenue;
  std::vector<TRefund> refunds;
  // The measuring can's pours of the closed shifts, each in its place among
  // its shift's sales: its number and time.
  struct TPour {
    int Sm, Trk, Pist, Silo;
    std::string Gsm;
    std::int64_t Price;
    double Litres;
    int Index;
    double At;
  };
  std::vector<TPour> pours;
  std::vector<int> poursBefore;  // [i]: the pours numbered before sale i
  const std::string drivers[3] = {"Иванов Иван Иванович"_cp, "Захарченко Яков"_cp, "Brown Bob"};
  const std::string cars[3] = {"КамАЗ"_cp, "ГАЗель"_cp, "Volvo"};
  const std::string plates[3] = {"А123ВС77"_cp, "Е555КХ50"_cp, "X001XX99"};
  TIBDataSet q;    // each step's statements in turn
  TIBDataSet chk;  // the checks: the sales' own, then the dated data's refunds
  TIBDataSet ps;   // the tank side of the fuel journal
};

TStationFill::TStationFill(TIBDatabase& db_, TIBTransaction& tr_, const TFixtureOptions& o_)
    : db(db_),
      tr(tr_),
      o(o_),
      rnd(o_.Seed),
      first(FirstShiftBegin(o_)),
      dated(o_.Until > 0),
      recent(dated ? std::max(0, std::max(1, o_.Shifts) - 6) : 0),
      shifts(std::max(1, o_.Shifts)),
      rows(std::max(0, o_.LogTranRows)),
      openRows(dated ? std::max(1, rows / shifts) : 0),
      openBegin(dated ? OpenShiftBegin(o_.Until) : 0),
      momentDay(dated ? std::floor(o_.Until) : 0),
      firstToday(openRows + 1),
      shopRevenue(static_cast<std::size_t>(shifts) + 1, 0) {
  Bind(q);
  Bind(chk);
  Bind(ps);

  // An open shift that began the day before (the night shift, past midnight) has its later
  // sales today, from local midnight up to the moment, however little of the
  // day has gone: from its last two sales on the statement on (both of the
  // buyer's cars and drivers), or from where the even spread over the shift
  // passes midnight when that comes first.
  if (dated && momentDay > openBegin) {
    for (int j = 1; j <= openRows; ++j)
      if (openBegin + (o.Until - openBegin) * j / (openRows + 1) >= momentDay) {
        firstToday = j;
        break;
      }
    for (int j = openRows, seen = 0; j >= 1 && seen < 2; --j)
      if (DatedStatementSale(rows + j) && ++seen == 2) firstToday = std::min(firstToday, j);
    if (firstToday > openRows) firstToday = openRows;
  }
  // Refund checks of fuel paid in cash or by bank card and not poured, in
  // the last six shifts and the open one: the shift's first three such
  // sales refunded a few minutes later on the registers 0 (the station's
  // own, which a host that names no register asks for), 1 and 2, each a
  // few litres of it. The sale's own check took the money for the litres
  // poured and the refunded ones; the sales log has what was poured.
  if (dated)
    for (int sm = std::max(1, shifts - 5); sm <= shifts + 1; ++sm) {
      const int from = sm > shifts ? rows + 1 : (sm - 1) * rows / shifts + 1;
      const int to = sm > shifts ? rows + openRows : sm * rows / shifts;
      int kkm = 0;
      for (int i = from; i <= to && kkm < 3; ++i) {
        const TLogTranRow r = SaleRow(i);
        if ((r.VidOpl != kCashPay && r.VidOpl != 1) || NoChangeSale(i, r)) continue;
        const double litres = std::min(r.Liter, 2.0 + kkm);
        refunds.push_back({i, kkm++, litres, MoneyOf(litres, r.GsmPrice)});
      }
    }
}

// Sale i as written: the dated data's open shift and pay kinds applied.
TLogTranRow TStationFill::SaleRow(int i) const {
  TLogTranRow r = MakeLogTranRowFrom(first, o.Seed, i, shifts, rows);
  r.IndexSale = Stored(i);
  if (i > rows) {
    r.SmNum = shifts + 1;
    const int j = i - rows;
    if (firstToday > openRows)
      r.Data = openBegin + (o.Until - openBegin) * j / (openRows + 1);
    else if (j < firstToday)
      r.Data = openBegin + (momentDay - openBegin) * j / firstToday;
    else  // the first of today's at midnight, none after the moment
      r.Data = momentDay + (o.Until - momentDay) * (j - firstToday) / (openRows - firstToday + 1);
  }
  if (dated) {
    DatedPayKind(i, r);
    // A coupon is good for whole litres, and its fuelling pours whole
    // litres: so that a coupon's money left is its litres left at its
    // price, to the kopeck, as its uses took it.
    if (r.VidOpl == kCouponPay) r.Liter = std::max(1.0, std::round(r.Liter));
    // The till's money of the litres poured.
    r.Summa = MoneyOf(r.Liter, r.GsmPrice);
  }
  if (dated && r.VidOpl == 1) r.Pokupatel = BankCard(i);
  // A fuel-card sale names its card, whichever pay type it came from.
  if (dated && r.VidOpl == kFuelCardPay) r.Pokupatel = FuelCard(i);
  // A cash sale in twenty is a fuelling without change: the buyer paid up
  // to whole hundreds, was poured less, and the money stays the sale's.
  if (dated && NoChangeSale(i, r)) r.Summa = (r.Summa / 1000000 + 1) * 1000000;
  if (dated) {
    // The dated data sells each fuel from its own tank through a nozzle
    // of that fuel, as the shift tables list them.
    const int k = (r.KodGsm == 92) ? 0 : (r.KodGsm == 95) ? 1 : (r.KodGsm == 50) ? 2 : 3;
    const int nozzle = DatedNozzle(k, i);
    r.TrkNum = (nozzle + 1) / 2;
    r.SiloNum = k;
  }
  return r;
}

// Each nozzle's litres of the closed shifts, added sale by sale in the order
// the sales log stores them, as the engine's sums over the log read them (the
// same additions in the same order give the same doubles). The closed
// shifts' sales come shift by shift, so the sum through a shift is the one
// before it going on.
std::map<TStationFill::TNozzle, TStationFill::TNozzleLitres> TStationFill::NozzleLitres() const {
  std::map<TNozzle, TNozzleLitres> out;
  std::map<TNozzle, std::pair<int, double>> running;  // the last shift added and the sum through it
  const std::size_t n = static_cast<std::size_t>(shifts) + 1;
  auto carry = [&](TNozzleLitres& l, std::pair<int, double>& run, int upTo) {
    for (int s = run.first; s < upTo; ++s) l.UpTo[static_cast<std::size_t>(s)] = run.second;
    run.first = std::max(run.first, upTo);
  };
  for (int i = 1; i <= rows; ++i) {
    const TLogTranRow r = SaleRow(i);
    const TNozzle key{r.TrkNum, Pistolet(i, r), r.GsmName};
    TNozzleLitres& l = out[key];
    if (l.UpTo.empty()) l.UpTo.assign(n, 0.0), l.In.assign(n, 0.0);
    auto& run = running[key];
    carry(l, run, r.SmNum);  // the shifts before this sale's end where the sum stood
    run.second += r.Liter;
    l.In[static_cast<std::size_t>(r.SmNum)] += r.Liter;
  }
  for (auto& [key, l] : out) carry(l, running[key], static_cast<int>(n));
  return out;
}

int TStationFill::Pistolet(int i, const TLogTranRow& r) const {
  if (!dated) return 1 + i % 2;
  const int k = (r.KodGsm == 92) ? 0 : (r.KodGsm == 95) ? 1 : (r.KodGsm == 50) ? 2 : 3;
  return 2 - DatedNozzle(k, i) % 2;
}

const TStationFill::TRefund* TStationFill::RefundOf(int sale) const {
  for (const TRefund& f : refunds)
    if (f.Sale == sale) return &f;
  return nullptr;
}

void TStationFill::Shifts() {
  q.SetSQL(
      "INSERT INTO SMLOG (SMNUM, BEGTIME, ENDTIME, \"OPERATOR\", OPERATOR2, INDEXSALE_BEG, INDEXSALE_END,"
      " INKKM, INKKM2, OUTKKM, OUTKKM2, TOVARKKM, SUMMATOVARY) VALUES (:SMNUM, :BEGTIME, :ENDTIME, :OP,"
      " :OP2, :BEG, :END_, :INKKM, :INKKM2, :OUTKKM, :OUTKKM2, :TOVARKKM, :SUMMATOVARY)");
  for (int s = 1; s <= shifts; ++s) {
    const int firstSale = rows ? (s - 1) * rows / shifts + 1 : 0;
    const int lastSale = rows ? s * rows / shifts : 0;
    const std::int64_t inKkm = rnd.Int(0, 500000) * 100LL, outKkm = rnd.Int(0, 500000) * 100LL;
    const std::int64_t tovarKkm = rnd.Int(0, 100000) * 100LL;
    shopRevenue[static_cast<std::size_t>(s)] = rnd.Int(0, 100000) * 100LL;
    Exec(q, {{"SMNUM", s},
             {"BEGTIME", TDbValue::DateTime(ShiftBegin(s))},
             {"ENDTIME", TDbValue::DateTime(ShiftBegin(s) + 0.5 - 1.0 / 86400)},
             {"OP", Operators()[static_cast<std::size_t>(s % 3)]},
             {"OP2", s % 2 ? TDbValue() : TDbValue(Operators()[3])},
             {"BEG", firstSale},
             {"END_", lastSale},
             {"INKKM", TCurrency{inKkm}},
             {"INKKM2", TCurrency{0}},
             {"OUTKKM", TCurrency{outKkm}},
             {"OUTKKM2", TDbValue()},
             {"TOVARKKM", TCurrency{tovarKkm}},
             {"SUMMATOVARY", TCurrency{shopRevenue[static_cast<std::size_t>(s)]}}});
  }
}

void TStationFill::References() {
  // The first two drivers and cars are the statement buyer's (counterparty
  // 1), the third ones counterparty 2's.
  q.SetSQL("INSERT INTO VDDRIVER (ID, NAME, UDOST, CID) VALUES (:ID, :NAME, :UDOST, :CID)");
  for (int i = 0; i < 3; ++i)
    Exec(q, {{"ID", i + 1}, {"NAME", drivers[i]}, {"UDOST", Cat("77 AB ", std::to_string(1000 + i))}, {"CID", i < 2 ? 1 : 2}});
  q.SetSQL("INSERT INTO VDCAR (ID, MARKA, NAME, CID) VALUES (:ID, :MARKA, :NAME, :CID)");
  for (int i = 0; i < 3; ++i) Exec(q, {{"ID", i + 1}, {"MARKA", cars[i]}, {"NAME", plates[i]}, {"CID", i < 2 ? 1 : 2}});
  q.SetSQL("INSERT INTO VDCONTRACTOR (ID, NAME) VALUES (:ID, :NAME)");
  for (int i = 0; i < 4; ++i) Exec(q, {{"ID", i + 1}, {"NAME", Buyers()[static_cast<std::size_t>(i)]}});
  q.SetSQL(
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, EMAIL, ISDELETE)"
      " VALUES (:ID, :NAME, :FULLNAME, :INN, :ADDRESS, :PHONE, :EMAIL, :ISDELETE)");
  for (int i = 0; i < 4; ++i)
    Exec(q, {{"ID", i + 1},
             {"NAME", Buyers()[static_cast<std::size_t>(i)]},
             {"FULLNAME", Cat("Полное наименование "_cp, std::to_string(i + 1))},
             {"INN", i == 3 ? TDbValue() : TDbValue(std::to_string(7700000000LL + i * 1111))},
             {"ADDRESS", Cat("г. Москва, ул. Ленина, д. "_cp, std::to_string(i + 1))},
             {"PHONE", Cat("+7 495 000-00-0", std::to_string(i))},
             {"EMAIL", i == 2 ? TDbValue() : TDbValue(Cat("c", std::to_string(i + 1)) + "@example.ru")},
             {"ISDELETE", i == 3 ? 1 : 0}});
  q.SetSQL("INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (:ID, :CTYPE, :PARAM1)");
  // A row of type 1 names a pay type the counterparty buys on: the first
  // counterparty on statement pay type 104 (kind 4), the third on cash (0).
  for (int i = 0; i < 4; ++i)
    Exec(q, {{"ID", i + 1}, {"CTYPE", 1 + i % 2}, {"PARAM1", i % 2 ? TDbValue() : TDbValue(i == 0 ? 104 : 0)}});
}

void TStationFill::TanksAndNozzles() {
  q.SetSQL("INSERT INTO TRK (TRKINDEX, TRK, PISTOLET, SILONUM, GSMNAME) VALUES (:IDX, :TRK, :PIST, :SILO, :GSM)");
  for (int t = 1; t <= 4; ++t)
    for (int p = 1; p <= 2; ++p)
      Exec(q, {{"IDX", (t - 1) * 2 + p}, {"TRK", t}, {"PIST", p}, {"SILO", ((t + p) % 4) + 1}, {"GSM", FuelName((t + p) % 4)}});
  q.SetSQL(
      "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, KODGSM, PRICE, BEGVOLUME, ENDVOLUME, PRIHOD,"
      " RASHOD, PLOTN, TEMPER, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, SILOBEGCALCL, SILOENDCALCL, UDVESBEG, UDVES,"
      " UDVESEND, SILORASHL, SILOTEMPER) VALUES (:SM, :SILO, :NAME, :GSM, :KOD, :PRICE, :BEGV, :ENDV, :PRIHOD,"
      " :RASHOD, :PLOTN, :TEMPER, :PRICE, 20000, :BEGV, :ENDV, :BEGV, :ENDV, :PLOTN, :PLOTN, :PLOTN, :RASHOD,"
      " :TEMPER)");
  for (int s = 1; s <= shifts; ++s)
    for (int k = 0; k < 4; ++k) {
      double beg = 10000 + rnd.Int(0, 5000);
      double out = rnd.Int(0, 3000);
      Exec(q, {{"SM", s}, {"SILO", k}, {"NAME", Cat("Резервуар "_cp, std::to_string(k + 1))}, {"GSM", FuelName(k)},
               {"KOD", Fuels()[static_cast<std::size_t>(k)].Code}, {"PRICE", TCurrency{Fuels()[static_cast<std::size_t>(k)].Price}},
               {"BEGV", beg}, {"ENDV", beg - out}, {"PRIHOD", 0.0}, {"RASHOD", out},
               {"PLOTN", Fuels()[static_cast<std::size_t>(k)].Density}, {"TEMPER", 12.5}});
    }
  q.SetSQL(
      "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, BEGCOUNTER, ENDCOUNTER, TRKSMENAM, SILONUM,"
      " GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER, ENDELCOUNTER, ELCOUNTER, TRKSMENA) VALUES (:SM, :IDX, :TRK, :PIST,"
      " :GSM, :BEGC, :ENDC, :M, :SILO, :PRICE, :BEGC, :ENDC, :BEGC, :ENDC, :COUNTED, :SOLD)");
  // The dated data's closed shifts sell what their sales log holds: each
  // nozzle's counters go on by the litres it gave out, shift after shift,
  // from n hundred thousand for nozzle n of the station (1..8, two a
  // dispenser); the fixed calendar's counters are the shift's thousand.
  const std::map<TNozzle, TNozzleLitres> litres = dated ? NozzleLitres() : std::map<TNozzle, TNozzleLitres>();
  // The dated data numbers each nozzle's row by its dispenser, as the
  // station does (dispenser and nozzle); the fixed calendar's rows keep the
  // nozzle's place in the list their kept outputs were made from. The
  // measuring can's litres of a nozzle's shift (TRKSMENAM) went through its
  // meter too: the dated data's counters move by the sales and the can,
  // and the electronic counter's shift figure is the same sum.
  std::vector<double> canUpTo(9, 0.0);  // by nozzle: the can's litres of the shifts before
  for (int s = 1; s <= shifts; ++s)
    for (int i = 1; i <= 8; ++i) {
      const std::int64_t can = rnd.Int(0, 100) * 1000LL;
      const int idx = dated ? (i + 1) / 2 : i, trk = (i + 1) / 2, pist = 2 - i % 2;
      double b = 100000.0 * i + s * 1000.0, e = b + 1000, sold = 1000, counted = sold;
      if (dated) {
        const auto it = litres.find(TNozzle{trk, pist, FuelName(i % 4)});
        const std::size_t sm = static_cast<std::size_t>(s);
        const double base = 100000.0 * (2 * idx - 2 + pist), canL = static_cast<double>(can) / 10000.0;
        b = base + (it == litres.end() ? 0.0 : it->second.UpTo[sm - 1]) + canUpTo[static_cast<std::size_t>(i)];
        sold = it == litres.end() ? 0.0 : it->second.In[sm];
        canUpTo[static_cast<std::size_t>(i)] += canL;
        e = base + (it == litres.end() ? 0.0 : it->second.UpTo[sm]) + canUpTo[static_cast<std::size_t>(i)];
        counted = e - b;
      }
      Exec(q, {{"SM", s}, {"IDX", idx}, {"TRK", trk}, {"PIST", pist}, {"GSM", FuelName(i % 4)},
               {"BEGC", b}, {"ENDC", e}, {"SOLD", sold}, {"COUNTED", counted}, {"M", TCurrency{can}}, {"SILO", i % 4},
               {"PRICE", TCurrency{Fuels()[static_cast<std::size_t>(i % 4)].Price}}});
    }
  q.SetSQL(
      "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, LITRE, KG, SUMMA, REVSUMMA, CHECKTYPE)"
      " VALUES (:SM, :SILO, :GSM, :VID, :LITER, :KG, :SUMMA, :REV, :CT)");
  for (int s = 1; s <= shifts; ++s)
    for (int k = 0; k < 4; ++k)
      Exec(q, {{"SM", s}, {"SILO", k}, {"GSM", FuelName(k)}, {"VID", k % 2 ? 2 : 1}, {"LITER", 100.0 * (k + 1)},
               {"KG", 100.0 * (k + 1) * Fuels()[static_cast<std::size_t>(k)].Density},
               {"SUMMA", TCurrency{1000000LL * (k + 1)}}, {"REV", TCurrency{0}}, {"CT", k == 3 ? 1 : 0}});
}

void TStationFill::Sales() {
  std::string sale =
      "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, SUBVIDOPL, GSMNAME, KODGSM, LITER,"
      " GSMPRICE, BASEPRICE, SUMMA, PLOTN, MASSA, INN, IDCAR, IDDRV, PLISTNUM, TRKNUM, PISTOLET, SILONUM,"
      " IDCNT, ID2CNT";
  std::string vals =
      ") VALUES (:INDEXSALE, :SMNUM, :DATA, :POKUPATEL, :VIDOPL, :SUBVIDOPL, :GSMNAME, :KODGSM, :LITER,"
      " :GSMPRICE, :BASEPRICE, :SUMMA, :PLOTN, :MASSA, :INN, :IDCAR, :IDDRV, :PLISTNUM, :TRKNUM, :PISTOLET,"
      " :SILONUM, :IDCNT, :ID2CNT";
  if (o.OptionalColumns) {
    sale += ", TRKDENSITY, NDS, NALOGSYSTEM";
    vals += ", :TRKDENSITY, :NDS, :NALOGSYSTEM";
  }
  q.SetSQL(sale + vals + ")");
  TIBDataSet dsc;
  Bind(dsc);
  dsc.SetSQL(dated ? "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME, DSCTYPE, DSCPARAM, DSCVAL, DSCVALTYPE)"
                     " VALUES (:ID, :NAME, 4, :CARD, :VAL, 2)"
                   : "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME) VALUES (:ID, :NAME)");
  TIBDataSet more;
  Bind(more);
  more.SetSQL("INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME, DSCTYPE, DSCTRAN) VALUES (:ID, :NAME, :T, :TRAN)");
  TIBDataSet term;
  Bind(term);
  term.SetSQL("INSERT INTO TERMINALTRANSACTIONS (TRANSACTIONID, RECEIPTID, TRANSACTIONTYPE, REVERSESTATUS, \"DATETIME\","
              " BNSCHANGE) VALUES (:ID, :RECEIPT, 0, 0, :AT, :BNS)");
  TIBDataSet cardOps;
  Bind(cardOps);
  cardOps.SetSQL("INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA)"
                 " VALUES (:ID, :AT, :CARD, :GSM, :T, :L, :BASE, :PRICE, :S)");
  TIBDataSet trk;
  Bind(trk);
  trk.SetSQL(
      "INSERT INTO TRK (TRKINDEX, TRK, PISTOLET, GSMNAME, \"TIME\", CLIENT, GSM, OPERATION, OP1, OP2, LITERS, SUMMA,"
      " AUTOMOBIL, INDEXSALE) VALUES (:IDX, :TRK, :PIST, :GSMNAME, :T, :CLIENT, :GSM, 0, :OP1, 0, :LITERS, :SUMMA,"
      " :AUTO_, :SALE)");
  chk.SetSQL(std::string("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, PRICE,"
                         " TRKINDEX, \"NUMBER\"") + (o.OptionalColumns ? ", KA, KKM" : "") +
             ") VALUES (:ID, :DATA, :CLIENT, :GSM, :VID, :CT, :SUMMA, :KOLVO, :PRICE, :TRK, :NUM" +
             (o.OptionalColumns ? ", :KA, :KKM" : "") + ")");
  for (int i = 1; i <= rows + openRows; ++i) {
    const TLogTranRow r = SaleRow(i);
    const int k = (r.KodGsm == 92) ? 0 : (r.KodGsm == 95) ? 1 : (r.KodGsm == 50) ? 2 : 3;
    auto nul = [](const std::string& s) { return s.empty() ? TDbValue() : TDbValue(s); };
    for (auto& [name, value] : std::initializer_list<std::pair<const char*, TDbValue>>{
             {"INDEXSALE", r.IndexSale}, {"SMNUM", r.SmNum}, {"DATA", TDbValue::DateTime(r.Data)},
             {"POKUPATEL", nul(r.Pokupatel)}, {"VIDOPL", r.VidOpl}, {"SUBVIDOPL", nul(r.SubVidOpl)},
             {"GSMNAME", r.GsmName}, {"KODGSM", r.KodGsm}, {"LITER", r.Liter},
             {"GSMPRICE", TCurrency{r.GsmPrice}}, {"BASEPRICE", TCurrency{r.GsmPrice}},
             {"SUMMA", TCurrency{r.Summa}}, {"PLOTN", r.Plotn}, {"MASSA", r.Liter * r.Plotn},
             {"INN", i % 5 == 0 ? TDbValue(std::to_string(500100700000LL + i % 97)) : TDbValue()},
             // The statement buyer's sales name one of its two cars and drivers.
             {"IDCAR", dated && r.VidOpl == kStatementPay ? TDbValue(StatementCar(i))
                       : i % 4 == 0                       ? TDbValue(1 + i % 3)
                                                          : TDbValue()},
             {"IDDRV", dated && r.VidOpl == kStatementPay ? TDbValue(StatementCar(i))
                       : i % 4 == 0                       ? TDbValue(1 + i % 3)
                                                          : TDbValue()},
             {"PLISTNUM", i % 4 == 0 || (dated && r.VidOpl == kStatementPay) ? TDbValue(Cat("PL-", std::to_string(i))) : TDbValue()},
             {"TRKNUM", r.TrkNum}, {"PISTOLET", Pistolet(i, r)}, {"SILONUM", r.SiloNum},
             {"IDCNT", nul(r.IdCnt)},
             // The sale's second counterparty field: a bank-card sale's
             // buyer status (1 a private person, 2 a company); the dated
             // data's sale naming a counterparty names the same one there
             // (the keeper report's "Контрагент" is the buyer the statement
             // reports name); the fixed calendar keeps the numbers its kept
             // outputs were made from.
             {"ID2CNT", dated && r.VidOpl == 1 ? TDbValue(BankCardBuyerStatus(i))
                        : r.IdCnt.empty()      ? TDbValue()
                        : dated                ? TDbValue(std::stoi(r.IdCnt))
                                               : TDbValue(i % 3)}})
      q.ParamByName(name).SetValue(value);
    if (o.OptionalColumns) {
      q.ParamByName("TRKDENSITY").SetValue(i % 3 == 0 ? TDbValue() : TDbValue(Fuels()[static_cast<std::size_t>(k)].Density));
      // NDS is the sale's tax rate in percent; the fixed calendar's rows keep
      // the amount their kept outputs were made from.
      q.ParamByName("NDS").SetValue(dated ? TCurrency{200000} : TCurrency{(r.Summa * 20 / 120) / 100 * 100});
      q.ParamByName("NALOGSYSTEM").SetValue(i % 2);
    }
    q.ExecSQL();
    if (i % 7 == 0 && !dated) Exec(dsc, {{"ID", r.IndexSale}, {"NAME", "Скидка постоянного клиента"_cp}});
    // The dated data's discounts are made with one of the discount cards.
    if (i % 7 == 0 && dated)
      Exec(dsc, {{"ID", r.IndexSale}, {"NAME", "Скидка постоянного клиента"_cp}, {"CARD", DiscountCard(i)},
                 {"VAL", 5.0 + i % 4 * 5}});
    if (dated && NoChangeSale(i, r)) Exec(more, {{"ID", r.IndexSale}, {"NAME", "ОТЛИВБЕЗСДАЧИ"_cp}, {"T", 0}, {"TRAN", TDbValue()}});
    // Every third bank-card sale was partly paid with the bank's bonus
    // points: its terminal transaction and the discount record naming it.
    if (dated && r.VidOpl == 1 && i % 3 == 0) {
      const std::string receipt = Cat("RRN", std::to_string(100000 + i));
      Exec(more, {{"ID", r.IndexSale}, {"NAME", "Спасибо от Сбербанка"_cp}, {"T", 3}, {"TRAN", receipt}});
      Exec(term, {{"ID", r.IndexSale}, {"RECEIPT", receipt}, {"AT", TDbValue::DateTime(r.Data)}, {"BNS", 5000 + 100 * (i % 50)}});
    }
    // The network's cards as the station recorded them: each fuel-card sale
    // and each discount-card sale. One fuel-card sale in nine was ordered
    // for whole litres more than the tank took: the card paid for them at
    // the order, and a refund a few minutes later gave them back, so that
    // the card's net is what the sales log holds.
    if (dated && (r.VidOpl == kFuelCardPay || i % 7 == 0)) {
      const bool fuelCard = r.VidOpl == kFuelCardPay;
      const std::int64_t paid = fuelCard ? r.GsmPrice : r.GsmPrice - 15000;
      const double back = fuelCard && i % 9 == 0 ? 2.0 + i % 3 : 0.0;
      auto cardOp = [&](int id, double at, int type, double litres) {
        Exec(cardOps, {{"ID", id}, {"AT", TDbValue::DateTime(at)}, {"CARD", fuelCard ? r.Pokupatel : DiscountCard(i)},
                       {"GSM", r.GsmName}, {"T", type}, {"L", litres}, {"BASE", static_cast<double>(r.GsmPrice) / 10000.0},
                       {"PRICE", static_cast<double>(paid) / 10000.0}, {"S", TCurrency{MoneyOf(litres, paid)}}});
      };
      cardOp(r.IndexSale, r.Data, fuelCard ? 4 : 6, r.Liter + back);
      if (back > 0) cardOp(1000000 + r.IndexSale, std::min(r.Data + 3.0 / 1440, o.Until), 5, back);
    }
    // The dispensers' history of the dated data: each sale's fuelling.
    if (dated)
      Exec(trk, {{"IDX", 1000 + i}, {"TRK", r.TrkNum}, {"PIST", Pistolet(i, r)}, {"GSMNAME", r.GsmName},
                 {"T", TDbValue::DateTime(r.Data)}, {"CLIENT", 1 + i % 2}, {"GSM", r.GsmName}, {"OP1", r.VidOpl},
                 {"LITERS", r.Liter}, {"SUMMA", TCurrency{r.Summa}}, {"AUTO_", nul(r.Pokupatel)}, {"SALE", r.IndexSale}});
    // The dated data has the check of every sale, on its pay type's check
    // type: the registers took what the shift sold, in cash and not.
    const TRefund* refund = dated ? RefundOf(i) : nullptr;
    if (i % 10 == 0 || i <= 3 || dated) {
      chk.ParamByName("ID").SetValue(r.IndexSale);
      chk.ParamByName("DATA").SetValue(TDbValue::DateTime(r.Data));
      chk.ParamByName("CLIENT").SetValue(1 + i % 2);  // the workplace
      chk.ParamByName("GSM").SetValue(r.GsmName);
      chk.ParamByName("VID").SetValue(r.VidOpl);
      chk.ParamByName("CT").SetValue(dated ? DatedCheckType(r.VidOpl) : i % 20 == 0 ? 1 : 0);
      chk.ParamByName("SUMMA").SetValue(TCurrency{r.Summa + (refund ? refund->Money : 0)});
      chk.ParamByName("KOLVO").SetValue(dated && NoChangeSale(i, r) ? PaidLitres(r)
                                        : r.Liter + (refund ? refund->Litres : 0));
      chk.ParamByName("PRICE").SetValue(TCurrency{r.GsmPrice});
      chk.ParamByName("TRK").SetValue(r.TrkNum);
      chk.ParamByName("NUM").SetValue(r.IndexSale);
      if (o.OptionalColumns) {
        // Every thirtieth check of the fixed calendar is a special sale (the
        // dated data has none: its registers take what its sales log holds);
        // all go through the register's first sub-number.
        chk.ParamByName("KA").SetValue(i % 30 == 0 && !dated ? 1 : 0);
        chk.ParamByName("KKM").SetValue(0);
      }
      chk.ExecSQL();
    }
  }
}

void TStationFill::PlacePours() {
  // The measuring can's pours of the closed shifts: a pour per nozzle and
  // shift that poured into it, of the litres its counters give
  // (SMTRK.TRKSMENAM), from the nozzle's tank. The can is checked during the
  // shift, between fuellings: the shift's pours are spread over its sales,
  // each numbered and timed between the sales it came between (a shift that
  // sold nothing has them spread over its hours), so that the log's numbers
  // run with its times.
  TIBDataSet can;
  Bind(can);
  can.SetSQL("SELECT SMNUM, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKSMENAM FROM SMTRK WHERE TRKSMENAM <> 0"
             " AND SMNUM <= " + std::to_string(shifts) + " ORDER BY SMNUM, TRKNUM, PISTOLET");
  std::map<int, std::vector<TPour>> byShift;
  for (can.Open(); !can.Eof(); can.Next())
    byShift[can.Fields(0).AsInteger()].push_back({can.Fields(0).AsInteger(), can.Fields(1).AsInteger(),
                                                  can.Fields(2).AsInteger(), can.Fields(4).AsInteger(),
                                                  can.Fields(3).AsString(), can.Fields(5).AsCurrency(),
                                                  can.Fields(6).AsFloat(), 0, 0.0});
  can.Close();
  const int all = rows + openRows;
  std::vector<int> after(static_cast<std::size_t>(all) + 2, 0);  // [a]: the pours right after sale a (0: before the first)
  std::vector<std::pair<int, TPour>> placed;                     // each pour and the sale it follows
  for (auto& [sm, list] : byShift) {
    const int from = rows ? (sm - 1) * rows / shifts + 1 : 1, to = rows ? sm * rows / shifts : 0;
    const int n = std::max(0, to - from + 1), m = static_cast<int>(list.size());
    // Pour k follows the shift's sale at (k + 1) / (m + 1) of its sales (its
    // first sale at the least); the pours that follow the same sale share
    // the time up to the next one.
    std::map<int, std::vector<std::size_t>> groups;
    for (int k = 0; k < m; ++k)
      groups[n ? from - 1 + std::max(1, (k + 1) * n / (m + 1)) : from - 1].push_back(static_cast<std::size_t>(k));
    for (const auto& [a, ks] : groups) {
      const double t0 = a >= from ? SaleRow(a).Data : ShiftBegin(sm);
      const double t1 = a + 1 <= to ? SaleRow(a + 1).Data : ShiftBegin(sm) + 0.5 - 1.0 / 86400;
      for (std::size_t j = 0; j < ks.size(); ++j) {
        TPour p = list[ks[j]];
        p.At = t0 + (t1 - t0) * static_cast<double>(j + 1) / static_cast<double>(ks.size() + 1);
        placed.emplace_back(a, p);
        ++after[static_cast<std::size_t>(a)];
      }
    }
  }
  poursBefore.assign(static_cast<std::size_t>(all) + 2, 0);
  for (int i = 1; i <= all + 1; ++i)
    poursBefore[static_cast<std::size_t>(i)] = poursBefore[static_cast<std::size_t>(i - 1)] + after[static_cast<std::size_t>(i - 1)];
  int before = 0, anchor = -1;
  for (auto& [a, p] : placed) {
    before = a == anchor ? before + 1 : 1;
    anchor = a;
    p.Index = a + poursBefore[static_cast<std::size_t>(a)] + before;
    pours.push_back(p);
  }
}

void TStationFill::CanPours() {
  // The pours as the station books them in its sales log too: a line of the
  // can's pay type (5) in its place among the sales. A pour is no sale: it
  // takes no money and has no check, and the fuel goes back into the tank.
  std::string sql =
      "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, KODGSM, LITER, GSMPRICE, BASEPRICE, SUMMA,"
      " PLOTN, MASSA, TRKNUM, PISTOLET, SILONUM";
  std::string vals =
      ") VALUES (:INDEXSALE, :SMNUM, :DATA, :VIDOPL, :GSMNAME, :KODGSM, :LITER, :PRICE, :PRICE, :SUMMA, :PLOTN,"
      " :MASSA, :TRKNUM, :PISTOLET, :SILONUM";
  if (o.OptionalColumns) {
    sql += ", TRKDENSITY, NDS, NALOGSYSTEM";
    vals += ", :PLOTN, :NDS, 0";
  }
  q.SetSQL(sql + vals + ")");
  if (o.OptionalColumns) q.ParamByName("NDS").SetValue(TCurrency{200000});
  for (const TPour& p : pours) {
    const TFuel& fuel = Fuels()[static_cast<std::size_t>(p.Silo)];
    Exec(q, {{"INDEXSALE", p.Index}, {"SMNUM", p.Sm}, {"DATA", TDbValue::DateTime(p.At)}, {"VIDOPL", kCanPay},
             {"GSMNAME", p.Gsm}, {"KODGSM", fuel.Code}, {"LITER", p.Litres}, {"PRICE", TCurrency{p.Price}},
             {"SUMMA", TCurrency{0}}, {"PLOTN", fuel.Density}, {"MASSA", p.Litres * fuel.Density}, {"TRKNUM", p.Trk},
             {"PISTOLET", p.Pist}, {"SILONUM", p.Silo}});
  }
  // The shift log's first and last numbers of each shift: its sales' and pours'.
  db.ExecuteImmediate(
      "UPDATE SMLOG g SET INDEXSALE_BEG = COALESCE((SELECT MIN(l.INDEXSALE) FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM),"
      " g.INDEXSALE_BEG), INDEXSALE_END = COALESCE((SELECT MAX(l.INDEXSALE) FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM),"
      " g.INDEXSALE_END)",
      &tr);
}

void TStationFill::DatedShiftSales() {
  // The dated data's closed shifts sell what their sales log holds: the
  // sales per tank and pay type are the log's sums, and each nozzle's
  // counters go on by the litres it gave out, shift after shift.
  const std::string closed = std::to_string(shifts);
  db.ExecuteImmediate("DELETE FROM SILOVO", &tr);
  db.ExecuteImmediate(
      "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, LITRE, KG, SUMMA, REVSUMMA, CHECKTYPE)"
      " SELECT SMNUM, SILONUM, GSMNAME, VIDOPL, SUM(LITER), SUM(MASSA), SUM(SUMMA), 0, " + DatedCheckTypeSql() +
          " FROM LOGTRAN WHERE SMNUM <= " + closed + " GROUP BY SMNUM, SILONUM, GSMNAME, VIDOPL",
      &tr);
  // The bonus rules' figures of the closed shifts: the discount-card sales
  // per pay type and fuel, their discount money as bonus litres.
  db.ExecuteImmediate(
      "INSERT INTO BONUS (SMENANUM, VIDOPL, SUBVIDOPL, GSM, POROG, NAMEBONUS, PRICE, PRODANOL, BONUSL, SUMMA, KA)"
      " SELECT l.SMNUM, l.VIDOPL, COALESCE(l.SUBVIDOPL, ''), l.GSMNAME, 0, '" + "Карта"_cp + "', l.GSMPRICE, SUM(l.LITER),"
      " SUM(d.DSCVAL / l.GSMPRICE), SUM(l.SUMMA), 0 FROM LOGTRAN l JOIN LOGTRANDSC d ON d.INDEXSALE = l.INDEXSALE"
      " WHERE d.DSCTYPE = 4 AND l.SMNUM <= " + closed +
          " GROUP BY l.SMNUM, l.VIDOPL, l.SUBVIDOPL, l.GSMNAME, l.GSMPRICE",
      &tr);
}

void TStationFill::Resets() {
  q.SetSQL(
      "INSERT INTO RESETTRK (ID, SMNUM, DATA, TRKNUM, PISTOLET, GSMNAME, VIDOPL, LITER, SUMMA, DOZA, \"OPERATOR\","
      " STARTDATA, TRKNAME, GSM, CLIENT, STARTLITER, STARTSUMMA, TYPESTART, LITER_PROG, LITER_DB, LITER_TRK_SUM,"
      " LITER_TRK, LASTDATA, LASTSTATE, RESETWINDOWS)"
      " VALUES (:ID, :SM, :DATA, :TRK, :PIST, :GSM, :VID, :LITER, :SUMMA, :DOZA, :OP, :DATA, :TRK, :GSM, 1, :DOZA,"
      " :SUMMA, 1, :LITER, :LITER, :LITER, :LITER, :DATA, 2, 0)");
  // The dated data's restarts: in the last two closed shifts and the open one.
  for (int i = 1; i <= 3; ++i) {
    const int sm = dated ? std::max(1, shifts - 2 + i) : 1 + (i - 1) % shifts;
    const double at = dated && sm > shifts ? openBegin + (o.Until - openBegin) / 2 : ShiftBegin(sm) + 0.1 * i;
    Exec(q, {{"ID", i}, {"SM", sm}, {"DATA", TDbValue::DateTime(at)},
             {"TRK", i}, {"PIST", 1}, {"GSM", FuelName(i % 4)}, {"VID", 1}, {"LITER", 2.5 * i},
             {"SUMMA", TCurrency{125000LL * i}}, {"DOZA", 10.0 * i}, {"OP", Operators()[0]}});
  }
}

void TStationFill::Receipts() {
  q.SetSQL(
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, PRIHOD, \"AUTO\", CARVOLTTN, UDVES,"
      " FACT1, FACTPLOTN, CARVOLFACT, CARTEMPERFACT, CARUDVESFACT, TEMPER, CARNAME, TTNDATA, TTNNUM, CONTR_ID,"
      " NAMESLIV, CARSECTION, \"OPERATOR\") VALUES (:OP, :SM, :BEG, :END_, :PRIM, :GSM, :SILO, :PRIHOD, :AUTO_,"
      " :CVT, :UDVES, :FACT1, :FPLOTN, :CVF, :CTF, :CUF, :TEMPER, :CAR, :TTND, :TTNN, :CONTR, :SLIV, :SECT, :OPER)");
  ps.SetSQL(std::string("INSERT INTO PRXSILO (OPNUM, SILONUM, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN,"
                        " DENSITYBEFORE, TEMPERBEFORE, VOLUMEBEFORE, DENSITYAFTER, TEMPERAFTER, VOLUMEAFTER") +
            (o.OptionalColumns ? ", PRESSUREBEFORE, SILOLEVELBEFORE, PRESSUREAFTER, SILOLEVELAFTER" : "") +
            ") VALUES (:OP, :SILO, :T, :BEG, :END_, :FACTL, :FP, :DB, :TB, :VB, :DA, :TA, :VA" +
            (o.OptionalColumns ? ", :PB, :LB, :PA, :LA" : "") + ")");
  for (int i = 1; i <= 4; ++i) {
    // The dated data's pump-out is in the last closed shift, where the
    // shift choosers open; its note names the driver of the tanker car
    // that took the fuel, as the pump-out's note ("Фамилия водителя") does.
    const int sm = dated && i == 4 ? shifts : recent + 1 + (i - 1) % shifts;
    const double beg = ShiftBegin(sm) + 0.05 * i;
    Exec(q, {{"OP", i}, {"SM", sm}, {"BEG", TDbValue::DateTime(beg)}, {"END_", TDbValue::DateTime(beg + 0.02)},
             {"PRIM", i == 4 ? TDbValue(drivers[i % 3]) : TDbValue("Приход по ТТН"_cp)}, {"GSM", FuelName(i % 4)},
             {"SILO", Cat("Резервуар "_cp, std::to_string(i % 4 + 1))}, {"PRIHOD", i == 4 ? 0 : 1}, {"AUTO_", i % 2},
             {"CVT", 10000.0 + i}, {"UDVES", 0.75}, {"FACT1", i == 2 ? 9992.0 : 9980.0 + i}, {"FPLOTN", 0.751}, {"CVF", 9995.0},
             {"CTF", 11.5}, {"CUF", 0.752}, {"TEMPER", 12.0}, {"CAR", cars[i % 3]},
             // The fixed calendar keeps a waybill of another year; a station's
             // waybills are dated the day the fuel was shipped.
             {"TTND", i == 3 && !dated ? TDbValue::DateTime(36000) : TDbValue::DateTime(std::floor(ShiftBegin(sm)))},
             {"TTNN", Cat("TTN-", std::to_string(100 + i))}, {"CONTR", 1 + i % 3}, {"SLIV", Operators()[1]},
             {"SECT", i}, {"OPER", dated ? ShiftOperator(sm, shifts) : Operators()[2]}});
    // The journal row's measured volume is its tank line's (the one without a
    // tank side keeps its own), as a station's journal and tank lines agree.
    if (i == 2) continue;  // an operation without its tank side
    ps.ParamByName("OP").SetValue(i);
    ps.ParamByName("SILO").SetValue(i % 4 + 1);
    ps.ParamByName("T").SetValue(i == 4 ? 1 : 0);
    ps.ParamByName("BEG").SetValue(TDbValue::DateTime(beg + 0.001));
    ps.ParamByName("END_").SetValue(TDbValue::DateTime(beg + 0.019));
    ps.ParamByName("FACTL").SetValue(9980.0 + i);
    ps.ParamByName("FP").SetValue(0.7505);
    for (const char* n : {"DB", "DA"}) ps.ParamByName(n).SetValue(0.75);
    for (const char* n : {"TB", "TA"}) ps.ParamByName(n).SetValue(12.0);
    ps.ParamByName("VB").SetValue(20000.0);
    ps.ParamByName("VA").SetValue(i == 4 ? 10000.0 : 30000.0);
    if (o.OptionalColumns)
      for (const char* n : {"PB", "LB", "PA", "LA"}) ps.ParamByName(n).SetValue(1.0 * i);
    ps.ExecSQL();
  }
}

void TStationFill::ScansAndLogins() {
  q.SetSQL("INSERT INTO SCANDOCTYPES (ID, NAME, FILEPREFIX) VALUES (:ID, :NAME, :P)");
  Exec(q, {{"ID", 1}, {"NAME", "Доверенность"_cp}, {"P", "DOV"}});
  Exec(q, {{"ID", 2}, {"NAME", "Договор"_cp}, {"P", "DOG"}});
  q.SetSQL(
      "INSERT INTO SCANDOCUMENTS (ID, DATA, DOCTYPE, DOCNUMBER, DOCDATA, CNTSENDER_ID, CNTTARGET_ID, CNTPER_ID,"
      " \"OPERATOR\", DRIVER, OTHER, ISDELETE, FILENAMES) VALUES (:ID, :DATA, :T, :NUM, :DD, :S, :TG, :P, :OP, :DRV,"
      " :OTHER, :DEL, :FILES)");
  for (int i = 1; i <= 3; ++i)
    Exec(q, {{"ID", i}, {"DATA", TDbValue::DateTime(ShiftBegin(1 + recent) + (dated ? 0.1 : 1.0) * i)},
             {"T", 1 + i % 2}, {"NUM", Cat("N", std::to_string(i))},
             {"DD", TDbValue::DateTime(ShiftBegin(1 + recent))}, {"S", 1}, {"TG", 2}, {"P", i == 3 ? TDbValue() : TDbValue(3)},
             {"OP", Operators()[0]}, {"DRV", drivers[0]}, {"OTHER", TDbValue()}, {"DEL", i == 3 ? 1 : 0},
             {"FILES", Cat("scan", std::to_string(i)) + Cat("_1.jpg\r\nscan", std::to_string(i)) + "_2.jpg"}});
  q.SetSQL(
      "INSERT INTO HISTAUTENF (DATA, USRNAME, CLIENT, ISOK, COMPNAME, DESCR, APPLTYPE, WINUSRNAME)"
      " VALUES (:DATA, :U, :C, :OK, :COMP, :DESCR, :APP, :WIN)");
  // Workplaces 1 and 2 log in at every shift's begin; a failed login and a
  // login without a workplace number (0) are there too.
  const double minute = 1.0 / 1440.0;
  auto login = [&](double at, const std::string& user, TDbValue client, int ok, int comp) {
    Exec(q, {{"DATA", TDbValue::DateTime(at)}, {"U", user}, {"C", std::move(client)}, {"OK", ok},
             {"COMP", Cat("KASSA", std::to_string(comp))},
             {"DESCR", ok == 0 ? TDbValue("Вход выполнен"_cp) : TDbValue("Неверный пароль"_cp)}, {"APP", comp % 2},
             {"WIN", Cat("user", std::to_string(comp))}});
  };
  for (int s = 1; s <= shifts; ++s) {
    login(ShiftBegin(s) + minute, Operators()[static_cast<std::size_t>(s % 4)], 1, 0, 1);
    login(ShiftBegin(s) + 2 * minute, Operators()[static_cast<std::size_t>((s + 1) % 4)], 2, 0, 2);
  }
  if (dated) {
    // The open shift's first logins a minute and two after its begin, or
    // sooner when less of it has gone (at the moment, when it is the begin),
    // so that the current shift's login history has them at once.
    const double step = std::min(minute, (o.Until - openBegin) / 3);
    login(openBegin + step, Operators()[static_cast<std::size_t>((shifts + 1) % 4)], 1, 0, 1);
    login(openBegin + 2 * step, Operators()[static_cast<std::size_t>((shifts + 2) % 4)], 2, 0, 2);
    // Operators come and go during the open shift, up to the moment.
    // The last of them is today's even just after midnight, where the
    // login history opens.
    for (int k = 1; k <= 3; ++k) {
      double at = openBegin + (o.Until - openBegin) * k / 4;
      if (k == 3 && momentDay > openBegin) at = std::max(at, momentDay + (o.Until - momentDay) / 2);
      login(at, Operators()[static_cast<std::size_t>(k % 4)], 1 + k % 2, 0, 1 + k % 2);
    }
  }
  login(ShiftBegin(1) + 3 * minute, "Неизвестный"_cp, 1, 1, 1);
  login(ShiftBegin(1) + 4 * minute, "Служба обмена"_cp, 0, 0, 3);
}

void TStationFill::Limits() {
  // Decreasing limits of two counterparties on the pay types they buy on:
  // the operators' top-ups, the first before the first shift, the others
  // over the last shifts and one today, in the open shift before the moment, where the limits' detail opens (however
  // little of the day has gone). Each change stores the balance after it:
  // the balance before, less the sales charged to the limit since the
  // change before, plus the top-up; the limit itself holds the balance at
  // the moment. A sale is charged to a limit of its counterparty on the
  // statement for the limit's fuel and, when the limit names a car, made
  // by that car.
  struct TLimit {
    int Id, Contr;
    std::string Name, Gsm;
    int VidOpl;
    int Car, Drv;     // 0: none
    double PerLitre;  // the money of a litre topped up
  };
  const TLimit limits[] = {{1, 1, "Лимит на АИ-95"_cp, FuelName(1), kStatementPay, 1, 1, 55.0},
                           {2, 3, "Лимит на ДТ"_cp, FuelName(2), kCashPay, 0, 0, 62.0}};
  struct TCharged {
    double At;
    std::int64_t Centilitres, Money;
  };
  auto chargedTo = [&](const TLimit& lim) {
    std::vector<TCharged> charged;
    for (int i = 1; i <= rows + openRows; ++i) {
      const TLogTranRow r = SaleRow(i);
      if (r.VidOpl % 100 != 4 || r.IdCnt != std::to_string(lim.Contr) || r.GsmName != lim.Gsm) continue;
      if (lim.Car != 0 && StatementCar(i) != lim.Car) continue;
      charged.push_back({r.Data, std::llround(r.Liter * 100.0), r.Summa});
    }
    return charged;
  };
  q.SetSQL(
      "INSERT INTO VDLIMITSHISTORY (LID, DATAAPPLY, DATACHANGE, CHANGETYPE, CHANGEONL, CHANGEONS, BALANCEL, BALANCES)"
      " VALUES (:LID, :AT, :AT, 1, :CL, :CS, :BL, :BS)");
  TIBDataSet lq;
  Bind(lq);
  lq.SetSQL(
      "INSERT INTO VDLIMITS (ID, CID, NAME, LITERS, SUMMA, GSM, VIDOPL, CONTR_ID, CARID, DRIVERID, LIMITTYPE, ISDELETE)"
      " VALUES (:ID, :C, :NAME, :L, :S, :GSM, :VID, :C, :CAR, :DRV, 5, 0)");
  const double dayFrom = std::max(openBegin, momentDay);
  for (const TLimit& lim : limits) {
    const std::vector<TCharged> charged = chargedTo(lim);
    std::int64_t centilitres = 0, money = 0;  // the balance
    double since = -1e9;                       // the change before
    auto charge = [&](double until) {
      for (const TCharged& c : charged)
        if (c.At > since && c.At <= until) centilitres -= c.Centilitres, money -= c.Money;
      since = until;
    };
    for (int k = 0; k <= 6; ++k) {
      // The limit opens before the counterparty's first sale, so that
      // every sale of its fuel (and car) is charged to it.
      const double at = k == 0 ? ShiftBegin(1) - 0.1 : k < 6 ? ShiftBegin(recent + k) + 0.2
                                                             : dayFrom + (o.Until - dayFrom) / 3;
      const int litres = k == 0 ? 3000 : k < 6 ? 100 * (k + lim.Id) : 50 * lim.Id;
      charge(at);
      const std::int64_t topUp = std::llround(litres * lim.PerLitre * 10000.0);
      centilitres += litres * 100LL, money += topUp;
      Exec(q, {{"LID", lim.Id}, {"AT", TDbValue::DateTime(at)}, {"CL", static_cast<double>(litres)},
               {"CS", TCurrency{topUp}}, {"BL", static_cast<double>(centilitres) / 100.0}, {"BS", TCurrency{money}}});
    }
    charge(o.Until);
    Exec(lq, {{"ID", lim.Id}, {"C", lim.Contr}, {"NAME", lim.Name}, {"L", static_cast<double>(centilitres) / 100.0},
              {"S", TCurrency{money}}, {"GSM", lim.Gsm}, {"VID", lim.VidOpl},
              {"CAR", lim.Car ? TDbValue(lim.Car) : TDbValue()}, {"DRV", lim.Drv ? TDbValue(lim.Drv) : TDbValue()}});
  }
}

void TStationFill::BanknoteOperations() {
  // Banknotes taken and given by the bank-note acceptors of two
  // workplaces in the last shifts and the open one, a rejected one too.
  // Notes are cash both ways: their pay type is the host's first, cash.
  q.SetSQL(
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (:ID, :C, :PAGE, :AT, :T, :R, :D, :N, :CNT, :P, :TRK, :GSM)");
  const int nominals[] = {100, 500, 1000, 5000};
  for (int i = 1; i <= 40; ++i) {
    const int sm = shifts - 3 + (i - 1) / 10;  // the last three shifts and the open one
    const double at = (sm > shifts ? openBegin + (o.Until - openBegin) * i / 50.0 : ShiftBegin(sm) + 0.01 * i);
    Exec(q, {{"ID", i}, {"C", 1 + i % 2}, {"PAGE", Cat("P", std::to_string(sm))}, {"AT", TDbValue::DateTime(at)},
             {"T", i % 5 == 0 ? 1 : 0}, {"R", i % 13 == 0 ? 1 : 0},
             {"D", i % 5 == 0 ? TDbValue("Выдача сдачи"_cp) : TDbValue("Прием купюр"_cp)},
             {"N", TCurrency{nominals[i % 4] * 10000LL}}, {"CNT", 1 + i % 3}, {"P", 0},
             {"TRK", 1 + i % 4}, {"GSM", FuelName(i % 4)}});
  }
}

void TStationFill::RefundChecks() {
  // The refund checks of the refunds above.
  int refundNo = 0;
  for (const TRefund& f : refunds) {
    const TLogTranRow r = SaleRow(f.Sale);
    if (o.OptionalColumns) {  // an ordinary check of the register's first sub-number
      chk.ParamByName("KA").SetValue(0);
      chk.ParamByName("KKM").SetValue(0);
    }
    Exec(chk, {{"ID", r.IndexSale}, {"DATA", TDbValue::DateTime(std::min(r.Data + 3.0 / 1440, o.Until))}, {"CLIENT", f.Kkm},
               {"GSM", r.GsmName}, {"VID", r.VidOpl}, {"CT", DatedCheckType(r.VidOpl)}, {"SUMMA", TCurrency{-f.Money}},
               {"KOLVO", f.Litres}, {"PRICE", TCurrency{r.GsmPrice}}, {"TRK", r.TrkNum}, {"NUM", 90000 + ++refundNo}});
  }
}

void TStationFill::Coupons() {
  // Numbered coupons: each coupon sale used a coupon issued in its shift,
  // one in three used up, the others with litres left; and a coupon a
  // shift that nobody has poured yet, in the last ten shifts and the open one.
  TIBDataSet cl;
  Bind(cl);
  cl.SetSQL(
      "INSERT INTO COUPONLIST (ID, VIDOPL, GSM, CDATE, LITRE, SUMMA, USELITRE, USESUMMA)"
      " VALUES (:ID, :VID, :GSM, :AT, :L, :S, :UL, :US)");
  q.SetSQL(
      "INSERT INTO COUPONLOG (ID, INDEXSALE, VIDOPL, USEDATE, USELITRE, USESUMMA) VALUES (:ID, :SALE, :VID, :AT, :L, :S)");
  auto shiftStart = [&](int sm) { return sm > shifts ? openBegin : ShiftBegin(sm); };
  int coupons = 0;
  for (int i = 1; i <= rows + openRows; ++i) {
    const TLogTranRow r = SaleRow(i);
    if (r.VidOpl != kCouponPay) continue;
    const double litre = ++coupons % 3 == 0 ? r.Liter : std::ceil(r.Liter / 10.0) * 10.0 + 10.0;
    Exec(cl, {{"ID", CouponId(i)}, {"VID", kCouponPay}, {"GSM", r.GsmName},
              {"AT", TDbValue::DateTime(std::max(shiftStart(r.SmNum), r.Data - 5.0 / 1440))}, {"L", litre},
              {"S", TCurrency{MoneyOf(litre, r.GsmPrice)}},
              {"UL", r.Liter}, {"US", TCurrency{r.Summa}}});
    Exec(q, {{"ID", CouponId(i)}, {"SALE", r.IndexSale}, {"VID", kCouponPay}, {"AT", TDbValue::DateTime(r.Data)},
             {"L", r.Liter}, {"S", TCurrency{r.Summa}}});
  }
  for (int sm = std::max(1, shifts - 9); sm <= shifts + 1; ++sm) {
    const double at = sm > shifts ? openBegin + (o.Until - openBegin) / 3 : ShiftBegin(sm) + 0.1;
    const int k = sm % 4;
    const double litre = 20.0 + 10 * (sm % 3);
    Exec(cl, {{"ID", std::to_string(600000 + sm)}, {"VID", kCouponPay}, {"GSM", FuelName(k)},
              {"AT", TDbValue::DateTime(at)}, {"L", litre},
              {"S", TCurrency{MoneyOf(litre, Fuels()[static_cast<std::size_t>(k)].Price)}},
              {"UL", 0.0}, {"US", TCurrency{0}}});
  }
}

void TStationFill::Waybills() {
  // The counterparty that runs the station: the consignor of its waybills.
  q.SetSQL(
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, KPP, OKPO, ADDRESS, PHONE, RSCHET, BANKNAME, KSCHET, BIK,"
      " ISDELETE) VALUES (5, :NAME, :FULL, '7701234567', '770101001', '01234567', :ADDR, '+7 495 100-20-30',"
      " '40702810000000012345', :BANK, '30101810400000000225', '044525225', 0)");
  Exec(q, {{"NAME", "ООО \"Северная\""_cp}, {"FULL", "Общество с ограниченной ответственностью \"Северная\""_cp},
           {"ADDR", "г. Москва, Северное ш., д. 5"_cp}, {"BANK", "ПАО \"Банк\""_cp}});

  // Waybills of statement sales to counterparty 1 in the last eight shifts
  // and the open one: up to two sales each, with their goods, transport and
  // invoice sections.
  TIBDataSet ttn;
  Bind(ttn);
  ttn.SetSQL(
      "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, TTNDATE, INDEXSALE, TTNAPPLIED, GO_ID, GP_ID, TNPOST_ID, PER_ID,"
      " PLAT_ID, CLIENT_ID, GO_FORWARDER, ALLSUMMANUM, DRIVERFIO, CARNUM, CARMARKA, DRIVERUDOST, PLIST, CAROWNERTYPE,"
      " LICCARD, TRANSPKIND, PUNKTPOGRUZ, PUNKTRAZGRUZ, BOSSPOST, BOSSFIO, BUHFIO, GOPOST, GOFIO, DRIVERPOST, DOSTDATE,"
      " ALLMEST, MNETTONUM, MBRUTTONUM, MNETTOTEXT, MBRUTTOTEXT, SFNUMBER, SFDATE, SFGOTYPE, SFBOSSFIO, SFBUHFIO,"
      " TNNUMBER, TNDATE, TNOSNNAME, TNOSNNUMBER, TNOSNDATE, TNOPERATION, KVITNUMBER, KVITDATE, PKOD1, NAME1, UNIT1,"
      " COUNT1, MASSA1, PRICE1, SUMMA1, UDVES1, GMBRUTTO1) VALUES (:ID, :SER, :NUM, :AT, :SALE, 1, 5, :GP, 5, 2, :GP,"
      " :GP, 0, :TOTAL, :DRV, :CARNUM, :CAR, :UDOST, :PLIST, '1', 1, :KIND, :FROM_, :TO_, :BOSSPOST, :BOSS, :BUH,"
      " :GOPOST, :GOFIO, :DRVPOST, :AT, :MEST, :NETTO, :BRUTTO, :NETTOT, :BRUTTOT, :NUM, :AT, 0, :BOSS, :BUH, :NUM, :AT,"
      " :OSN, :OSNNUM, :OSNDATE, '01', :NUM, :AT, :PKOD, :NAME, :UNIT, :CNT, :MASSA, :PRICE, :SUMMA, :UDVES, :BRUTTO)");
  TIBDataSet line;
  Bind(line);
  line.SetSQL(
      "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, PKOD, NAME, UNIT, \"COUNT\","
      " PRICE, MASSA, SUMMA, UDVES, TEMPER, VOLUME, PRESSURE, KARDNUM, MEST, UPAKVID, GNAME, GDOCUMENTS, GMEST,"
      " GMBRUTTO, SFNAME, SFUNIT, SFCOUNT, SFPRICE, SFSUMMA, SFEXCISE, SFNDS, SFSUMMANDS, SFSUMMASNDS, SFCOUNTRY,"
      " PLOTNOMER, AVERAGETEMP) VALUES (:ID, :TTN, :SALE, 1, 1, 1, 1, :PKOD, :NAME, :UNIT, :CNT, :PRICE, :MASSA,"
      " :SUMMA, :UDVES, :TEMPER, :VOL, 0, :KARD, 1, :UPAK, :NAME, :DOCS, 1, :BRUTTO, :NAME, :UNIT, :CNT, :NETPRICE,"
      " :NET, 0, 20, :VAT, :SUMMA, :COUNTRY, :UDVES, :TEMPER)");
  // Statement fuel goes out by mass: the waybill lines count tonnes
  // (unit "т"), priced per tonne, the volume in litres beside them.
  auto tonnes = [](const TLogTranRow& r) { return r.Liter * r.Plotn / 1000.0; };
  auto perTonne = [&tonnes](const TLogTranRow& r, std::int64_t sum) {
    const double t = tonnes(r);
    return t > 0 ? RoundCurrency2(static_cast<double>(sum) / 10000.0 / t) : 0;
  };
  int waybill = 0;
  for (int sm = std::max(1, shifts - 7); sm <= shifts + 1; ++sm) {
    // The shift's first two statement sales (one when it has one only).
    const int from = sm > shifts ? rows + 1 : (sm - 1) * rows / shifts + 1;
    const int to = sm > shifts ? rows + openRows : sm * rows / shifts;
    std::vector<TLogTranRow> sales;
    for (int i = from; i <= to && sales.size() < 2; ++i)
      if (TLogTranRow r = SaleRow(i); r.VidOpl == kStatementPay) sales.push_back(r);
    if (sales.empty()) continue;
    const TLogTranRow& a = sales.front();
    const TLogTranRow& b = sales.back();
    ++waybill;
    double massa = 0;
    std::int64_t total = 0;
    for (const TLogTranRow& r : sales) {
      massa += r.Liter * r.Plotn / 1000.0;
      total += r.Summa;
    }
    const std::string num = std::to_string(1000 + waybill);
    const std::size_t who = static_cast<std::size_t>(waybill % 3);
    Exec(ttn, {{"ID", waybill}, {"SER", "АС"_cp}, {"NUM", num}, {"AT", TDbValue::DateTime(std::min(b.Data + 2.0 / 1440, o.Until))},
               {"SALE", a.IndexSale}, {"GP", 1}, {"TOTAL", TCurrency{total}}, {"DRV", drivers[who]},
               {"CARNUM", plates[who]}, {"CAR", cars[who]}, {"UDOST", Cat("77 AB ", std::to_string(1000 + who))},
               {"PLIST", Cat("ПЛ-"_cp, std::to_string(a.IndexSale))}, {"KIND", "Междугородная"_cp},
               {"FROM_", OwnStationName()}, {"TO_", "Склад покупателя, г. Химки"_cp},
               {"BOSSPOST", "Директор"_cp}, {"BOSS", "Петров П.П."_cp}, {"BUH", "Смирнова Е.В."_cp},
               {"GOPOST", "Оператор"_cp}, {"GOFIO", ShiftOperator(sm, shifts)},
               {"DRVPOST", "Водитель"_cp}, {"MEST", "два"_cp}, {"NETTO", massa}, {"BRUTTO", massa},
               {"NETTOT", "по весу"_cp}, {"BRUTTOT", "по весу"_cp}, {"OSN", "Договор"_cp},
               {"OSNNUM", Cat("Д-"_cp, std::to_string(10 + waybill % 2))}, {"OSNDATE", TDbValue::DateTime(first)},
               {"PKOD", std::to_string(a.KodGsm)}, {"NAME", a.GsmName}, {"UNIT", "т"_cp}, {"CNT", tonnes(a)},
               {"MASSA", tonnes(a)}, {"PRICE", TCurrency{perTonne(a, a.Summa)}}, {"SUMMA", TCurrency{a.Summa}},
               {"UDVES", a.Plotn}});
    int n = 0;
    for (const TLogTranRow& r : sales) {
      const std::int64_t net = r.Summa * 100 / 120 / 100 * 100;
      Exec(line, {{"ID", ++n}, {"TTN", waybill}, {"SALE", r.IndexSale}, {"PKOD", std::to_string(r.KodGsm)},
                  {"NAME", r.GsmName}, {"UNIT", "т"_cp}, {"CNT", tonnes(r)}, {"PRICE", TCurrency{perTonne(r, r.Summa)}},
                  {"MASSA", tonnes(r)}, {"SUMMA", TCurrency{r.Summa}}, {"UDVES", r.Plotn}, {"VOL", r.Liter},
                  {"TEMPER", 12.5 + n}, {"KARD", 3}, {"UPAK", "налив"_cp}, {"DOCS", "паспорт качества"_cp},
                  {"BRUTTO", tonnes(r)}, {"NETPRICE", TCurrency{perTonne(r, net)}},
                  {"NET", TCurrency{net}}, {"VAT", TCurrency{r.Summa - net}}, {"COUNTRY", "Россия"_cp}});
    }
  }
}

void TStationFill::Transfers() {
  // Diesel moved from its tank to the buffer tank in the last six shifts
  // and the open one: the journal row and its two tank lines (out, then
  // in), stored as a station stores a move: a row that takes fuel in
  // (PRIHOD 1, marked as a move), whose out line (TYPEOPER 1) is what left
  // the tank it came from.
  q.SetSQL(
      "INSERT INTO PRX (OPNUM, SMNUM, \"DATE\", BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, SILONUM, PRIHOD, \"AUTO\","
      " CARVOLTTN, FACT1, FACTPLOTN, TEMPER, UDVES, \"OPERATOR\", COR) VALUES (:OP, :SM, :BEG, :BEG, :END_, :PRIM, :GSM,"
      " :SILO, :SILONUM, 1, 4, :SET, :L, :PLOTN, 11.0, :PLOTN, :OPER, 0)");
  ps.SetSQL(
      "INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN, DENSITYBEFORE,"
      " TEMPERBEFORE, VOLUMEBEFORE, DENSITYAFTER, TEMPERAFTER, VOLUMEAFTER) VALUES (:OP, :SILO, :NAME, :T, :BEG,"
      " :END_, :L, :PLOTN, :PLOTN, 11.0, :VB, :PLOTN, 11.0, :VA)");
  int opNum = 100;
  for (int sm = std::max(1, shifts - 5); sm <= shifts + 1; ++sm) {
    const double beg = sm > shifts ? openBegin + (o.Until - openBegin) / 4 : ShiftBegin(sm) + 0.2;
    const double end = sm > shifts ? openBegin + (o.Until - openBegin) / 2 : beg + 0.01;
    const int k = kBufferFuel;
    const double litres = 500.0 + 100 * (sm % 5), plotn = Fuels()[static_cast<std::size_t>(k)].Density;
    ++opNum;
    const std::string from = Cat("Резервуар "_cp, std::to_string(k + 1)), to = BufferTankName();
    Exec(q, {{"OP", opNum}, {"SM", sm}, {"BEG", TDbValue::DateTime(beg)}, {"END_", TDbValue::DateTime(end)},
             {"PRIM", "Перекачка в буферный резервуар"_cp}, {"GSM", FuelName(k)}, {"SILO", from}, {"SILONUM", k + 1},
             {"SET", litres + 5}, {"L", litres}, {"PLOTN", plotn}, {"OPER", ShiftOperator(sm, shifts)}});
    Exec(ps, {{"OP", opNum}, {"SILO", k + 1}, {"NAME", from}, {"T", 1}, {"BEG", TDbValue::DateTime(beg)},
              {"END_", TDbValue::DateTime(end)}, {"L", litres}, {"PLOTN", plotn}, {"VB", 12000.0},
              {"VA", 12000.0 - litres}});
    Exec(ps, {{"OP", opNum}, {"SILO", kBufferSilo + 1}, {"NAME", to}, {"T", 0}, {"BEG", TDbValue::DateTime(beg)},
              {"END_", TDbValue::DateTime(end)}, {"L", litres}, {"PLOTN", plotn}, {"VB", 1000.0},
              {"VA", 1000.0 + litres}});
  }
}

void TStationFill::ProductionRuns() {
  // The oil depot's production runs in the last shifts: blends of two
  // grades taken from their tanks into production (stage 1) and the
  // product put back into its tank (stage 2), each a fuel movement with
  // its tank line, priced at the shift's tank prices. Small databases
  // (eight shifts or fewer) have none.
  struct TProductionLine {
    int Stage, Fuel;
    double Litres;
  };
  const std::vector<TProductionLine> runs[] = {{{1, 0, 1200.0}, {1, 3, 300.0}, {2, 1, 1500.0}},
                                               {{1, 0, 800.0}, {1, 3, 700.0}, {2, 1, 1500.0}}};
  if (shifts > 8) {
    q.SetSQL(
        "INSERT INTO PRX (OPNUM, SMNUM, \"DATE\", BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, SILONUM, PRIHOD, \"AUTO\","
        " CARVOLTTN, FACT1, FACTPLOTN, TEMPER, UDVES, \"OPERATOR\", COR) VALUES (:OP, :SM, :BEG, :BEG, :END_, :PRIM, :GSM,"
        " :SILO, :SILONUM, :PRIHOD, 0, :L, :L, :PLOTN, 11.0, :PLOTN, :OPER, 0)");
    ps.SetSQL(
        "INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN, DENSITYBEFORE,"
        " TEMPERBEFORE, VOLUMEBEFORE, DENSITYAFTER, TEMPERAFTER, VOLUMEAFTER) VALUES (:OP, :SILO, :NAME, :T, :BEG,"
        " :END_, :L, :PLOTN, :PLOTN, 11.0, :VB, :PLOTN, 11.0, :VA)");
    TIBDataSet pp;
    Bind(pp);
    pp.SetSQL("INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (:ID, :OP, :STAGE)");
    for (int run = 1; run <= 2; ++run) {
      const int sm = recent + run;
      int line = 0;
      for (const TProductionLine& l : runs[run - 1]) {
        const int op = 400 + 10 * run + ++line;
        const double beg = ShiftBegin(sm) + 0.1 + 0.02 * line, end = beg + 0.015;
        const double plotn = Fuels()[static_cast<std::size_t>(l.Fuel)].Density;
        const std::string silo = Cat("Резервуар "_cp, std::to_string(l.Fuel + 1));
        Exec(q, {{"OP", op}, {"SM", sm}, {"BEG", TDbValue::DateTime(beg)}, {"END_", TDbValue::DateTime(end)},
                 {"PRIM", l.Stage == 2 ? TDbValue("Выпуск готовой продукции"_cp) : TDbValue("Передача в производство"_cp)},
                 {"GSM", FuelName(l.Fuel)}, {"SILO", silo}, {"SILONUM", l.Fuel + 1}, {"PRIHOD", l.Stage == 2 ? 1 : 0},
                 {"L", l.Litres}, {"PLOTN", plotn}, {"OPER", ShiftOperator(sm, shifts)}});
        Exec(ps, {{"OP", op}, {"SILO", l.Fuel + 1}, {"NAME", silo}, {"T", l.Stage == 2 ? 0 : 1},
                  {"BEG", TDbValue::DateTime(beg)}, {"END_", TDbValue::DateTime(end)}, {"L", l.Litres}, {"PLOTN", plotn},
                  {"VB", 12000.0}, {"VA", l.Stage == 2 ? 12000.0 + l.Litres : 12000.0 - l.Litres}});
        Exec(pp, {{"ID", run}, {"OP", op}, {"STAGE", l.Stage}});
      }
    }
  }
}

void TStationFill::CardRefunds() {
  // Card refunds of fuel not poured, in the last ten shifts and the open
  // one: two a shift still to be made on the terminal, and one made.
  if (o.OptionalColumns) {
    q.SetSQL(
        "INSERT INTO BACKCARD (DATA, TIPCARD, NUMBERCARD, GSM, LITERS, SUMMA, TRAN, STATUS, \"COMMENT\")"
        " VALUES (:AT, :TIP, :CARD, :GSM, :L, :S, :TRAN, :ST, :C)");
    for (int sm = std::max(1, shifts - 9); sm <= shifts + 1; ++sm)
      for (int j = 0; j < 3; ++j) {
        const double at = sm > shifts ? openBegin + (o.Until - openBegin) * (j + 1) / 4 : ShiftBegin(sm) + 0.1 + 0.1 * j;
        const int k = (sm + j) % 4;
        const double litres = 2.5 + j + sm % 3;
        std::string tran;
        for (int b = 0; b < 16; ++b) tran += static_cast<char>((sm * 31 + j * 7 + b * 13) & 0xFF);
        Exec(q, {{"AT", TDbValue::DateTime(at)}, {"TIP", std::to_string(1 + j % 2)},
                 {"CARD", Cat("4276 38** **** ", std::to_string(1000 + sm * 3 + j))}, {"GSM", FuelName(k)},
                 {"L", litres},
                 {"S", TCurrency{MoneyOf(litres, Fuels()[static_cast<std::size_t>(k)].Price)}},
                 {"TRAN", tran}, {"ST", j == 2 ? TDbValue(1) : j == 1 ? TDbValue() : TDbValue(0)},
                 {"C", j == 2 ? TDbValue("Возврат проведен"_cp) : TDbValue("Недолив по отказу ТРК"_cp)}});
      }
  }
}

void TStationFill::KeeperAndRegisters() {
  if (o.OptionalColumns && dated) {
    // A keeper (counterparty type 6) that stores its fuel in the station's
    // tanks: a receipt of each fuel in the first of the last six shifts,
    // before the statement sales of the shifts after it and of the open one,
    // which are poured from its stock (so that no fuel's stock goes below
    // zero), and receipts in the last three shifts and today. Today's receipt lies in the open shift
    // between the later of midnight and the shift's begin and the moment,
    // where the movement dialog opens (today, 00:00 to 23:59:59). The
    // receipts name the supplier, the driver who brought the fuel and the
    // truck.
    constexpr int kKeeper = 6;
    q.SetSQL(
        "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, ISDELETE) VALUES (:ID, :NAME, :FULL,"
        " '7702345678', :ADDR, '+7 495 200-30-40', 0)");
    Exec(q, {{"ID", kKeeper}, {"NAME", "ООО \"Нефтехранилище\""_cp},
             {"FULL", "Общество с ограниченной ответственностью \"Нефтехранилище\""_cp},
             {"ADDR", "г. Москва, Промышленная ул., д. 7"_cp}});
    q.SetSQL("INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE) VALUES (:ID, 6)");
    Exec(q, {{"ID", kKeeper}});
    q.SetSQL(
        "INSERT INTO PRX (OPNUM, SMNUM, \"DATE\", BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, SILONUM, PRIHOD, \"AUTO\","
        " CARVOLTTN, MASSAFROMTTN, FACT1, FACTPLOTN, TEMPER, UDVES, CARNAME, TTNDATA, TTNNUM, CONTR_ID, KEEPER_ID,"
        " \"OPERATOR\", COR) VALUES (:OP, :SM, :BEG, :BEG, :END_, :PRIM, :GSM, :SILO, :SILONUM, 1, 1, :L, :KG, :L,"
        " :PLOTN, 12.0, :PLOTN, :CAR, :TTND, :TTNN, 2, :KEEPER, :OPER, 0)");
    const double today = std::max(std::floor(o.Until), openBegin);
    auto keeperReceipt = [&](int opNum, int sm, double beg, double end, int k, double litres, const std::string& ttn) {
      const double plotn = Fuels()[static_cast<std::size_t>(k)].Density;
      Exec(q, {{"OP", opNum}, {"SM", sm}, {"BEG", TDbValue::DateTime(beg)}, {"END_", TDbValue::DateTime(end)},
               {"PRIM", drivers[static_cast<std::size_t>(opNum % 3)]}, {"GSM", FuelName(k)},
               {"SILO", Cat("Резервуар "_cp, std::to_string(k + 1))}, {"SILONUM", k + 1}, {"L", litres},
               {"KG", std::round(litres * plotn * 100) / 100}, {"PLOTN", plotn}, {"CAR", cars[opNum % 3]},
               {"TTND", TDbValue::DateTime(std::floor(beg))}, {"TTNN", Cat("ТТН-Х-"_cp, ttn)}, {"KEEPER", kKeeper},
               {"OPER", ShiftOperator(sm, shifts)}});
    };
    const int stocked = recent + 1;
    for (int k = 0; k < 4; ++k)
      keeperReceipt(180 + k, stocked, ShiftBegin(stocked) + 0.05 * (k + 1), ShiftBegin(stocked) + 0.05 * (k + 1) + 0.02,
                    k, 6000.0, Cat(std::to_string(stocked), Cat("-", std::to_string(k + 1))));
    for (int sm = std::max(1, shifts - 2); sm <= shifts + 1; ++sm) {
      const double beg = sm > shifts ? today + (o.Until - today) / 2 : ShiftBegin(sm) + 0.3;
      const double end = sm > shifts ? beg + (o.Until - beg) / 2 : beg + 0.02;
      keeperReceipt(200 + sm, sm, beg, end, (sm + 1) % 4, 8000.0 + 250 * (sm % 4), std::to_string(sm));
    }
    q.SetSQL("UPDATE LOGTRAN SET KEEPER_ID = :KEEPER WHERE VIDOPL = :VID AND SMNUM >= :SM");
    Exec(q, {{"KEEPER", kKeeper}, {"VID", kStatementPay}, {"SM", stocked + 1}});

    // A station's register records, each closed shift, the change money put
    // in at its begin, the shop goods sold through it and the collection: the
    // goods are the same the shift log holds as the shift's shop revenue, so
    // that the shift report and the cash-flow report count the same money.
    // The open shift's deposit and collection so far are filed under shift 0.
    q.SetSQL(
        "INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA, CLIENT, PRIM) VALUES (:ID, :SM, :DATA, :KKM, :T, :S,"
        " :C, :PRIM)");
    int id = 0;
    auto op = [&](int sm, double at, int kkm, int type, std::int64_t sum) {
      ++id;
      Exec(q, {{"ID", id}, {"SM", sm}, {"DATA", TDbValue::DateTime(at)}, {"KKM", kkm}, {"T", type},
               {"S", TCurrency{sum}}, {"C", 1 + id % 2},
               {"PRIM", type == 0 ? TDbValue("Размен"_cp) : type == 1 ? TDbValue("Инкассация"_cp) : TDbValue()}});
    };
    for (int s = 1; s <= shifts; ++s) {
      const std::int64_t deposit = 5000000LL + 10000LL * (s % 7) * 100;
      const std::int64_t goods = shopRevenue[static_cast<std::size_t>(s)];
      const std::pair<int, std::int64_t> ops[] = {{0, deposit}, {4, goods}, {1, deposit / 2 + goods}};
      for (std::size_t k = 0; k < std::size(ops); ++k)
        op(s, ShiftBegin(s) + 0.01 + 0.2 * static_cast<double>(k), 1, ops[k].first, ops[k].second);
    }
    op(0, openBegin + (o.Until - openBegin) / 10, 1, 0, 30000000LL);
    op(0, openBegin + (o.Until - openBegin) / 2, 1, 1, 10000000LL);
  } else if (o.OptionalColumns) {
    q.SetSQL("INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA) VALUES (:ID, :SM, :DATA, :KKM, :T, :S)");
    for (int i = 1; i <= shifts * 2; ++i)
      Exec(q, {{"ID", i}, {"SM", 1 + (i - 1) / 2}, {"DATA", TDbValue::DateTime(ShiftBegin(1 + (i - 1) / 2) + 0.1)},
               {"KKM", 1}, {"T", i % 2 ? 1 : 2}, {"S", TCurrency{100000LL * i}}});
  }
}

void TStationFill::DatedTankBooks() {
  // The buffer tank is one of the station's tanks in every shift, marked as
  // the buffer (where the layout has the mark); its books follow below like
  // the others'.
  TIBDataSet buffer;
  Bind(buffer);
  buffer.SetSQL(std::string("INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, KODGSM, PRICE, GSMPRICE, PLOTN, UDVESBEG,"
                            " UDVES, UDVESEND, TEMPER, SILOTEMPER") +
                (o.OptionalColumns ? ", ISBUFFER" : "") +
                ") VALUES (:SM, :SILO, :NAME, :GSM, :KOD, :PRICE, :PRICE, :PLOTN, :PLOTN, :PLOTN, :PLOTN, 12.5, 12.5" +
                (o.OptionalColumns ? ", 1" : "") + ")");
  const TFuel& diesel = Fuels()[static_cast<std::size_t>(kBufferFuel)];
  for (int s = 1; s <= shifts; ++s)
    Exec(buffer, {{"SM", s}, {"SILO", kBufferSilo}, {"NAME", BufferTankName()}, {"GSM", FuelName(kBufferFuel)},
                  {"KOD", diesel.Code}, {"PRICE", TCurrency{diesel.Price}}, {"PLOTN", diesel.Density}});
  // The journal of a station: each operation's tolerance, half a per cent of
  // its waybill volume, and its balance, the litres its tank lines took in
  // (a receipt) or out (a pump-out, a transfer) against the waybill.
  db.ExecuteImmediate(
      "UPDATE PRX p SET DOPUSK = ROUND(p.CARVOLTTN * 0.005, 2), DELTA = COALESCE((SELECT SUM(ps.FACTL) FROM PRXSILO ps"
      " WHERE ps.OPNUM = p.OPNUM AND ps.TYPEOPER = IIF(p.PRIHOD = 1, 0, 1)), p.FACT1) - p.CARVOLTTN",
      &tr);
  // The dated data's closed shifts take in what the receipt journal holds:
  // each tank's receipts of the shift by the waybill (booked) and as
  // measured, and what a transfer moved into it as measured in both; the
  // book masses follow the book volumes at the shift's densities.
  const std::string receipts =
      " FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE (ps.TYPEOPER = 0 OR ps.OPNUM IS NULL AND"
      " p.PRIHOD = 1) AND COALESCE(p.COR, 0) = 0 AND p.SMNUM = s.SMNUM AND COALESCE(ps.SILONAME, p.SILONAME) ="
      " s.SILONAME), 0)";
  const std::string waybillKg = o.OptionalColumns
                                    ? "IIF(COALESCE(p.MASSAFROMTTN, 0) <> 0, p.MASSAFROMTTN, p.CARVOLTTN * p.UDVES)"
                                    : "p.CARVOLTTN * p.UDVES";
  db.ExecuteImmediate(
      "UPDATE SMSILO s SET SILOPRX = COALESCE((SELECT SUM(IIF(p.PRIHOD = 1 AND p.\"AUTO\" <> 4, p.CARVOLTTN, ps.FACTL))" +
          receipts + ", SILOPRKG = COALESCE((SELECT SUM(IIF(p.PRIHOD = 1 AND p.\"AUTO\" <> 4, " + waybillKg +
          ", ps.FACTL * ps.FACTPLOTN))" + receipts +
          ", PRXFACT = COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1))" + receipts +
          ", PRXFACTKG = COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1) * COALESCE(ps.FACTPLOTN, p.FACTPLOTN))" +
          receipts + " WHERE s.SMNUM <= " + std::to_string(shifts),
      &tr);
  // What left a tank otherwise than sold (pumped out, moved to another
  // tank, taken into production) is one of the tank's outflow lines of its
  // shift, as the station books it beside the sales: under a pay code of no
  // pay type (kMovedPay) with no money and no check, so that it counts in the
  // tank's outflow and in no sales or pay-type figure.
  db.ExecuteImmediate(
      "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, LITRE, KG, SUMMA, REVSUMMA, CHECKTYPE)"
      " SELECT s.SMNUM, s.SILONUM, s.GSMNAME, " + std::to_string(kMovedPay) + ", SUM(COALESCE(ps.FACTL, p.FACT1)),"
      " SUM(COALESCE(ps.FACTL, p.FACT1) * s.UDVES), 0, 0, 6 FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM"
      " JOIN SMSILO s ON s.SMNUM = p.SMNUM AND s.SILONAME = COALESCE(ps.SILONAME, p.SILONAME) WHERE"
      " COALESCE(p.COR, 0) = 0 AND (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL AND p.PRIHOD = 0) AND p.SMNUM <= " +
          std::to_string(shifts) + " GROUP BY s.SMNUM, s.SILONUM, s.GSMNAME",
      &tr);
  // Each tank's books chain from shift to shift: a shift begins where the
  // one before ended, takes in its receipts as measured (the book, by the
  // waybill) and gives out what was sold from it (the measuring can's pours
  // go back into it), pumped out of it and moved to another tank or into
  // production; the end is what is left. The first shift begins with enough
  // fuel that no shift goes below a reserve before its receipts, and each
  // tank holds the most it ever has.
  TIBDataSet sums;
  Bind(sums);
  sums.SetSQL(
      "SELECT s.SMNUM, s.SILONUM, COALESCE(s.PRXFACT, 0), COALESCE(s.SILOPRX, 0),"
      " COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = s.SMNUM AND l.SILONUM = s.SILONUM AND"
      " MOD(l.VIDOPL, 100) <> 5), 0),"
      " COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM"
      " WHERE COALESCE(p.COR, 0) = 0 AND p.SMNUM = s.SMNUM AND COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME AND"
      " (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL AND p.PRIHOD = 0)), 0)"
      " FROM SMSILO s WHERE s.SMNUM <= " + std::to_string(shifts) + " ORDER BY s.SILONUM, s.SMNUM");
  struct TTankShift {
    int Sm, Silo;
    double In, Booked, Out;
  };
  std::map<int, std::vector<TTankShift>> tanks;
  sums.Open();
  for (; !sums.Eof(); sums.Next())
    tanks[sums.Fields(1).AsInteger()].push_back({sums.Fields(0).AsInteger(), sums.Fields(1).AsInteger(),
                                                 sums.Fields(2).AsFloat(), sums.Fields(3).AsFloat(),
                                                 sums.Fields(4).AsFloat() + sums.Fields(5).AsFloat()});
  sums.Close();
  // The open shift's receipts so far, which the last closed shift's stock takes in.
  std::map<int, double> openIn;
  sums.SetSQL(
      "SELECT s.SILONUM, COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON"
      " ps.OPNUM = p.OPNUM WHERE (ps.TYPEOPER = 0 OR ps.OPNUM IS NULL AND p.PRIHOD = 1) AND COALESCE(p.COR, 0) = 0 AND"
      " p.SMNUM IN (0, " + std::to_string(shifts + 1) + ") AND COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME), 0)"
      " FROM SMSILO s WHERE s.SMNUM = " + std::to_string(shifts));
  for (sums.Open(); !sums.Eof(); sums.Next()) openIn[sums.Fields(0).AsInteger()] = sums.Fields(1).AsFloat();
  sums.Close();
  TIBDataSet put;
  Bind(put);
  put.SetSQL(
      "UPDATE SMSILO SET BEGVOLUME = :BEG, SILOBEGL = :BEG, SILOBEGCALCL = :BOOKBEG, PRIHOD = :IN_, RASHOD = :OUT_,"
      " SILORASHL = :OUT_, ENDVOLUME = :END_, SILOENDL = :END_, SILOENDCALCL = :BOOKEND, MAXVOLUME = :MAXV"
      " WHERE SMNUM = :SM AND SILONUM = :SILO");
  constexpr double kReserve = 2000.0;
  for (auto& [silo, books] : tanks) {
    double net = 0, lowest = 0;  // received less given out, and its lowest before a shift's receipts
    for (const TTankShift& t : books) {
      lowest = std::min(lowest, net - t.Out);
      net += t.In - t.Out;
    }
    const double opening = std::ceil((kReserve - lowest) / 100.0) * 100.0;
    double most = opening, stock = opening;
    for (const TTankShift& t : books) {
      most = std::max(most, stock + t.In);
      stock += t.In - t.Out;
    }
    most = std::max(most, stock + openIn[silo]);
    const double capacity = std::max(20000.0, std::ceil((most + 1000.0) / 5000.0) * 5000.0);
    stock = opening;
    double book = opening;
    for (const TTankShift& t : books) {
      const double end = stock + t.In - t.Out, bookEnd = book + t.Booked - t.Out;
      Exec(put, {{"BEG", stock}, {"BOOKBEG", book}, {"IN_", t.In}, {"OUT_", t.Out}, {"END_", end},
                 {"BOOKEND", bookEnd}, {"MAXV", capacity}, {"SM", t.Sm}, {"SILO", t.Silo}});
      stock = end;
      book = bookEnd;
    }
  }
  TankLineMeasures();
  db.ExecuteImmediate(
      "UPDATE SMSILO SET SILOBEGCALCKG = SILOBEGCALCL * UDVESBEG, SILOENDCALCKG = SILOENDCALCL * UDVESEND,"
      " SILORASHKG = SILORASHL * UDVES",
      &tr);
}

void TStationFill::TankLineMeasures() {
  // Each tank line of the journal measures its tank as it stood when the
  // operation began: the shift's begin stock (the open shift's is the last
  // closed one's end), what the journal took into and out of the tank
  // earlier in the shift, less what was sold from it before then (the
  // can's pours go back into it); after the operation the tank holds that
  // with the line's litres in, or less its litres out. The demo's tanks
  // have no calibration table: the level gauge reads the volume in
  // proportion to the tank's capacity, full at its height.
  constexpr double kTankHeightMm = 3000.0;
  const std::string open = std::to_string(shifts + 1);
  auto shift = [&open](const char* p) { return Cat(Cat("IIF(", p), Cat(".SMNUM = 0, ", open)) + Cat(Cat(", ", p), ".SMNUM)"); };
  TIBDataSet lines;
  Bind(lines);
  lines.SetSQL(
      "SELECT ps.OPNUM, ps.SILONUM, ps.TYPEOPER, ps.FACTL, s.MAXVOLUME, IIF(" + shift("p") + " > " +
      std::to_string(shifts) + ", s.ENDVOLUME, s.BEGVOLUME)"
      " + COALESCE((SELECT SUM(IIF(ps2.TYPEOPER = 0 OR ps2.OPNUM IS NULL AND p2.PRIHOD = 1, 1, -1) *"
      " COALESCE(ps2.FACTL, p2.FACT1)) FROM PRX p2 LEFT JOIN PRXSILO ps2 ON ps2.OPNUM = p2.OPNUM WHERE"
      " COALESCE(p2.COR, 0) = 0 AND " + shift("p2") + " = " + shift("p") + " AND COALESCE(ps2.SILONAME, p2.SILONAME) ="
      " s.SILONAME AND COALESCE(ps2.BEGTIME, p2.BEGTIME) < COALESCE(ps.BEGTIME, p.BEGTIME)), 0)"
      " - COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = " + shift("p") + " AND l.SILONUM = s.SILONUM"
      " AND MOD(l.VIDOPL, 100) <> 5 AND l.DATA < COALESCE(ps.BEGTIME, p.BEGTIME)), 0)"
      " FROM PRXSILO ps JOIN PRX p ON p.OPNUM = ps.OPNUM JOIN SMSILO s ON s.SMNUM = MINVALUE(" + shift("p") + ", " +
      std::to_string(shifts) + ") AND s.SILONAME = COALESCE(ps.SILONAME, p.SILONAME) WHERE COALESCE(p.COR, 0) = 0");
  struct TLine {
    int Op, Silo;
    double Before, After, Capacity;
  };
  std::vector<TLine> measured;
  for (lines.Open(); !lines.Eof(); lines.Next()) {
    auto litres = [](double v) { return std::round(v * 100.0) / 100.0; };
    const double before = litres(lines.Fields(5).AsFloat()), moved = lines.Fields(3).AsFloat();
    measured.push_back({lines.Fields(0).AsInteger(), lines.Fields(1).AsInteger(), before,
                        litres(lines.Fields(2).AsInteger() == 0 ? before + moved : before - moved), lines.Fields(4).AsFloat()});
  }
  lines.Close();
  TIBDataSet put;
  Bind(put);
  put.SetSQL(std::string("UPDATE PRXSILO SET VOLUMEBEFORE = :VB, VOLUMEAFTER = :VA") +
             (o.OptionalColumns ? ", SILOLEVELBEFORE = :LB, SILOLEVELAFTER = :LA" : "") +
             " WHERE OPNUM = :OP AND SILONUM = :SILO");
  auto level = [&](double volume, double capacity) {
    return capacity > 0 ? std::round(std::clamp(volume / capacity, 0.0, 1.0) * kTankHeightMm) : 0.0;
  };
  for (const TLine& l : measured) {
    put.ParamByName("VB").SetValue(l.Before);
    put.ParamByName("VA").SetValue(l.After);
    if (o.OptionalColumns) {
      put.ParamByName("LB").SetValue(level(l.Before, l.Capacity));
      put.ParamByName("LA").SetValue(level(l.After, l.Capacity));
    }
    put.ParamByName("OP").SetValue(l.Op);
    put.ParamByName("SILO").SetValue(l.Silo);
    put.ExecSQL();
  }
}

void TStationFill::Run() {
  Shifts();
  References();
  TanksAndNozzles();
  if (dated) PlacePours();
  Sales();
  if (dated) CanPours();
  if (dated) DatedShiftSales();
  Resets();
  Receipts();
  ScansAndLogins();
  if (dated) {
    Limits();
    BanknoteOperations();
    RefundChecks();
    Coupons();
    Waybills();
    Transfers();
    ProductionRuns();
    CardRefunds();
  }
  KeeperAndRegisters();
  if (dated) DatedTankBooks();
}

void FillStation(TIBDatabase& db, TIBTransaction& tr, const TFixtureOptions& o) { TStationFill(db, tr, o).Run(); }


void FillOffice(TIBDatabase& db, TIBTransaction& tr, const TFixtureOptions& o) {
  const double first = FirstShiftBegin(o);
  auto ShiftBegin = [first](int smNum) { return ShiftBeginFrom(first, smNum); };
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  std::vector<std::string> paths = o.StationPaths;
  if (paths.empty())
    for (int i = 1; i <= 3; ++i) paths.push_back(Cat("C:\\KORU\\DB\\STATION", std::to_string(i)) + "\\");
  q.SetSQL(
      "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, MOVRACODE, MOVRAPHONE, MOVRAADDRESS, MOVRAIP, IPPORT,"
      " MOVRAPOVERSION, LASTGETDATA, LASTGETSMENA, GPSLONG, GPSLAT, DBPATH, ISDELETE, USEFORREPORTS, MOVRATYPE)"
      " VALUES (:N, :NAME, :CODE, :PHONE, :ADDR, :IP, :PORT, :VER, :LAST, :LASTSM, :LON, :LAT, :PATH, :DEL, :USE,"
      " :T)");
  // Station n (from 1) of the office's list, by the name its records carry.
  auto stationName = [&paths](int n) {
    return paths[static_cast<std::size_t>(n - 1)] == kOwnStationFolder ? OwnStationName()
                                                                         : Cat("АЗС №"_cp, std::to_string(n));
  };
  // The office last took each station's data when its last closed shift
  // (the stations' Shifts) closed: that shift and its end.
  const int lastShift = std::max(1, o.Shifts);
  const double lastClosed = ShiftBegin(lastShift) + 0.5 - 1.0 / 86400;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int n = static_cast<int>(i) + 1;
    Exec(q, {{"N", n}, {"NAME", stationName(n)}, {"CODE", 100 + n},
             {"PHONE", Cat("+7 800 100-00-0", std::to_string(n))}, {"ADDR", Cat("Трасса М-"_cp, std::to_string(n)) + ", км 12"_cp},
             {"IP", "127.0.0.1"}, {"PORT", 211}, {"VER", Cat("5.2.", std::to_string(n))},
             {"LAST", TDbValue::DateTime(lastClosed)}, {"LASTSM", lastShift}, {"LON", 37.6 + n / 10.0},
             {"LAT", 55.7 + n / 10.0}, {"PATH", paths[i]}, {"DEL", 0}, {"USE", 1}, {"T", 0}});
  }
  // A station that was deleted and one kept out of reports.
  const int base = static_cast<int>(paths.size());
  Exec(q, {{"N", base + 1}, {"NAME", "Закрытая АЗС"_cp}, {"CODE", 900}, {"PHONE", TDbValue()}, {"ADDR", TDbValue()},
           {"IP", TDbValue()}, {"PORT", TDbValue()}, {"VER", TDbValue()}, {"LAST", TDbValue()}, {"LASTSM", TDbValue()},
           {"LON", TDbValue()}, {"LAT", TDbValue()}, {"PATH", "C:\\KORU\\DB\\CLOSED\\"}, {"DEL", 1}, {"USE", 1}, {"T", 0}});
  Exec(q, {{"N", base + 2}, {"NAME", "Склад ГСМ"_cp}, {"CODE", 901}, {"PHONE", TDbValue()}, {"ADDR", TDbValue()},
           {"IP", TDbValue()}, {"PORT", TDbValue()}, {"VER", TDbValue()}, {"LAST", TDbValue()}, {"LASTSM", TDbValue()},
           {"LON", TDbValue()}, {"LAT", TDbValue()}, {"PATH", "C:\\KORU\\DB\\STORE\\"}, {"DEL", 0}, {"USE", 0}, {"T", 1}});
  q.SetSQL(
      "INSERT INTO HISTAUTENF (DATA, USRNAME, CLIENT, ISOK, COMPNAME, DESCR, APPLTYPE, WINUSRNAME)"
      " VALUES (:DATA, :U, :C, :OK, :COMP, :DESCR, :APP, :WIN)");
  for (int i = 1; i <= 3; ++i)
    Exec(q, {{"DATA", TDbValue::DateTime(ShiftBegin(1) + i)}, {"U", "Оператор офиса"_cp}, {"C", 1}, {"OK", 0},
             {"COMP", "OFFICE-PC"}, {"DESCR", "Вход выполнен"_cp}, {"APP", 2}, {"WIN", "office"}});

  if (o.Until <= 0) return;
  // The dated data's office logins: the office's operator and a failed
  // attempt today, up to the moment, where the login history opens: hourly
  // over the last four hours, or over the part of the day gone when less.
  const double loginsFrom = std::max(std::floor(o.Until), o.Until - 4.0 / 24);
  for (int i = 1; i <= 3; ++i)
    Exec(q, {{"DATA", TDbValue::DateTime(loginsFrom + (o.Until - loginsFrom) * i / 4)}, {"U", i == 2 ? "admin" : "Оператор офиса"_cp},
             {"C", 1}, {"OK", i == 2 ? 1 : 0}, {"COMP", "OFFICE-PC"},
             {"DESCR", i == 2 ? TDbValue("Неверный пароль"_cp) : TDbValue("Вход выполнен"_cp)}, {"APP", 2}, {"WIN", "office"}});

  // Fuel price orders: three in 2011, the year the price-history chooser
  // opens on, and three in the dated period (the last one today), each for
  // every fuel and station; prices are written as the office writes them
  // ("48.50"), the first order of each run before any price was known.
  q.SetSQL(
      "INSERT INTO GSMCHANGEHISTORY (ID, OSNOVANIE, DATACHANGE, DATAAPPLY, \"OPERATOR\", FULLGSMLIST, FULLGSMOLDVALUES,"
      " FULLGSMVALUES, MOVRALIST) VALUES (:ID, :OSN, :AT, :APPLY, :OP, :GSM, :OLD, :NEW, :MOVRA)");
  {
    std::string gsm, movra;
    for (std::size_t k = 0; k < Fuels().size(); ++k) gsm += (k ? "\r\n" : "") + FuelName(static_cast<int>(k));
    for (std::size_t i = 0; i < paths.size(); ++i) movra += (i ? "\r\n" : "") + stationName(static_cast<int>(i) + 1);
    // The prices of step `step` of a run: the fuels' own prices less 1.50 a step back.
    auto prices = [](int stepsBack) {
      std::string out;
      for (std::size_t k = 0; k < Fuels().size(); ++k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(Fuels()[k].Price) / 10000.0 - 1.5 * stepsBack);
        out += (k ? "\r\n" : "") + std::string(buf);
      }
      return out;
    };
    const double runs[2] = {EncodeDate(2011, 3, 1) + 10.0 / 24, o.Until};
    int id = 0;
    for (int run = 0; run < 2; ++run)
      for (int step = 0; step < 3; ++step) {
        // 2011: March, June and September; the dated period: 20 and 10 days
        // before the moment and an hour before it.
        const double at = run == 0 ? runs[0] + 92.0 * step : runs[1] - (step == 2 ? 1.0 / 24 : 20.0 - 10.0 * step);
        ++id;
        Exec(q, {{"ID", id}, {"OSN", Cat("Приказ №"_cp, std::to_string(run == 0 ? 10 + step : 100 + step))},
                 {"AT", TDbValue::DateTime(at)}, {"APPLY", TDbValue::DateTime(std::min(std::floor(at) + 1, std::max(at, o.Until)))},
                 {"OP", Operators()[static_cast<std::size_t>(step % 3)]}, {"GSM", gsm},
                 {"OLD", step == 0 ? std::string() : prices(3 - step)}, {"NEW", prices(2 - step)}, {"MOVRA", movra}});
      }
  }

  // The dated data's card operations gathered from the stations over the
  // period: discount cards, and the network's own cards of two issuers
  // with their holders, sales and refunds.
  TRand rnd(o.Seed + 77);
  const double from = FirstShiftBegin(o), span = o.Until - from, today = std::floor(o.Until);
  const int days = std::max(1, static_cast<int>(span));
  q.SetSQL(
      "INSERT INTO DSCCARDS (CARDNUM, MOVRANAME, GSM, DAT, VIDOPL, SUMLITER, SUMRUBL)"
      " VALUES (:CARD, :STATION, :GSM, :AT, :VID, :L, :S)");
  for (int i = 0; i < 4 * days; ++i) {
    const int k = rnd.Int(0, 3), station = 1 + i % static_cast<int>(paths.size());
    const double litres = rnd.Int(1000, 5000) / 100.0;
    // The last is today's, before the moment.
    double at = from + span * (i + 0.5) / (4 * days);
    if (i == 4 * days - 1) at = std::max(at, today + (o.Until - today) / 2);
    Exec(q, {{"CARD", DiscountCard(i)}, {"STATION", stationName(station)}, {"GSM", FuelName(k)},
             {"AT", TDbValue::DateTime(at)}, {"VID", i % 3 ? kCashPay : 1},
             {"L", litres},
             {"S", TCurrency{MoneyOf(litres, Fuels()[static_cast<std::size_t>(k)].Price)}}});
  }
  q.SetSQL("INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (:ID, :NAME)");
  for (int i = 0; i < 3; ++i) Exec(q, {{"ID", i + 1}, {"NAME", Buyers()[static_cast<std::size_t>(i)]}});
  q.SetSQL("INSERT INTO TY_EMITENTS (NEMITENT, CONTR_ID, ISMAIN) VALUES (:N, :C, :MAIN)");
  Exec(q, {{"N", 1}, {"C", 1}, {"MAIN", 1}});
  Exec(q, {{"N", 2}, {"C", 3}, {"MAIN", 0}});
  q.SetSQL("INSERT INTO TY_CARD (ID, HOLDER, NEMITENT) VALUES (:ID, :H, :N)");
  const std::string holders[] = {"Иванов Иван Иванович"_cp, "Захарченко Яков"_cp, "Brown Bob"};
  for (int c = 1; c <= 6; ++c) Exec(q, {{"ID", c}, {"H", holders[c % 3]}, {"N", 1 + c % 2}});
  // Card 1 changed hands in the middle of the period.
  q.SetSQL("INSERT INTO TY_HOLDERHIST (CARD_ID, BEGDATE, ENDDATE, HOLDER) VALUES (1, :B, :E, :H)");
  Exec(q, {{"B", TDbValue::DateTime(from - 30)}, {"E", TDbValue::DateTime(from + span / 2)}, {"H", holders[2]}});
  Exec(q, {{"B", TDbValue::DateTime(from + span / 2)}, {"E", TDbValue()}, {"H", holders[1]}});
  for (const char* table : {"TY_LOGTRAN_BK", "TY_LOGTRAN_DK"}) {
    q.SetSQL(Cat(Cat("INSERT INTO ", table),
                 " (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME, PLOTN, MOVRANUMBER,"
                 " MOVRANAME) VALUES (:ID, :AT, :BUYER, :CARD, :BACK, :L, :S, :BASE, :PRICE, :GSM, :PLOTN, :N, :STATION)"));
    int k = 0, station = 1, card = 1;
    double litres = 0;
    for (int i = 1; i <= 3 * days; ++i) {
      // A refund gives back whole litres of the sale before it, at its
      // card, station and price; its flag makes them count back.
      const bool back = i % 9 == 0;
      const int kNew = rnd.Int(0, 3);
      const double litresNew = rnd.Int(1000, 6000) / 100.0;
      if (back) {
        litres = std::min(std::floor(litres), 2.0 + i % 3);
      } else {
        k = kNew, station = 1 + i % static_cast<int>(paths.size()), card = 1 + i % 6, litres = litresNew;
      }
      const std::int64_t price = Fuels()[static_cast<std::size_t>(k)].Price;
      const std::int64_t paid = std::string(table) == "TY_LOGTRAN_DK" ? price - 15000 : price;
      // The last two are today's, before the moment, where the period
      // dialogs open, however little of the day has gone.
      double at = from + span * (i + 0.3) / (3 * days + 1);
      if (i > 3 * days - 2) at = std::max(at, today + (o.Until - today) * (i - (3 * days - 2)) / 3);
      Exec(q, {{"ID", i}, {"AT", TDbValue::DateTime(at)},
               {"BUYER", OwnCardNumber(card)}, {"CARD", card}, {"BACK", back ? 1 : 0},
               {"L", litres}, {"S", TCurrency{MoneyOf(litres, paid)}}, {"BASE", static_cast<double>(price) / 10000.0},
               {"PRICE", static_cast<double>(paid) / 10000.0}, {"GSM", FuelName(k)},
               {"PLOTN", Fuels()[static_cast<std::size_t>(k)].Density}, {"N", station}, {"STATION", stationName(station)}});
    }
  }
}

}  // namespace

bool DefaultForcedWrites() {
  const char* v = std::getenv("KORU_FIXTURE_FORCED_WRITES");
  return !(v && std::string(v) == "0");
}

double ShiftBegin(int smNum) { return ShiftBeginFrom(kFixtureFirstShift, smNum); }

TLogTranRow MakeLogTranRow(std::uint32_t seed, int index, int shifts, int rows) {
  return MakeLogTranRowFrom(kFixtureFirstShift, seed, index, shifts, rows);
}

namespace {
TLogTranRow MakeLogTranRowFrom(double first, std::uint32_t seed, int index, int shifts, int rows) {
  TRand rnd(static_cast<std::uint64_t>(seed) * 1000003ULL + static_cast<std::uint64_t>(index));
  TLogTranRow r;
  r.IndexSale = index;
  shifts = std::max(1, shifts);
  rows = std::max(1, rows);
  // Row i belongs to shift s exactly when (s-1)*rows/shifts < i <= s*rows/shifts.
  r.SmNum = static_cast<int>((static_cast<long long>(index - 1) * shifts) / rows) + 1;
  while (r.SmNum > 1 && index <= (r.SmNum - 1) * static_cast<long long>(rows) / shifts) --r.SmNum;
  while (index > r.SmNum * static_cast<long long>(rows) / shifts) ++r.SmNum;
  const int firstOfShift = static_cast<int>((r.SmNum - 1) * static_cast<long long>(rows) / shifts) + 1;
  const int perShift = std::max(1, rows / shifts);
  r.Data = ShiftBeginFrom(first, r.SmNum) + (0.48 * (index - firstOfShift)) / perShift + rnd.Int(0, 59) / 86400.0;
  const int k = rnd.Int(0, 3);
  r.GsmName = FuelName(k);
  r.KodGsm = Fuels()[static_cast<std::size_t>(k)].Code;
  r.GsmPrice = Fuels()[static_cast<std::size_t>(k)].Price;
  r.Plotn = Fuels()[static_cast<std::size_t>(k)].Density;
  static const int payTypes[] = {1, 1, 2, 3, 101, 102};
  r.VidOpl = payTypes[rnd.Int(0, 5)];
  r.SubVidOpl = r.VidOpl > 100 ? std::string(1, static_cast<char>('A' + index % 3)) : std::string();
  r.Liter = rnd.Int(500, 6000) / 100.0;
  r.Summa = RoundCurrency2(r.Liter * static_cast<double>(r.GsmPrice) / 10000.0);
  r.Pokupatel = r.VidOpl == 1 ? std::string() : Buyers()[static_cast<std::size_t>(rnd.Int(0, 3))];
  r.IdCnt = r.VidOpl >= 100 ? std::to_string(rnd.Int(1, 4)) : std::string();
  r.TrkNum = rnd.Int(1, 4);
  r.SiloNum = k + 1;
  return r;
}
}  // namespace

std::string FixtureScriptDir() {
  const char* env = std::getenv("KORU_FIXTURE_DB_DIR");
  if (env && *env) return env;
  return KORU_FIXTURE_DB_SOURCE_DIR;
}

void RunSqlScript(TIBDatabase& db, const std::string& text) {
  std::string term = ";";
  std::string cur;
  std::size_t i = 0, n = text.size();
  auto flush = [&]() {
    std::size_t b = cur.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
      cur.clear();
      return;
    }
    std::string stmt = cur.substr(b);
    while (!stmt.empty() && std::isspace(static_cast<unsigned char>(stmt.back()))) stmt.pop_back();
    cur.clear();
    std::string upper = AnsiUpperCase(stmt);
    if (upper.rfind("SET TERM", 0) == 0) {
      std::string t = stmt.substr(8);
      std::size_t tb = t.find_first_not_of(" \t");
      term = tb == std::string::npos ? ";" : t.substr(tb);
      std::size_t te = term.find_first_of(" \t\r\n");
      if (te != std::string::npos) term.resize(te);
      return;
    }
    db.ExecuteImmediate(stmt);
  };
  while (i < n) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      std::size_t j = text.find(c, i + 1);
      j = j == std::string::npos ? n : j + 1;
      cur.append(text, i, j - i);
      i = j;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      std::size_t j = text.find('\n', i);
      i = j == std::string::npos ? n : j;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      std::size_t j = text.find("*/", i + 2);
      i = j == std::string::npos ? n : j + 2;
    } else if (text.compare(i, term.size(), term) == 0) {
      i += term.size();
      flush();
    } else {
      cur += c;
      ++i;
    }
  }
  flush();
}

namespace {

// The built databases kept by KeepBuiltFixtures: by the text of what makes
// their content (the options and the scripts), the kept copy's path.
struct TKeptFixtures {
  std::mutex Lock;
  std::string Folder;
  std::map<std::string, std::string> Files;
};
TKeptFixtures& KeptFixtures() {
  static TKeptFixtures* kept = new TKeptFixtures();  // used until the process ends
  return *kept;
}

std::string FixtureKey(const TFixtureOptions& o, const std::vector<std::string>& scripts) {
  std::ostringstream key;
  key.precision(17);
  key << static_cast<int>(o.Kind) << '|' << o.OptionalColumns << '|' << o.Seed << '|' << o.Shifts << '|'
      << o.LogTranRows << '|' << o.Until << '|' << o.ForcedWrites << '|' << o.User << '|' << o.StationPaths.size();
  for (const std::string& s : o.StationPaths) key << '|' << s.size() << ':' << s;
  for (const std::string& t : scripts) key << '|' << t.size() << ':' << t;
  return key.str();
}

}  // namespace

void KeepBuiltFixtures(const std::string& folder) {
  TKeptFixtures& kept = KeptFixtures();
  std::lock_guard<std::mutex> lock(kept.Lock);
  if (kept.Folder != folder) kept.Files.clear();
  kept.Folder = folder;
}

void CreateFixtureDb(const std::string& path, const TFixtureOptions& options) {
  const bool remote = path.find(':') != std::string::npos && path.find('/') != std::string::npos &&
                      path.find('/') < path.find(':');
  if (!remote) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (!options.Overwrite) throw EInOutError("The fixture database " + path + " already exists");
      std::filesystem::remove(path, ec);
    }
  }
  const char* scripts[3] = {nullptr, nullptr, nullptr};
  switch (options.Kind) {
    case TFixtureKind::Station:
      scripts[0] = "station.sql";
      scripts[1] = "waybills.sql";
      if (options.OptionalColumns) scripts[2] = "station_optional.sql";
      break;
    case TFixtureKind::Office:
      scripts[0] = "office.sql";
      scripts[1] = "waybills.sql";
      break;
    case TFixtureKind::Trade: scripts[0] = "trade.sql"; break;
  }
  std::vector<std::string> texts;
  for (const char* s : scripts)
    if (s) texts.push_back(ReadText(FixtureScriptDir() + "/" + s));

  // A database built before with the same options: a copy of its closed file.
  TKeptFixtures& kept = KeptFixtures();
  std::string key, keptFolder;
  if (!remote) {
    std::lock_guard<std::mutex> lock(kept.Lock);
    keptFolder = kept.Folder;
    if (!keptFolder.empty()) {
      key = FixtureKey(options, texts);
      auto it = kept.Files.find(key);
      if (it != kept.Files.end()) {
        std::error_code ec;
        std::filesystem::copy_file(it->second, path, ec);
        if (ec) throw EInOutError("The fixture database " + path + " cannot be written: " + ec.message());
        return;
      }
    }
  }

  TIBDatabase db;
  db.DatabaseName = path;
  db.Params.SetValue("user_name", options.User);
  if (!options.Password.empty()) db.Params.SetValue("password", options.Password);
  db.Params.SetValue("lc_ctype", "WIN1251");
  db.CreateDatabase(8192, "WIN1251", options.ForcedWrites);
  for (const std::string& t : texts) RunSqlScript(db, t);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  switch (options.Kind) {
    case TFixtureKind::Station: FillStation(db, tr, options); break;
    case TFixtureKind::Office: FillOffice(db, tr, options); break;
    case TFixtureKind::Trade: break;  // its known rows are part of trade.sql
  }
  tr.Commit();
  db.Close();

  if (!keptFolder.empty()) {
    // Kept under a name of its own; a copy that fails only costs the next
    // call a build.
    std::lock_guard<std::mutex> lock(kept.Lock);
    if (kept.Folder == keptFolder && !kept.Files.count(key)) {
      const std::string copy =
          (std::filesystem::path(keptFolder) / ("kept_fixture_" + std::to_string(kept.Files.size() + 1) + ".FDB")).string();
      std::error_code ec;
      std::filesystem::remove(copy, ec);
      if (std::filesystem::copy_file(path, copy, ec) && !ec) kept.Files.emplace(key, copy);
    }
  }
}

}  // namespace koru::fixture
