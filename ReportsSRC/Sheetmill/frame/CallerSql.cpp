// The check of a caller's query text and its read-only run.
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"

#include <cctype>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Index just past the literal, quoted name or comment starting at i, or i
// when none starts there. Raises for one that never ends.
std::size_t SkipQuoted(const std::string& s, std::size_t i) {
  const std::size_t n = s.size();
  auto unclosed = [] { throw ECallerSqlError("Незакрытая строка или комментарий в тексте запроса"_cp); };
  if (s.compare(i, 2, "--") == 0) {
    std::size_t e = s.find('\n', i);
    return e == std::string::npos ? n : e + 1;
  }
  if (s.compare(i, 2, "/*") == 0) {
    std::size_t e = s.find("*/", i + 2);
    if (e == std::string::npos) unclosed();
    return e + 2;
  }
  // q'<delimiter>...<closing delimiter>' (the alternative string quoting).
  if ((s[i] == 'q' || s[i] == 'Q') && i + 2 < n && s[i + 1] == '\'' && (i == 0 || !IsWordChar(s[i - 1]))) {
    char open = s[i + 2], close = open;
    if (open == '(') close = ')';
    else if (open == '[') close = ']';
    else if (open == '{') close = '}';
    else if (open == '<') close = '>';
    for (std::size_t j = i + 3; j + 1 < n; ++j)
      if (s[j] == close && s[j + 1] == '\'') return j + 2;
    unclosed();
  }
  if (s[i] == '\'' || s[i] == '"') {
    const char q = s[i];
    for (std::size_t j = i + 1; j < n; ++j) {
      if (s[j] != q) continue;
      if (j + 1 < n && s[j + 1] == q) {
        ++j;
        continue;
      }
      return j + 1;
    }
    unclosed();
  }
  return i;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string CheckReadingStatement(const std::string& sql) {
  const std::size_t n = sql.size();
  // The first word, after blanks and comments.
  std::size_t i = 0;
  for (;;) {
    while (i < n && IsBlank(sql[i])) ++i;
    if (i < n && (sql.compare(i, 2, "--") == 0 || sql.compare(i, 2, "/*") == 0)) {
      i = SkipQuoted(sql, i);
      continue;
    }
    break;
  }
  std::size_t w = i;
  while (w < n && IsWordChar(sql[w])) ++w;
  const std::string first = AnsiUpperCase(sql.substr(i, w - i));
  if (first != "SELECT" && first != "WITH")
    throw ECallerSqlError("Разрешен только один запрос на чтение (SELECT или WITH)"_cp);
  // No statement separator outside literals and comments, but one at the end.
  std::size_t end = n;
  for (std::size_t j = w; j < n;) {
    std::size_t k = SkipQuoted(sql, j);
    if (k != j) {
      j = k;
      continue;
    }
    if (sql[j] == ';') {
      std::size_t t = j + 1;
      for (;;) {
        while (t < n && IsBlank(sql[t])) ++t;
        if (t < n && (sql.compare(t, 2, "--") == 0 || sql.compare(t, 2, "/*") == 0)) {
          t = SkipQuoted(sql, t);
          continue;
        }
        break;
      }
      if (t < n) throw ECallerSqlError("Разрешен только один запрос на чтение (SELECT или WITH)"_cp);
      end = j;
      break;
    }
    ++j;
  }
  return sql.substr(0, end);
}

std::string OneLineText(const std::string& s) {
  std::string t = FastStringReplace(s, "\r\n", " ", rfReplaceAll);
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  return t;
}

int CallerQueryRowLimit() {
  const int rows = CurrentJetSettings().MaxReportRows;
  return rows > 0 ? rows : 30000;
}

std::unique_ptr<TIBDataSet> CallerQuery(TIBDatabase& db, const std::string& sql) {
  return ReadOnlyQuery(db, CheckReadingStatement(sql));
}

void RaiseTooManyRows(int maxRows) {
  throw ECallerSqlError("Запрос возвращает больше "_cp + std::to_string(maxRows) + " строк"_cp);
}

std::unique_ptr<TIBDataSet> ReadOnlyQuery(TIBDatabase& db, const std::string& statement) {
  auto ds = std::make_unique<TIBDataSet>();
  auto* tr = new TIBTransaction(ds.get());
  tr->SetDefaultDatabase(&db);
  tr->Params = {"read", "read_committed", "rec_version", "nowait"};
  ds->SetDatabase(&db);
  ds->SetTransaction(tr);
  ds->SetSQL(statement);
  return ds;
}

void OpenCallerQuery(TIBDataSet& ds, int maxRows) {
  ds.Open();
  while (!ds.Eof()) {
    if (ds.RecordCount() > maxRows) break;
    ds.Next();
  }
  if (ds.RecordCount() > maxRows) RaiseTooManyRows(maxRows);
  ds.First();
}

}  // namespace koru
