// Reading and writing the financial template's table description comment.
#include "ReportsSRC/Common/FinTableDesc.h"

#include <map>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

constexpr const char* kOpen = "<!--VELKTABLEDESC=";
constexpr const char* kClose = "-->";

const char* const kShowKeys[] = {"SHOWITOG",       "SHOWITOGNAL",   "SHOWITOGBN",    "SHOWITOGALL",
                                 "SHOWITOGVOLUME", "SHOWITOGMASSA", "SHOWITOGSUMMA", "SHOWITOGKOLVO"};

bool* ShowFlag(TFinTableDesc& d, int i) {
  bool* flags[] = {&d.ShowItog,       &d.ShowItogNal,   &d.ShowItogBN,    &d.ShowItogAll,
                   &d.ShowItogVolume, &d.ShowItogMassa, &d.ShowItogSumma, &d.ShowItogKolvo};
  return flags[i];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  h.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

}  // namespace

std::string FinTableDescText(const TFinTableDesc& d) {
  std::string t = "CNT=" + std::to_string(d.Groups.size()) + "\r\n";
  for (std::size_t i = 0; i < d.Groups.size(); ++i) {
    const TFinColumnGroup& g = d.Groups[i];
    const std::string p = std::to_string(i + 1) + "_";
    auto flag = [](bool b) { return b ? "1" : "0"; };
    t += p + "ORDERNUM=" + std::to_string(g.OrderNum) + "\r\n";
    t += p + "ENABLED=" + flag(g.Enabled) + "\r\n";
    t += p + "COLUMNNAME=" + g.ColumnName + "\r\n";
    t += p + "VIDOPL=" + std::to_string(g.VidOpl) + "\r\n";
    t += p + "VISKOLVO=" + flag(g.VisKolvo) + "\r\n";
    t += p + "VISVOLUME=" + flag(g.VisVolume) + "\r\n";
    t += p + "VISMASSA=" + flag(g.VisMassa) + "\r\n";
    t += p + "VISSUMMA=" + flag(g.VisSumma) + "\r\n";
  }
  TFinTableDesc copy = d;
  for (int i = 0; i < 8; ++i) t += std::string(kShowKeys[i]) + "=" + (*ShowFlag(copy, i) ? "1" : "0") + "\r\n";
  return t;
}

TFinTableDesc ReadFinTableDesc(const std::string& text, const std::string& name) {
  auto fail = [&](const std::string& why) -> EFinTableDescError {
    return EFinTableDescError("Описание таблицы шаблона "_cp + name + ": "_cp + why);
  };
  const std::size_t open = text.find(kOpen);
  if (open == std::string::npos) throw fail("нет описания"_cp);
  const std::size_t from = open + std::string(kOpen).size();
  const std::size_t close = text.find(kClose, from);
  if (close == std::string::npos) throw fail("описание не закрыто"_cp);
  const std::string hex = text.substr(from, close - from);
  if (hex.size() % 2 != 0) throw fail("нечетное число шестнадцатеричных цифр"_cp);
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw fail("не шестнадцатеричный текст"_cp);
    bytes += static_cast<char>(hi * 16 + lo);
  }
  std::map<std::string, std::string> keys;
  for (std::size_t p = 0; p < bytes.size();) {
    std::size_t e = bytes.find('\n', p);
    if (e == std::string::npos) e = bytes.size();
    std::string line = bytes.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = e + 1;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  auto value = [&](const std::string& key) -> const std::string& {
    auto it = keys.find(key);
    if (it == keys.end()) throw fail("нет ключа "_cp + key);
    return it->second;
  };
  auto number = [&](const std::string& key) {
    int v = 0;
    if (!TryStrToInt(value(key), v)) throw fail("не число в ключе "_cp + key);
    return v;
  };
  TFinTableDesc d;
  const int count = number("CNT");
  if (count < 0 || count > 1000) throw fail("неверное число групп"_cp);
  for (int i = 1; i <= count; ++i) {
    const std::string p = std::to_string(i) + "_";
    TFinColumnGroup g;
    g.OrderNum = number(p + "ORDERNUM");
    g.Enabled = value(p + "ENABLED") == "1";
    g.ColumnName = value(p + "COLUMNNAME");
    g.VidOpl = number(p + "VIDOPL");
    g.VisKolvo = value(p + "VISKOLVO") == "1";
    g.VisVolume = value(p + "VISVOLUME") == "1";
    g.VisMassa = value(p + "VISMASSA") == "1";
    g.VisSumma = value(p + "VISSUMMA") == "1";
    d.Groups.push_back(g);
  }
  for (int i = 0; i < 8; ++i) *ShowFlag(d, i) = value(kShowKeys[i]) == "1";
  return d;
}

std::string WriteFinTableDesc(const std::string& text, const TFinTableDesc& d) {
  std::string t = text;
  const std::size_t open = t.find(kOpen);
  if (open != std::string::npos) {
    const std::size_t close = t.find(kClose, open);
    t.erase(open, close == std::string::npos ? std::string::npos : close + std::string(kClose).size() - open);
  }
  std::size_t b = 0, e = t.size();
  while (b < e && static_cast<unsigned char>(t[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(t[e - 1]) <= ' ') --e;
  t = t.substr(b, e - b);
  if (t.empty() || t.back() != '\n') t += "\r\n";
  return t + kOpen + Hex(FinTableDescText(d)) + kClose;
}

}  // namespace koru
