// The check of a caller's query text and its read-only run.
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"

#include <cctype>

#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/StatementWatch.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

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

// Refuses sequence expressions, found among the statement's words outside
// string literals, quoted names and comments: GEN_ID(...) and NEXT VALUE FOR
// (with only blanks and comments between its words). Sequences are not
// transactional, so even a read-only transaction would move them for good.
void RefuseSequenceExpressions(const std::string& sql) {
  const std::size_t n = sql.size();
  std::string previous, beforePrevious;  // the last words, "" after anything else
  auto refuse = [] {
    throw ECallerSqlError("Запрос на чтение не может менять генераторы (GEN_ID, NEXT VALUE FOR)"_cp);
  };
  for (std::size_t i = 0; i < n;) {
    const std::size_t k = SkipQuoted(sql, i);
    if (k != i) {
      // A comment separates words as a blank does; a literal or quoted name ends a run.
      if (sql[i] != '-' && sql[i] != '/') {
        previous.clear();
        beforePrevious.clear();
      }
      i = k;
      continue;
    }
    if (IsBlank(sql[i])) {
      ++i;
      continue;
    }
    if (!IsWordChar(sql[i])) {
      previous.clear();
      beforePrevious.clear();
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < n && IsWordChar(sql[e])) ++e;
    const std::string word = AnsiUpperCase(sql.substr(i, e - i));
    if (word == "GEN_ID") refuse();
    if (word == "FOR" && previous == "VALUE" && beforePrevious == "NEXT") refuse();
    beforePrevious = previous;
    previous = word;
    i = e;
  }
}

// A statement's time limit from the settings: a limit of 0 or less is no
// limit the engine could keep, so the default is used and the log says why.
constexpr int kDefaultCallerQuerySeconds = 30;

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
  RefuseSequenceExpressions(sql);
  return sql.substr(0, end);
}

std::string OneLineText(const std::string& s) {
  std::string t = FastStringReplace(s, "\r\n", " ", rfReplaceAll);
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  return t;
}

int CallerQueryRowLimit(int maxReportRows) { return maxReportRows > 0 ? maxReportRows : 30000; }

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

int CallerQueryTimeLimit() {
  const int seconds = ConfReadInteger(CnfFileName("Reports"), "Reports", "CallerSqlTimeout", kDefaultCallerQuerySeconds);
  if (seconds > 0) return seconds;
  ReportsLog(2, Format("Время выполнения запроса CallerSqlTimeout=%d в настройках Reports не больше 0: взято %d с"_cp,
                       {seconds, kDefaultCallerQuerySeconds}));
  return kDefaultCallerQuerySeconds;
}

void OpenCallerQuery(TIBDataSet& ds, int maxRows, int seconds) {
  TStatementWatch timer(ds.Database(), seconds);
  try {
    ds.Open();
    while (!ds.Eof()) {
      if (ds.RecordCount() > maxRows) break;
      ds.Next();
    }
  } catch (const std::exception&) {
    if (timer.Stop()) RaiseTimeLimit(seconds);
    throw;
  }
  if (timer.Stop()) RaiseTimeLimit(seconds);
  if (ds.RecordCount() > maxRows) RaiseTooManyRows(maxRows);
  ds.First();
}

void OpenCallerQuery(TIBDataSet& ds, int maxRows) { OpenCallerQuery(ds, maxRows, CallerQueryTimeLimit()); }

void RaiseTimeLimit(int seconds) {
  throw ECallerSqlError("Запрос прерван: время его выполнения больше "_cp + std::to_string(seconds) + " с"_cp);
}

}  // namespace koru
