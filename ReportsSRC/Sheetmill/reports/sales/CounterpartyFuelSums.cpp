// The period's sums per counterparty and fuel, in one pass.
#include "ReportsSRC/Sheetmill/reports/sales/CounterpartyFuelSums.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace statements {

std::string WithoutTrailingBlanks(const std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

bool EngineTextNumber(const std::string& text, double& value) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string t = text.substr(b, e - b);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digitsFrom = i;
  int digits = 0;
  auto isDigit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  for (; isDigit(i); ++i) ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!isDigit(i)) return false;
    while (isDigit(i)) ++i;
  }
  if (i != t.size()) return false;
  // from_chars takes neither a leading "+" nor the current locale.
  const char* from = t.data() + digitsFrom;
  // Beyond a double the engine fails too (numeric overflow).
  const auto r = std::from_chars(from, t.data() + t.size(), value);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  if (digitsFrom > 0 && t[0] == '-') value = -value;
  return true;
}

// ---- Counterparty names ---------------------------------------------------

struct TCounterpartyNames::TData {
  std::vector<TMatch> List;  // in name (then id) order
  std::unordered_map<std::string, std::vector<int>> ByText;  // CONTRAGENT: CONTR_ID as text
  std::unordered_map<std::int64_t, std::vector<int>> ById;   // VDContractor: ID
};

TCounterpartyNames::TCounterpartyNames(TIBDatabase& db, bool contragent) : db_(db), contragent_(contragent) {}
TCounterpartyNames::~TCounterpartyNames() = default;

void TCounterpartyNames::Load() {
  data_ = std::make_unique<TData>();
  // The engine ranks the names itself: equal names (by its collation) share
  // a rank, so the report's order does not depend on a collation guessed here.
  const std::string sql =
      contragent_ ? "SELECT CONTR_ID AS ID, NAME, DENSE_RANK() OVER (ORDER BY NAME) AS NAMERANK\r\nFROM CONTRAGENT\r\n"
                    "ORDER BY NAME, CONTR_ID"
                  : "SELECT ID, NAME, DENSE_RANK() OVER (ORDER BY NAME) AS NAMERANK\r\nFROM VDContractor\r\n"
                    "ORDER BY NAME, ID";
  TReportQuery q(db_, sql, {}, TReportQuery::TRowCap::None);
  q.Open();
  if (q.Eof()) return;
  TField& id = q.Field("ID");
  TField& name = q.Field("NAME");
  TField& rank = q.Field("NAMERANK");
  for (; !q.Eof(); q.Next()) {
    if (id.IsNull()) continue;
    const int position = static_cast<int>(data_->List.size());
    data_->List.push_back({name.IsNull() ? 0 : static_cast<int>(rank.AsLargeInt()), position, name.AsString()});
    if (contragent_) data_->ByText[std::to_string(id.AsLargeInt())].push_back(position);
    else data_->ById[id.AsLargeInt()].push_back(position);
  }
}

std::vector<TCounterpartyNames::TMatch> TCounterpartyNames::Of(bool idNull, const std::string& id) {
  if (!data_) Load();
  const std::vector<int>* found = nullptr;
  if (contragent_) {
    // COALESCE(IDCnt, 0) = CAST(CONTR_ID AS VARCHAR(10)), trailing blanks aside.
    auto it = data_->ByText.find(idNull ? std::string("0") : WithoutTrailingBlanks(id));
    if (it != data_->ByText.end()) found = &it->second;
  } else if (!idNull) {
    // IDCnt = ID: the text read as a number; text that is none failed the
    // engine's statement, and fails here with the id named.
    double v = 0;
    if (!EngineTextNumber(id, v))
      throw EStatementError("Код контрагента продажи не является числом: \""_cp + id + "\"");
    if (v == std::floor(v) && std::fabs(v) < 9.2e18) {
      auto it = data_->ById.find(static_cast<std::int64_t>(v));
      if (it != data_->ById.end()) found = &it->second;
    }
  }
  if (!found) return {TMatch()};
  std::vector<TMatch> out;
  for (int p : *found) out.push_back(data_->List[static_cast<std::size_t>(p)]);
  return out;
}

// ---- Sums -----------------------------------------------------------------

namespace {

// A group of the grouped statement: the fuel (its index among the fuels
// seen) and the counterparty id (NULL or its text without trailing blanks).
struct TGroupKey {
  int Fuel = 0;
  bool IdNull = false;
  std::string Id;
  bool operator==(const TGroupKey&) const = default;
};
struct TGroupKeyHash {
  std::size_t operator()(const TGroupKey& k) const {
    return (std::hash<std::string>()(k.Id) * 31 + static_cast<std::size_t>(k.Fuel)) * 2 + (k.IdNull ? 1 : 0);
  }
};
struct TGroupSums {
  double Litre = 0, Kg = 0;
  std::int64_t Money = 0;  // ten-thousandths
};
using TGroups = std::unordered_map<TGroupKey, TGroupSums, TGroupKeyHash>;

// A result row of the grouped statement: a group met with one counterparty.
struct TResultRow {
  int NameRank, Column;
  bool HasId;  // false (NULL) orders first
  const std::string* Id;
  int Position;
  std::string Name;
  const TGroupSums* Sums;
  auto Order() const { return std::tie(NameRank, Column, HasId, *Id, Position); }
};

// A seen fuel: NULL or its text without trailing blanks (how the engine
// groups it), the text of its first sale (the column heading) and its column.
struct TSeenFuel {
  bool Null = false;
  std::string Key, Heading;
  int Column = -1;
};

}  // namespace

struct TPeriodSums::TData {
  std::vector<TSeenFuel> Fuels;
  std::unordered_map<std::int32_t, TGroups> ByPayType;
};

TPeriodSums::TPeriodSums(TIBDatabase& db, int rowLimit, const std::vector<TPayType>& payTypes, TDateTime beg,
                         TDateTime end, const std::string& counted, const TReportQuery::TParams& params)
    : rowLimit_(rowLimit), data_(std::make_unique<TData>()) {
  if (payTypes.empty()) return;
  std::vector<TSeenFuel>& seen = data_->Fuels;
  int nullFuel = -1;
  std::unordered_map<std::string, int> fuelOf;
  {
    TReportQuery::TParams all = params;
    all.push_back({"BegDate", TDbValue::DateTime(beg)});
    all.push_back({"EndDate", TDbValue::DateTime(end)});
    // Every sale of the pay types makes the fuel columns; the clause decides
    // which of them the lines sum.
    TReportQuery q(db,
                   "SELECT a.VidOpl, a.GSMName, a.IDCnt, a.Liter, a.Summa, a.MASSA, a.Plotn,\r\n"
                   "CASE WHEN (1 = 1 " + counted + ") THEN 1 ELSE 0 END AS COUNTED\r\nFROM LogTran a\r\n"
                   "WHERE (a.DATA BETWEEN :BegDate AND :EndDate) " + FuelListClause(payTypes),
                   all, TReportQuery::TRowCap::None);
    q.Open();
    if (!q.Eof()) {
      TField& vidOpl = q.Field("VIDOPL");
      TField& gsm = q.Field("GSMNAME");
      TField& id = q.Field("IDCNT");
      TField& liter = q.Field("LITER");
      TField& summa = q.Field("SUMMA");
      TField& massa = q.Field("MASSA");
      TField& plotn = q.Field("PLOTN");
      TField& inLines = q.Field("COUNTED");
      TGroupKey key;
      std::string text;
      for (; !q.Eof(); q.Next()) {
        if (gsm.IsNull()) {
          if (nullFuel < 0) {
            nullFuel = static_cast<int>(seen.size());
            seen.push_back({true, std::string(), std::string()});
          }
          key.Fuel = nullFuel;
        } else {
          text = gsm.AsString();
          auto [it, added] = fuelOf.emplace(WithoutTrailingBlanks(text), static_cast<int>(seen.size()));
          if (added) seen.push_back({false, it->first, text});
          key.Fuel = it->second;
        }
        if (inLines.AsInteger() == 0) continue;
        key.IdNull = id.IsNull();
        key.Id = key.IdNull ? std::string() : WithoutTrailingBlanks(id.AsString());
        TGroupSums& s = data_->ByPayType[vidOpl.AsInteger()][key];
        if (!liter.IsNull()) s.Litre += liter.AsFloat();
        if (!summa.IsNull()) s.Money += summa.AsCurrency();
        if (!massa.IsNull() && massa.AsFloat() != 0) s.Kg += massa.AsFloat();
        else if (!liter.IsNull() && !plotn.IsNull()) s.Kg += liter.AsFloat() * plotn.AsFloat();
      }
    }
  }
  CheckFuelColumnCount(static_cast<int>(seen.size()));

  // The engine orders the fuel names as the column's own type and collation
  // (names it holds equal share a rank, and a column): the names go to it
  // as one text, split by a character none of them holds.
  std::vector<int> named;
  for (int i = 0; i < static_cast<int>(seen.size()); ++i)
    if (!seen[static_cast<std::size_t>(i)].Null) named.push_back(i);
  std::vector<std::pair<int, int>> ranked;  // (rank, fuel)
  if (!named.empty()) {
    char sep = 1;
    for (; sep < ' '; ++sep)
      if (std::none_of(named.begin(), named.end(),
                       [&](int i) { return seen[static_cast<std::size_t>(i)].Key.find(sep) != std::string::npos; }))
        break;
    std::string joined;
    for (int i : named) joined += seen[static_cast<std::size_t>(i)].Key + sep;
    if (sep == ' ' || joined.size() > 32765)
      throw EStatementError("Названия ГСМ не удается упорядочить: "_cp + joined.substr(0, 200));
    TReportQuery q(db,
                   "SELECT GSM, DENSE_RANK() OVER (ORDER BY CAST(GSM AS TYPE OF COLUMN LOGTRAN.GSMNAME)) AS GSMRANK\r\n"
                   "FROM (WITH RECURSIVE F (REST, GSM) AS (\r\n"
                   "SELECT CAST(:Names AS VARCHAR(32765)), CAST(NULL AS VARCHAR(32765)) FROM RDB$DATABASE\r\n"
                   "UNION ALL\r\n"
                   "SELECT SUBSTRING(REST FROM POSITION(CAST(:Sep AS VARCHAR(1)) IN REST) + 1),\r\n"
                   "SUBSTRING(REST FROM 1 FOR POSITION(CAST(:Sep AS VARCHAR(1)) IN REST) - 1)\r\n"
                   "FROM F WHERE REST <> '')\r\n"
                   "SELECT GSM FROM F WHERE GSM IS NOT NULL)",
                   {{"Names", TDbValue(joined)}, {"Sep", TDbValue(std::string(1, sep))}}, TReportQuery::TRowCap::None);
    for (q.Open(); !q.Eof(); q.Next()) {
      auto it = fuelOf.find(q.Field("GSM").AsString());
      if (it != fuelOf.end()) ranked.emplace_back(static_cast<int>(q.Field("GSMRANK").AsLargeInt()), it->second);
    }
    if (ranked.size() != named.size())
      throw EStatementError("Названия ГСМ не удается упорядочить: "_cp + joined.substr(0, 200));
    // Equal ranks: the first in byte order heads the column.
    std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
      return std::tie(a.first, seen[static_cast<std::size_t>(a.second)].Key) <
             std::tie(b.first, seen[static_cast<std::size_t>(b.second)].Key);
    });
  }
  if (nullFuel >= 0) {
    seen[static_cast<std::size_t>(nullFuel)].Column = 0;
    fuels_.push_back(std::string());
  }
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    TSeenFuel& f = seen[static_cast<std::size_t>(ranked[i].second)];
    if (i > 0 && ranked[i].first == ranked[i - 1].first) {
      f.Column = seen[static_cast<std::size_t>(ranked[i - 1].second)].Column;
      continue;
    }
    f.Column = static_cast<int>(fuels_.size());
    fuels_.push_back(f.Heading);
  }
  // The fuel statement was capped at the row limit like the others.
  const int limit = rowLimit_;
  if (fuels_.size() > static_cast<std::size_t>(limit)) RaiseTooManyRows(limit);
}

TPeriodSums::~TPeriodSums() = default;

std::vector<TCounterpartyLine> TPeriodSums::Lines(std::int32_t payCode, TCounterpartyNames& names) const {
  std::vector<TResultRow> rows;
  auto groups = data_->ByPayType.find(payCode);
  if (groups != data_->ByPayType.end())
    for (const auto& [key, sums] : groups->second) {
      const int column = data_->Fuels[static_cast<std::size_t>(key.Fuel)].Column;
      for (TCounterpartyNames::TMatch& m : names.Of(key.IdNull, key.Id))
        rows.push_back({m.Rank, column, !key.IdNull, &key.Id, m.Position, std::move(m.Name), &sums});
    }
  const int limit = rowLimit_;
  if (rows.size() > static_cast<std::size_t>(limit)) RaiseTooManyRows(limit);
  std::sort(rows.begin(), rows.end(), [](const TResultRow& a, const TResultRow& b) { return a.Order() < b.Order(); });

  // The counterparties in the order their first row comes (rows of one
  // counterparty need not be adjacent when names repeat).
  std::vector<TCounterpartyLine> lines;
  std::unordered_map<std::string, std::size_t> lineOf;
  for (const TResultRow& r : rows) {
    const std::string shown = r.HasId ? *r.Id : std::string("0");
    auto [it, added] = lineOf.emplace(shown, lines.size());
    if (added) lines.push_back({r.Name, shown, std::vector<TFuelCell>(fuels_.size())});
    TFuelCell& c = lines[it->second].Cells[static_cast<std::size_t>(r.Column)];
    c.Sold = true;
    c.Litre += r.Sums->Litre;
    c.Kg += r.Sums->Kg;
    c.Summa += static_cast<double>(r.Sums->Money) / 10000.0;
  }
  return lines;
}

}  // namespace statements
}  // namespace koru
