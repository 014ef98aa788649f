// The demo's dated data as `koru-mkdb --days` makes it, on an install root
// with the workplace stand-in's host values, and what the families' tests
// of it read of the reports: the figures of a text form or a page, the cells
// of a page's tables and the lines of a text form.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ReportTestKit.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

namespace reporttest {

// The moment of the demo and its shifts: fourteen closed ones, two a day,
// and the open one after them (more than eight, so that the oil depot's
// production runs are there too).
constexpr int kDatedShifts = 14;
inline double DatedMoment() { return koru::EncodeDate(2026, 3, 15) + 10.0 / 24; }

// One dated database for the suite, copied into a fresh install root for
// each test.
class DatedDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = koru::test::ScratchDbPath("dated_demo");
    koru::fixture::TFixtureOptions o;
    o.Shifts = kDatedShifts;
    o.LogTranRows = 50 * kDatedShifts;
    o.Until = DatedMoment();
    o.Overwrite = true;
    koru::fixture::CreateFixtureDb(db_, o);
  }
  void SetUp() override {
    koru::test::MakeDirs(root_ / "DB");
    koru::test::MakeDirs(root_ / "INI");
    koru::test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(db_, root_ / "DB/VELKMOVRA.FDB");
    std::filesystem::copy_file(koru::test::SourceDir() + "/standins/host/HostValues.set", root_ / "HostValues.set");
  }
  // A report as sheetmill-run answers it; one it refuses fails the test.
  TRunAnswer Run(const std::string& number, const std::string& json) {
    TRunAnswer a = RunSheetmill(root_.path(), number, json);
    EXPECT_EQ(a.Status, 0) << number << " " << json << ": " << a.Err << koru::Cp1251ToUtf8(a.Text);
    return a;
  }
  // The first value of a statement (UTF-8) on the station database; 0 for null.
  static double Sql(const std::string& sql) {
    auto db = koru::test::OpenEmbedded(db_);
    koru::TIBTransaction tr;
    tr.SetDefaultDatabase(db.get());
    tr.StartTransaction();
    koru::TIBDataSet q;
    q.SetDatabase(db.get());
    q.SetTransaction(&tr);
    q.SetSQL(koru::Utf8ToCp1251(sql));
    q.Open();
    const double v = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
    q.Close();
    tr.Commit();
    return v;
  }

  static inline std::string db_;
  koru::test::TempDir root_;
  koru::test::ScopedBasekitSettings embedded_{0};
};

// A figure of a report ("17 095,31", "-1 283,69", "0,00"); NaN for none.
inline double Amount(const std::string& cell) {
  std::string t;
  for (char c : cell) {
    if ((c >= '0' && c <= '9') || c == '-') t += c;
    if (c == ',') t += '.';
  }
  return t.empty() || t == "-" ? std::nan("") : std::strtod(t.c_str(), nullptr);
}

inline std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The cells of every table row of a page (Windows-1251), as UTF-8 texts
// without markup.
inline std::vector<std::vector<std::string>> TableRows(const std::string& html) {
  const std::string page = koru::Cp1251ToUtf8(html);
  static const std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>", std::regex::icase);
  static const std::regex cell("<td[^>]*>([\\s\\S]*?)</td>", std::regex::icase);
  static const std::regex tag("<[^>]*>");
  static const std::pair<std::string, std::string> entities[] = {
      {"&nbsp;", " "}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  std::vector<std::vector<std::string>> rows;
  for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator(); ++r) {
    const std::string body = (*r)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(body.begin(), body.end(), cell); c != std::sregex_iterator(); ++c) {
      std::string t = std::regex_replace(std::string((*c)[1]), tag, "");
      for (const auto& [e, with] : entities)
        for (std::size_t at; (at = t.find(e)) != std::string::npos;) t.replace(at, e.size(), with);
      cells.push_back(Trimmed(t));
    }
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

// The lines of a text form (Windows-1251), as UTF-8.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(koru::Cp1251ToUtf8(line));
    from = end + 1;
  }
  return lines;
}

inline std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + 1)
    parts.push_back(line.substr(from, at - from));
  parts.push_back(line.substr(from));
  return parts;
}

}  // namespace reporttest
