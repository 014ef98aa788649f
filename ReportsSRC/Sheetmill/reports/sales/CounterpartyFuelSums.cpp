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

// A group of the grouped statement: fuel and counterparty id, each NULL or
// its text without trailing blanks.
struct TGroupKey {
  bool GsmNull = false, IdNull = false;
  std::string Gsm, Id;
  bool operator==(const TGroupKey&) const = default;
};
struct TGroupKeyHash {
  std::size_t operator()(const TGroupKey& k) const {
    const std::size_t h = std::hash<std::string>()(k.Gsm) * 31 + std::hash<std::string>()(k.Id);
    return h * 4 + (k.GsmNull ? 2 : 0) + (k.IdNull ? 1 : 0);
  }
};
struct TGroupSums {
  double Litre = 0, Kg = 0;
  std::int64_t Money = 0;  // ten-thousandths
};

// A result row of the grouped statement: a group met with one counterparty.
struct TResultRow {
  int NameRank, GsmRank;
  bool HasId;  // false (NULL) orders first
  const std::string* Id;
  int Position;
  std::string Name;
  int Column;
  const TGroupSums* Sums;
  auto Order() const { return std::tie(NameRank, GsmRank, HasId, *Id, Position); }
};

}  // namespace

std::vector<TCounterpartyLine> CounterpartyFuelLines(TIBDatabase& db, TCounterpartyNames& names,
                                                     const std::vector<std::string>& fuels, const std::string& where,
                                                     const TReportQuery::TParams& params) {
  std::unordered_map<TGroupKey, TGroupSums, TGroupKeyHash> groups;
  {
    TReportQuery q(db, "SELECT a.GSMName, a.IDCnt, a.Liter, a.Summa, a.MASSA, a.Plotn\r\nFROM LogTran a\r\nWHERE " + where,
                   params, TReportQuery::TRowCap::None);
    q.Open();
    if (!q.Eof()) {
      TField& gsm = q.Field("GSMNAME");
      TField& id = q.Field("IDCNT");
      TField& liter = q.Field("LITER");
      TField& summa = q.Field("SUMMA");
      TField& massa = q.Field("MASSA");
      TField& plotn = q.Field("PLOTN");
      TGroupKey key;
      for (; !q.Eof(); q.Next()) {
        key.GsmNull = gsm.IsNull();
        key.Gsm = key.GsmNull ? std::string() : WithoutTrailingBlanks(gsm.AsString());
        key.IdNull = id.IsNull();
        key.Id = key.IdNull ? std::string() : WithoutTrailingBlanks(id.AsString());
        TGroupSums& s = groups[key];
        if (!liter.IsNull()) s.Litre += liter.AsFloat();
        if (!summa.IsNull()) s.Money += summa.AsCurrency();
        if (!massa.IsNull() && massa.AsFloat() != 0) s.Kg += massa.AsFloat();
        else if (!liter.IsNull() && !plotn.IsNull()) s.Kg += liter.AsFloat() * plotn.AsFloat();
      }
    }
  }

  // A fuel's column and its place in the engine's order of fuels: the first
  // column of the same text; NULL comes before every fuel and fills the
  // column of the empty name, as its empty text found it.
  const int n = static_cast<int>(fuels.size());
  std::unordered_map<std::string, int> fuelColumn;
  for (int i = 0; i < n; ++i) fuelColumn.emplace(WithoutTrailingBlanks(fuels[static_cast<std::size_t>(i)]), i);
  auto columnOf = [&](const std::string& text) {
    auto it = fuelColumn.find(text);
    return it == fuelColumn.end() ? -1 : it->second;
  };

  std::vector<TResultRow> rows;
  for (const auto& [key, sums] : groups) {
    const int column = columnOf(key.Gsm);
    const int gsmRank = key.GsmNull ? -1 : column < 0 ? n : column;
    for (TCounterpartyNames::TMatch& m : names.Of(key.IdNull, key.Id))
      rows.push_back({m.Rank, gsmRank, !key.IdNull, &key.Id, m.Position, std::move(m.Name), column, &sums});
  }
  const int limit = CallerQueryRowLimit();
  if (rows.size() > static_cast<std::size_t>(limit)) RaiseTooManyRows(limit);
  std::sort(rows.begin(), rows.end(), [](const TResultRow& a, const TResultRow& b) { return a.Order() < b.Order(); });

  // The counterparties in the order their first row comes (rows of one
  // counterparty need not be adjacent when names repeat).
  std::vector<TCounterpartyLine> lines;
  std::unordered_map<std::string, std::size_t> lineOf;
  for (const TResultRow& r : rows) {
    const std::string shown = r.HasId ? *r.Id : std::string("0");
    auto [it, added] = lineOf.emplace(shown, lines.size());
    if (added) lines.push_back({r.Name, shown, std::vector<TFuelCell>(static_cast<std::size_t>(n))});
    if (r.Column < 0) continue;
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
