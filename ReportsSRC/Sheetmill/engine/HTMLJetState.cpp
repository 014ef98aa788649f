// Engine-wide state of the template engine, the parameter list and the text
// helpers shared by the engine's parts.
#include <mutex>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetState.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetText.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// Keeps the engine-wide settings, logger, substitutions and template variables, and implements the
// parameter list and some edits on section text. The settings and the logger have a mutex each,
// while the two lists share JetLock. Setters write under the lock and readers get a copy made
// under it, so later changes don't reach a copy already taken. TJetParams and the jet helpers use
// none of this state and take no lock.
std::mutex g_settingsMutex;
// Built on first call, so a setter run during another file's static initialization finds it ready.
// Use the reference only while holding g_settingsMutex.
TJetSettings& GlobalSettings() {
  static TJetSettings s;
  return s;
}

std::mutex g_loggerMutex;
TJetLogger& LoggerRef() {
  static TJetLogger l;
  return l;
}

// JetLock guards the two lists below.
std::mutex JetLock;
std::vector<std::pair<std::string, std::string>>& Substitutions() {
  static std::vector<std::pair<std::string, std::string>> list = {{"[#Сумма]"_cp, "&sum;"}, {"[#Sum]", "&sum;"}};
  return list;
}
std::vector<std::pair<std::string, std::string>>& GlobalVars() {
  static std::vector<std::pair<std::string, std::string>> list;
  return list;
}

// An empty value removes the entry, and does nothing for an unknown key. A changed entry keeps its
// place and the spelling of its key.
void SetEntry(std::vector<std::pair<std::string, std::string>>& list, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(JetLock);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (AnsiSameText(it->first, key)) {
      // erase invalidates the iterator, so the loop must be left right after it.
      if (value.empty()) list.erase(it);
      else it->second = value;
      return;
    }
  }
  if (!value.empty()) list.emplace_back(key, value);
}

// f runs with the mutex held and must not call another settings routine, since std::mutex can't be
// locked twice by one thread. Changing a single field here keeps concurrent changes to the other
// fields.
template <class F>
void UpdateGlobal(F f) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  f(GlobalSettings());
}

}  // namespace

TJetSettings GlobalJetSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return GlobalSettings();
}

void SetGlobalJetSettings(const TJetSettings& s) { UpdateGlobal([&](TJetSettings& g) { g = s; }); }
void SetMaxReportSize(int megabytes) { UpdateGlobal([&](TJetSettings& g) { g.MaxReportSize = megabytes; }); }
void SetMaxReportRows(int rows) { UpdateGlobal([&](TJetSettings& g) { g.MaxReportRows = rows; }); }
void SetMoneyFormat(const std::string& format) { UpdateGlobal([&](TJetSettings& g) { g.MoneyFormat = format; }); }

void SetJetLogger(TJetLogger logger) {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  LoggerRef() = std::move(logger);
}

// The caller gets its own copy and runs it after the lock is released, so a logger may itself call
// SetJetLogger.
TJetLogger CurrentJetLogger() {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  return LoggerRef();
}

void SetTemplateSubstitution(const std::string& Key, const std::string& Text) { SetEntry(Substitutions(), Key, Text); }
void SetGlobalTemplateVar(const std::string& Name, const std::string& Value) { SetEntry(GlobalVars(), Name, Value); }

// Each snapshot locks separately, so a change can fall between taking this one and
// SnapshotGlobalVars.
std::vector<std::pair<std::string, std::string>> SnapshotSubstitutions() {
  std::lock_guard<std::mutex> lock(JetLock);
  return Substitutions();
}
std::vector<std::pair<std::string, std::string>> SnapshotGlobalVars() {
  std::lock_guard<std::mutex> lock(JetLock);
  return GlobalVars();
}

std::string CurrencyToReportStr(std::int64_t Value, const TFormatSettings& Formats) {
  // Value counts ten-thousandths: 12345600 is 1234.56, shown as 1,234.56 with "," and "." in
  // Formats.
  return FormatFloat("0,.00", static_cast<double>(Value) / 10000.0, Formats);
}

// --- TJetParams -------------------------------------------------------------

int TJetParams::IndexOfName(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    std::size_t eq = items_[i].find('=');
    // Entries without "=" have no name and are passed over; among duplicates the first wins.
    if (eq != std::string::npos && AnsiSameText(std::string_view(items_[i]).substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

int TJetParams::IndexOf(const std::string& s) const {
  // Compares whole entries, so "a=1" is found by "a=1" and not by "a".
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i], s)) return static_cast<int>(i);
  return -1;
}

std::string TJetParams::Values(const std::string& name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& e = items_[static_cast<std::size_t>(i)];
  // IndexOfName returns only entries with "=", so find succeeds. "a=b=c" gives "b=c".
  return e.substr(e.find('=') + 1);
}

void TJetParams::SetValues(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) items_.erase(items_.begin() + i);
    return;
  }
  // The entry keeps its place but takes the spelling of name given here.
  if (i >= 0) items_[static_cast<std::size_t>(i)] = name + "=" + value;
  else items_.push_back(name + "=" + value);
}

// --- text helpers -----------------------------------------------------------

namespace jet {

void RemoveLeadingClosingTags(std::string& s) {
  for (;;) {
    std::size_t lt = s.find('<');
    if (lt == npos || s.compare(lt, 2, "</") != 0) return;
    std::size_t gt = s.find('>', lt);
    if (gt == npos) return;
    // Text before the tag goes too: "x</td></tr><tr>" ends as "<tr>".
    s.erase(0, gt + 1);
  }
}

void RemoveTrailingOpeningTags(std::string& s) {
  for (;;) {
    std::size_t lt = s.rfind('<');
    if (lt == npos || s.compare(lt, 2, "</") == 0) return;
    // Cuts from the last opening tag to the end, text included: "</tr><tr><td>x" ends as "</tr>".
    s.erase(lt);
  }
}

std::string ReplaceAll(const std::string& s, std::string_view what, std::string_view with) {
  // An empty what would match at every place without moving from.
  if (what.empty()) return s;
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = s.find(what, from);
    if (p == npos) break;
    out.append(s, from, p - from);
    out += with;
    // Search resumes after the match in s, so with is never searched and "a" to "aa" ends.
    from = p + what.size();
  }
  // A match always moves from past 0, so 0 means nothing was found.
  if (from == 0) return s;
  out.append(s, from, npos);
  return out;
}

bool FillPlain(std::string& section, const std::string& lowName, const std::string& text) {
  // The search is exact: lowName must have the case used in section, and a tag written with a
  // format doesn't match.
  std::string tag = std::string(kTagOpen) + lowName + std::string(kTagClose);
  if (section.find(tag) == npos) return false;
  section = ReplaceAll(section, tag, text);
  return true;
}

}  // namespace jet
}  // namespace koru
