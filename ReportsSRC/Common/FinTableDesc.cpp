// Reading and writing the financial template's table description comment.
#include "ReportsSRC/Common/FinTableDesc.h"

#include <map>

#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// Converts a TFinTableDesc to key lines and back, and keeps those lines as hexadecimal text inside
// an HTML comment of the template. WriteFinTableDesc removes old comments before it appends the
// new one, and ReadFinTableDesc finds the comment, checks and decodes it, collects the keys in a
// map and only then fills the structure. Both directions share the key names and the ShowFlag
// order, so a change to one side has to be made in the other.
constexpr const char* kOpen = "<!--VELKTABLEDESC=";
constexpr const char* kClose = "-->";

// Runs parallel to the list in ShowFlag: the key at an index names the flag at that index. The
// loops over both count to 8.
const char* const kShowKeys[] = {"SHOWITOG",       "SHOWITOGNAL",   "SHOWITOGBN",    "SHOWITOGALL",
                                 "SHOWITOGVOLUME", "SHOWITOGMASSA", "SHOWITOGSUMMA", "SHOWITOGKOLVO"};

// Returns a pointer into d, so one list serves both reading and writing; it is valid only while d
// lives.
bool* ShowFlag(TFinTableDesc& d, int i) {
  bool* flags[] = {&d.ShowItog,       &d.ShowItogNal,   &d.ShowItogBN,    &d.ShowItogAll,
                   &d.ShowItogVolume, &d.ShowItogMassa, &d.ShowItogSumma, &d.ShowItogKolvo};
  return flags[i];
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Start and end (past "-->") of the first whole comment; false without one.
bool FindComment(const std::string& text, std::size_t& open, std::size_t& close) {
  open = text.find(kOpen);
  // open stays at npos here, which lets ReadFinTableDesc tell a missing comment from an unclosed
  // one.
  if (open == std::string::npos) return false;
  // close is where "-->" begins: the reader takes the digits up to it, and RemoveFinTableDesc adds
  // the marker's length.
  close = text.find(kClose, open + std::string(kOpen).size());
  return close != std::string::npos;
}

}  // namespace

std::string FinTableDescText(const TFinTableDesc& d) {
  std::string t;
  auto put = [&t](const std::string& key, const std::string& value) {
    if (!value.empty()) t += key + "=" + value + "\r\n";
  };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  put("CNT", std::to_string(d.Groups.size()));
  for (std::size_t i = 0; i < d.Groups.size(); ++i) {
    const TFinColumnGroup& g = d.Groups[i];
    // Group keys count from 1, so the first group's position is "1_ORDERNUM".
    const std::string p = std::to_string(i + 1) + "_";
    put(p + "ORDERNUM", std::to_string(g.OrderNum));
    put(p + "ENABLED", flag(g.Enabled));
    put(p + "COLUMNNAME", g.ColumnName);
    put(p + "VIDOPL", std::to_string(g.VidOpl));
    put(p + "VISKOLVO", flag(g.VisKolvo));
    put(p + "VISVOLUME", flag(g.VisVolume));
    put(p + "VISMASSA", flag(g.VisMassa));
    put(p + "VISSUMMA", flag(g.VisSumma));
  }
  // ShowFlag needs a modifiable description, so the flags are read through a copy.
  TFinTableDesc copy = d;
  for (int i = 0; i < 8; ++i) put(kShowKeys[i], flag(*ShowFlag(copy, i)));
  return t;
}

std::optional<TFinTableDesc> ReadFinTableDesc(const std::string& text, const std::string& name) {
  auto fail = [&](const std::string& why) -> EFinTableDescError {
    return EFinTableDescError("Описание таблицы шаблона "_cp + name + ": "_cp + why);
  };
  std::size_t open = 0, close = 0;
  if (!FindComment(text, open, close)) {
    if (open == std::string::npos) return std::nullopt;
    throw fail("описание не закрыто"_cp);
  }
  const std::size_t from = open + std::string(kOpen).size();
  const std::string hex = text.substr(from, close - from);
  // Damaged digits would turn into "?" bytes and silently lose groups.
  if (hex.size() % 2 != 0) throw fail("нечетное число шестнадцатеричных цифр"_cp);
  for (char c : hex)
    if (!IsHexDigit(c)) throw fail("не шестнадцатеричный текст"_cp);
  const std::string bytes = HexToStr(hex);
  std::map<std::string, std::string> keys;
  for (std::size_t p = 0; p < bytes.size();) {
    std::size_t e = bytes.find('\n', p);
    if (e == std::string::npos) e = bytes.size();
    std::string line = bytes.substr(p, e - p);
    // Lines ending in a bare LF are accepted as well as CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = e + 1;
    // The split is at the first "=", so "1_COLUMNNAME=A=B" keeps the caption "A=B". Lines without
    // "=" are skipped.
    const std::size_t eq = line.find('=');
    // The first line of a key counts, as a name list finds it.
    if (eq != std::string::npos) keys.emplace(AnsiUpperCase(line.substr(0, eq)), line.substr(eq + 1));
  }
  // Keys were stored in upper case, so lookups must use upper-case names.
  auto value = [&](const std::string& key) -> std::string {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  auto number = [&](const std::string& key, int def) {
    const std::string v = value(key);
    // A key present with an empty value gets the default, just like a missing one.
    if (v.empty()) return def;
    int n = 0;
    if (!TryStrToInt(v, n)) throw fail("не число в ключе "_cp + key + ": " + v);
    return n;
  };
  TFinTableDesc d;
  const int count = number("CNT", 0);
  // Checked before the loop, so a damaged count cannot create a huge number of groups; 0 and 1000
  // are both accepted.
  if (count < 0 || count > 1000) throw fail("неверное число групп: "_cp + std::to_string(count));
  // The count alone decides how many groups are made: keys numbered above it are ignored, and a
  // number without keys still gives a group, switched off and without a caption.
  for (int i = 1; i <= count; ++i) {
    const std::string p = std::to_string(i) + "_";
    TFinColumnGroup g;
    g.OrderNum = number(p + "ORDERNUM", i);
    g.Enabled = value(p + "ENABLED") == "1";
    g.ColumnName = value(p + "COLUMNNAME");
    g.VidOpl = number(p + "VIDOPL", 0);
    g.VisKolvo = value(p + "VISKOLVO") == "1";
    g.VisVolume = value(p + "VISVOLUME") == "1";
    g.VisMassa = value(p + "VISMASSA") == "1";
    g.VisSumma = value(p + "VISSUMMA") == "1";
    d.Groups.push_back(g);
  }
  // Only the exact text "1" switches a flag on. This overwrites the structure's defaults, which
  // are on, so a missing key turns its flag off.
  for (int i = 0; i < 8; ++i) *ShowFlag(d, i) = value(kShowKeys[i]) == "1";
  return d;
}

std::string RemoveFinTableDesc(const std::string& text) {
  std::string t = text;
  // Each pass searches from the start again because the erase shifts the positions. An opening
  // without its end stops the loop and stays in the text.
  std::size_t open = 0, close = 0;
  while (FindComment(t, open, close)) t.erase(open, close + std::string(kClose).size() - open);
  return t;
}

std::string WriteFinTableDesc(const std::string& text, const TFinTableDesc& d) {
  std::string t = RemoveFinTableDesc(Trim(text));
  // An opening left without its end would swallow the new comment.
  if (t.find(kOpen) != std::string::npos)
    throw EFinTableDescError("Описание таблицы шаблона не закрыто: текст шаблона не изменен"_cp);
  // The break left before a removed comment is reused, so repeated writes do not add lines: "A"
  // becomes "A", CR LF and the comment, and the next write finds "A" and CR LF already there.
  if (t.empty() || t.back() != '\n') t += "\r\n";
  // Hexadecimal digits cannot contain "-->", so no caption can end the comment early.
  return t + kOpen + StrToHex(FinTableDescText(d)) + kClose;
}

}  // namespace koru
