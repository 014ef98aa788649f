// The money data of the shift report beyond the fuel lists: the cash taken
// through each cash register (checks table BCHECK), the cash-register
// operations journal (KKMOPER) and the goods sold through the cash
// registers' goods sections (the trade department databases). Read by the
// money section; the sums only, no output.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace koru {

class TCloseSmenaRep;
class TIBDatabase;

// Entries kept in the order of first appearance, found by key in constant
// time (the lists of pay types, VAT rates and fuels of one report).
template <class T>
class TOrderedSums {
 public:
  T& Get(const std::string& key) {
    auto [it, added] = index_.try_emplace(key, items_.size());
    if (added) items_.emplace_back(key, T{});
    return items_[it->second].second;
  }
  const T* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const std::vector<std::pair<std::string, T>>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  void Clear() {
    items_.clear();
    index_.clear();
  }

 private:
  std::vector<std::pair<std::string, T>> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

// One row of VAT sums of goods sales.
struct C_Rec_Summa {
  double ZSum = 0;   // purchase sum
  double RSum = 0;   // retail sum
  double Count = 0;  // quantity
  int TCount = 0;    // goods lines added
};
using TNdsList = TOrderedSums<C_Rec_Summa>;

// Finds or appends the row of Key and adds the amounts and one line.
void AddRecSumma(TNdsList& List, const std::string& Key, double Count, double ZSum, double RSum);

// The goods sums by cash-register section (S) and pay type (P):
// S_P, S_P + "К" (quantity), S_P + "C" (lines), S_Н / S_Б (cash / non-cash
// sum) with their "C" and "К" forms. A key never written reads as 0.
using TDeptSums = std::map<std::string, double>;
double DeptSum(const TDeptSums& Sums, const std::string& Key);

// Every goods sale and return of the report's period in the trade
// departments of TovarDepList, as section sums and VAT rows. A department
// whose database file is missing is skipped; a connection or query error is
// raised labelled "ПрочитатьСуммыДляТоваровПоСекциямККМ".
void LoadGoodsSalesByKKMSection(TCloseSmenaRep& Rep, TDeptSums& DeptSums, TNdsList& NdsList);

// The cash sums of the registers (register number = stored KKM + 1) for the
// shifts Beg .. End; empty when the checks have none. A failing query raises.
std::map<int, double> LoadBCheckSums(TCloseSmenaRep& Rep, std::int32_t Beg, std::int32_t End);

// The cash-register operation sums of the report, read once from its
// KKMOPER copies (all zero without the table).
class TKKMOperSums {
 public:
  explicit TKKMOperSums(TCloseSmenaRep& Rep);
  // Received (type 0) and handed over (type 1) of a shift and register;
  // false when the journal has no row of the shift (the open shift's rows
  // are kept under shift 0).
  bool LoadKKMOperSums(std::int32_t SmNum, std::int32_t KKM, double& Received, double& HandedOver) const;
  // Whether the shift has goods operations (types 2 or 4); the type-4 sum of
  // a register (KKM >= 0), 0 otherwise.
  bool HasGoodsOperations(std::int32_t SmNum) const;
  double GoodsSum(std::int32_t SmNum, std::int32_t KKM) const;

 private:
  bool HasTable_ = false;
  bool IsCurrent_ = false;
  std::map<std::tuple<int, int, int>, double> query_;  // the journal: shift, register, type
  std::map<int, bool> queryShifts_;
  std::map<std::tuple<int, int, int>, double> data_;   // the report's copy
  std::map<int, bool> goodsShifts_;
};


}  // namespace koru
