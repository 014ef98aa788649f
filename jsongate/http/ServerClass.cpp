// TServerClass: settings-driven HTTP(S) endpoint "/GetJson" of the JSON
// service and its request handling.
#include "jsongate/http/ServerClass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>

#include "Library/HiResTimer.h"
#include "jsongate/Api.h"
#include "jsongate/JsonWriter.h"
#include "jsongate/SysInfo.h"
#include "jsongate/http/AnswerBody.h"
#include "jsongate/http/Compress.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// The header lines every answer of /GetJson carries (docs/api.md), the
// server's own refusals too.
std::vector<std::pair<std::string, std::string>> FixedHeaders() {
  return {{"Access-Control-Allow-Origin", "*"},
          {"Access-Control-Request-Headers", "X-Requested-With, Accept, Content-Type, api_key, Authorization"},
          {"Access-Control-Allow-Methods", "POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "*"},
          {"Accept", "application/json"},
          {"Cache-Control", "no-cache"},
          {"Content-Security-Policy", "upgrade-insecure-requests"},
          {"Cross-Origin-Embedder-Policy", "unsafe-none"}};
}

std::atomic<int> gAppMode{0};
thread_local bool tDebug = false;

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

const char* BoolText(bool v) { return v ? "True" : "False"; }

const char* const kAllowedMethods = "GET, POST, OPTIONS";
const char* const kAuthenticateChallenge = "Basic realm=\"JsonGate\", charset=\"UTF-8\"";

// The fixed keys of a JSON body copied into the parameters, in this order;
// the request types' other parameters follow them.
const char* const kBodyKeys[] = {"MOVRA", "BDateTime", "CODE",       "DateTime", "DEP",  "Doc",  "DocID",
                                 "EDateTime", "FilterType", "FoldSrv", "ID",      "JType", "Login", "ModifyDiff",
                                 "NAME",  "NUM",       "Type",       "Password", "SmNum"};

std::string JsonValueText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// Copies the body's keys of Keys into Params; Ignored gets the body's other
// keys (no request reads them).
void CopyBodyParams(const std::string& body, const std::vector<std::string>& keys, TParamList& params,
                    std::vector<std::string>& ignored) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    throw Exception("Ошибка разбора JSON в теле запроса."_cp);
  }
  if (!doc.is_object()) throw Exception("Ошибка разбора JSON в теле запроса."_cp);
  for (const auto& [key, v] : doc.items())
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) ignored.push_back(key);
  for (const std::string& key : keys) {
    auto it = doc.find(key);
    if (it == doc.end()) continue;
    std::string value;
    if (key == "JType" && it->is_number_integer() && it->get<long long>() > 0)
      value = std::to_string(it->get<long long>());
    else
      value = JsonValueText(*it);
    if (!value.empty()) params.push_back(TParamLine{key, value, true});
  }
}

// The log's note of a body's keys that no request reads (a key in another
// letter case among them: keys are compared exactly), each name cut short.
std::string IgnoredKeysText(const std::vector<std::string>& keys) {
  std::string out = "ключи тела, которых не читает ни один тип запроса:"_cp;
  std::size_t n = 0;
  for (const auto& k : keys) {
    if (++n > 20) {
      out += " ...";
      break;
    }
    out += (n > 1 ? ", «"_cp : " «"_cp) + LogSafe(k.substr(0, 64)) + "»"_cp;
  }
  return out;
}

// The first bytes of a spooled body, for the traffic log.
std::string FileHead(const http::HttpFileBody& file) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, 4096)), '\0');
  ssize_t n = file.Read(0, head.data(), head.size());
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

bool IsOutOfMemory(const std::exception& e) { return dynamic_cast<const std::bad_alloc*>(&e) != nullptr; }

std::string ClassNameOf(const std::exception& e) {
  if (auto* k = dynamic_cast<const Exception*>(&e)) return k->ClassName();
  return "Exception";
}

std::string ContentTypeCharset(const std::string& contentType) {
  auto p = AnsiLowerCase(contentType).find("charset=");
  if (p == std::string::npos) return {};
  std::string v = contentType.substr(p + 8);
  auto semi = v.find(';');
  return v.substr(0, semi);
}

std::string MediaType(const std::string& contentType) {
  std::string t = contentType.substr(0, contentType.find(';'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A request body as the traffic log shows it: as it came (its secrets
// masked then) only when the masking reads it as the endpoint does: a JSON
// body that is a JSON object, a form, or another body that is valid JSON.
// Any other body, a JSON body refused as malformed among them, is shown by
// its length alone: around text that is not JSON no rule can tell a
// password's value from the rest.
std::string LoggedBody(const std::string& body, const std::string& contentType) {
  if (body.empty()) return body;
  const std::string media = AnsiLowerCase(MediaType(contentType));
  if (media == "multipart/form-data" || media == "application/x-www-form-urlencoded") return body;
  const bool json = nlohmann::json::accept(body);
  if (media == "application/json") {
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (json && first != std::string::npos && body[first] == '{') return body;
  } else if (json) {
    return body;
  }
  return Fmt("(тело запроса не разобрано: %s байт)"_cp.c_str(),
             FormatThousands(static_cast<double>(body.size())).c_str());
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name without what does not change it as read: control characters
// (a \u0000 inside a key), the soft hyphen, zero-width characters and
// combining marks (the decomposed forms of accented letters), so that
// "Pass\u0000word" and a name in decomposed form read as the letters they
// show. UTF-8 in, UTF-8 out; a name in Windows-1251 loses its control
// characters and soft hyphens only.
std::string WithoutIgnorables(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  if (!IsValidUtf8(name)) {
    for (char c : name)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '\xAD') out += c;
    return out;
  }
  std::size_t i = 0;
  while (i < name.size()) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3Fu);
    const bool ignorable = cp < 0x20 || cp == 0x7F || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
                           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
    if (!ignorable) out.append(name, i, n);
    i += n;
  }
  return out;
}

// A parameter that may hold a secret: its decoded, trimmed name holds "pass",
// "pwd" or "пароль" in any letter case (Password, " Password", Passwd,
// UserPwd, Пароль in UTF-8 or Windows-1251, Paßword as Password), or is "pw"
// alone or at the end after a separator (pw, db_pw). Characters that do not
// change how the name reads are left out first (WithoutIgnorables).
bool IsPasswordName(const std::string& decoded) {
  std::string name = Trim(WithoutIgnorables(decoded));
  if (IsValidUtf8(name)) {
    for (const char* sharpS : {"\xC3\x9F", "\xE1\xBA\x9E"})
      for (std::size_t p = name.find(sharpS); p != std::string::npos; p = name.find(sharpS, p))
        name.replace(p, std::strlen(sharpS), "ss");
    name = Utf8ToCp1251(name);
  }
  name = AnsiLowerCase(name);
  if (name.find("pass") != std::string::npos || name.find("pwd") != std::string::npos ||
      name.find("парол"_cp) != std::string::npos)
    return true;
  if (name == "pw") return true;
  return name.size() > 3 && name.compare(name.size() - 2, 2, "pw") == 0 &&
         (name[name.size() - 3] == '_' || name[name.size() - 3] == '-' || name[name.size() - 3] == '.');
}

// A header line whose value is a credential: Authorization and
// Proxy-Authorization (Basic values are the login and password in base64),
// and any header named as a password.
bool IsCredentialHeader(const std::string& name) {
  const std::string n = AnsiLowerCase(Trim(name));
  return n == "authorization" || n == "proxy-authorization" || IsPasswordName(n);
}

// The four hexadecimal digits of a \u escape at text[at], either case.
bool ReadHex4(const std::string& text, std::size_t at, unsigned& v) {
  if (at + 4 > text.size()) return false;
  v = 0;
  for (std::size_t h = at; h < at + 4; ++h) {
    const char c = text[h];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return false;
  }
  return true;
}

// Reads the JSON string that starts with the quote at i, decoding its
// escapes into UTF-8 as the service's JSON reader does (\u escapes of
// either hexadecimal case, surrogate pairs; a lone surrogate becomes '?').
// Raw bytes that are not UTF-8 are taken as Windows-1251. Returns the index
// after the closing quote, or npos when the string does not end.
std::size_t ReadJsonString(const std::string& text, std::size_t i, std::string& decoded) {
  decoded.clear();
  std::size_t end = i + 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  if (end >= text.size()) return std::string::npos;
  std::string raw;
  for (std::size_t k = i + 1; k < end; ++k)
    if (text[k] == '\\') ++k;
    else raw += text[k];
  const bool rawUtf8 = IsValidUtf8(raw);
  std::size_t k = i + 1;
  while (k < end) {
    if (text[k] != '\\') {
      std::size_t run = k;
      while (run < end && text[run] != '\\') ++run;
      const std::string_view part(text.data() + k, run - k);
      decoded += rawUtf8 ? std::string(part) : Cp1251ToUtf8(part);
      k = run;
      continue;
    }
    const char e = text[k + 1];
    unsigned v = 0;
    if (e == 'u' && ReadHex4(text, k + 2, v)) {
      k += 6;
      unsigned low = 0;
      if (v >= 0xD800 && v <= 0xDBFF && k + 1 < end && text[k] == '\\' && text[k + 1] == 'u' &&
          ReadHex4(text, k + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        k += 6;
      } else if (v >= 0xD800 && v <= 0xDFFF) {
        v = '?';
      }
      AppendUtf8(decoded, v);
      continue;
    }
    switch (e) {
      case 'b': decoded += '\b'; break;
      case 'f': decoded += '\f'; break;
      case 'n': decoded += '\n'; break;
      case 'r': decoded += '\r'; break;
      case 't': decoded += '\t'; break;
      default: decoded += e; break;
    }
    k += 2;
  }
  return end + 1;
}

// The index after the array or object that opens at text[i], brackets
// inside strings (escaped quotes included) not counted; the end of the text
// when it does not close.
std::size_t EndOfJsonContainer(const std::string& text, std::size_t i) {
  std::size_t depth = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '"') {
      ++k;
      while (k < text.size() && text[k] != '"') k += text[k] == '\\' ? 2 : 1;
      if (k >= text.size()) break;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return k + 1;
    }
  }
  return text.size();
}

// Masks the value of a JSON key whose decoded name may hold a secret
// (IsPasswordName), the key's string starting at the quote at i.
bool MaskJsonPassword(const std::string& text, std::size_t& i, std::string& out) {
  std::string name;
  std::size_t j = ReadJsonString(text, i, name);
  if (j == std::string::npos || !IsPasswordName(name)) return false;
  while (j < text.size() && IsJsonSpace(text[j])) ++j;
  if (j >= text.size() || text[j] != ':') return false;
  ++j;
  while (j < text.size() && IsJsonSpace(text[j])) ++j;
  out.append(text, i, j - i);
  if (j < text.size() && text[j] == '"') {
    std::string ignored;
    std::size_t k = ReadJsonString(text, j, ignored);
    out += "\"***\"";
    i = k == std::string::npos ? text.size() : k;
  } else if (j < text.size() && (text[j] == '[' || text[j] == '{')) {
    // An array or an object goes whole, to its own closing bracket.
    out += "***";
    i = EndOfJsonContainer(text, j);
  } else {
    std::size_t k = j;
    while (k < text.size() && text[k] != ',' && text[k] != '}' && text[k] != ']' && !IsJsonSpace(text[k])) ++k;
    out += "***";
    i = k;
  }
  return true;
}

// The line of text that starts at i, without its line end; eol gets the
// index of its LF (npos for the last line).
std::string_view LineAt(const std::string& text, std::size_t i, std::size_t& eol) {
  eol = text.find('\n', i);
  std::string_view line(text.data() + i, (eol == std::string::npos ? text.size() : eol) - i);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The name parameter of a Content-Disposition header's value (quoted, with
// its escapes, or a bare token); false when it names none. "filename" is
// another parameter.
bool DispositionName(std::string_view value, std::string& name) {
  const std::string lower = AnsiLowerCase(std::string(value));
  for (std::size_t at = lower.find("name"); at != std::string::npos; at = lower.find("name", at + 4)) {
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t') continue;
    std::size_t k = at + 4;
    while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
    if (k >= value.size() || value[k] != '=') continue;
    ++k;
    while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
    name.clear();
    if (k < value.size() && value[k] == '"') {
      for (++k; k < value.size() && value[k] != '"'; ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        name += value[k];
      }
    } else {
      while (k < value.size() && value[k] != ';' && value[k] != ' ' && value[k] != '\t') name += value[k++];
    }
    return true;
  }
  return false;
}

// Masks the content of a multipart/form-data part whose name may hold a
// secret: the part's header lines stay, its content up to the next
// boundary line (the one in front of its headers) becomes ***. The part's
// Content-Disposition line starts at i.
bool MaskFormPart(const std::string& text, std::size_t& i, std::string& out) {
  std::size_t eol;
  const std::string_view line = LineAt(text, i, eol);
  constexpr std::string_view kHeader = "content-disposition:";
  if (line.size() < kHeader.size() || !AnsiSameText(line.substr(0, kHeader.size()), kHeader)) return false;
  // A header folded over several lines (each next one begins with a blank)
  // is judged unfolded; its lines stay as they came.
  std::string header(line.substr(kHeader.size()));
  while (eol != std::string::npos && eol + 1 < text.size() && (text[eol + 1] == ' ' || text[eol + 1] == '\t')) {
    std::size_t next;
    header += ' ';
    header += LineAt(text, eol + 1, next);
    eol = next;
  }
  std::string name;
  if (!DispositionName(header, name) || !IsPasswordName(http::UrlDecode(name, false))) return false;
  // The part's headers end at an empty line.
  std::size_t content = std::string::npos;
  for (std::size_t at = eol; at != std::string::npos;) {
    std::size_t next;
    const std::string_view l = LineAt(text, at + 1, next);
    if (l.empty()) {
      content = next == std::string::npos ? text.size() : next + 1;
      break;
    }
    at = next;
  }
  if (content == std::string::npos) {
    // A part cut short: its header line stays, nothing after it.
    out.append(text, i, (eol == std::string::npos ? text.size() : eol + 1) - i);
    out += "***";
    i = text.size();
    return true;
  }
  // The boundary line is the one in front of the part's headers.
  std::string delimiter = "--";
  if (i >= 2) {
    const std::size_t prevStart = text.rfind('\n', i - 2);
    std::size_t ignored;
    const std::string_view prev = LineAt(text, prevStart == std::string::npos ? 0 : prevStart + 1, ignored);
    if (prev.size() > 2 && prev.substr(0, 2) == "--") delimiter = std::string(prev);
  }
  std::size_t end = text.find("\n" + delimiter, content - 1);
  if (end == std::string::npos) {
    end = text.size();
  } else if (end > content && text[end - 1] == '\r') {
    --end;
  }
  out.append(text, i, content - i);
  out += "***";
  i = std::max(end, content);
  return true;
}

// A value ends at the next parameter (& or ; as connection strings write
// them), a blank, a line end, a fragment or a quote.
bool EndsQueryPart(char c) {
  return c == '&' || c == ';' || c == ' ' || c == '\r' || c == '\n' || c == '#' || c == '"';
}

// Masks the value of a query-string parameter whose URL-decoded name may
// hold a secret (IsPasswordName), the name starting at i.
bool MaskQueryPassword(const std::string& text, std::size_t& i, std::string& out) {
  std::size_t eq = i;
  while (eq < text.size() && text[eq] != '=' && !EndsQueryPart(text[eq])) ++eq;
  if (eq >= text.size() || text[eq] != '=' || !IsPasswordName(http::UrlDecode(text.substr(i, eq - i), true)))
    return false;
  out.append(text, i, eq + 1 - i);
  out += "***";
  i = eq + 1;
  while (i < text.size() && !EndsQueryPart(text[i])) ++i;
  return true;
}

}  // namespace

int AppMode() { return gAppMode.load(); }
bool RequestDebug() { return tDebug; }

std::string MaskPasswords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' && MaskJsonPassword(text, i, out)) continue;
    // A header line ("Name: value") at the start of a line.
    // Only the first 64 characters of a line are looked at for its name, so
    // that a long text costs one pass.
    if (i == 0 || text[i - 1] == '\n') {
      if (MaskFormPart(text, i, out)) continue;
      std::size_t colon = i;
      const std::size_t stop = std::min(text.size(), i + 65);
      // A header's name holds no quote or brace: a JSON body's line is left
      // to the key rule above, which masks its value alone.
      while (colon < stop && text[colon] != ':' && text[colon] != ' ' && text[colon] != '\r' && text[colon] != '\n' &&
             text[colon] != '"' && text[colon] != '{')
        ++colon;
      if (colon < stop && text[colon] == ':' && IsCredentialHeader(text.substr(i, colon - i))) {
        const std::size_t eol = text.find_first_of("\r\n", colon);
        out.append(text, i, colon + 1 - i);
        out += " ***";
        i = eol == std::string::npos ? text.size() : eol;
        continue;
      }
    }
    // A query-string parameter: its name at the start or after ? & or a
    // space (the request line) or a line break (a form body), compared
    // once URL-decoded (%50assword is Password too).
    bool boundary = i == 0 || text[i - 1] == '?' || text[i - 1] == '&' || text[i - 1] == ';' || text[i - 1] == ' ' ||
                    text[i - 1] == '\n' || text[i - 1] == '\r' || text[i - 1] == '\t' || text[i - 1] == '"';
    if (boundary && MaskQueryPassword(text, i, out)) continue;
    out += c;
    ++i;
  }
  return out;
}

std::string LogSafe(const std::string& text) {
  std::string s = IsValidUtf8(text) ? Utf8ToCp1251(text) : text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

TParamList ParseQueryParams(const std::string& query) {
  TParamList out;
  std::size_t i = 0;
  while (i <= query.size() && !query.empty()) {
    auto amp = query.find('&', i);
    std::string part = query.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string::npos)
        out.push_back(TParamLine{http::UrlDecode(part, true), "", false});
      else
        out.push_back(TParamLine{http::UrlDecode(part.substr(0, eq), true), http::UrlDecode(part.substr(eq + 1), true), true});
    }
    if (amp == std::string::npos) break;
    i = amp + 1;
  }
  return out;
}

TServerClass::TServerClass(TServerSettings settings, std::unique_ptr<TJsonApiBackend> backend, TLogSink onLog)
    : settings_(std::move(settings)), backend_(std::move(backend)), onLog_(std::move(onLog)) {
  Log("TServerClass.Create...");
  bodyKeys_.assign(std::begin(kBodyKeys), std::end(kBodyKeys));
  for (const std::string& name : backend_->RequestParameters())
    if (std::find(bodyKeys_.begin(), bodyKeys_.end(), name) == bodyKeys_.end()) bodyKeys_.push_back(name);
  if (settings_.ssl && !std::filesystem::exists(settings_.certFile))
    throw Exception("Не найден файл сертификата: "_cp + LogSafe(settings_.certFile));
  // The certificate file holds the server's private key: like the link key,
  // it is used only when no other account may read it.
  if (settings_.ssl) {
    struct stat st {};
    if (::stat(settings_.certFile.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      throw Exception("Файл сертификата "_cp + LogSafe(settings_.certFile) +
                      " доступен другим пользователям (нужны права 0600): в нем закрытый ключ сервера"_cp);
  }
  http::HttpServerOptions opt = settings_.transport;
  opt.port = static_cast<std::uint16_t>(settings_.port);
  opt.tls = settings_.ssl;
  opt.pkcs12File = settings_.certFile;
  opt.pkcs12Password = settings_.keyPassword;
  opt.log = [this](const std::string& t) { Log(LogSafe(t)); };
  // The refusals carry the fixed lines as every answer of /GetJson does,
  // Vary among them (docs/api.md).
  opt.refusalHeaders = FixedHeaders();
  opt.refusalHeaders.emplace_back("Vary", "Accept-Encoding");
  opt.refusalAsciiJson = Escape() == TJsonEscape::Full;
  if (settings_.detailedLog) {
    opt.onConnect = [this](const std::string& peer) { Log("Подключился клиент: "_cp + peer); };
    opt.onClose = [this](const std::string& peer) { Log("Отключился клиент: "_cp + peer); };
  }
  server_ = http::HttpServer::Create(std::move(opt), [this](const http::HttpRequest& rq, http::HttpAnswer& an) {
    if (rq.method == "GET" || rq.method == "POST")
      CommandGet(rq, an);
    else
      CommandOther(rq, an);
  });
  Log("Параметры:"_cp);
  Log("  ServerPort: " + std::to_string(settings_.port));
  Log(std::string("  ServerSSL: ") + BoolText(settings_.ssl));
  Log("  MaxRecords: " + std::to_string(settings_.maxRecords));
  if (settings_.ssl) Log("  CertFile: " + LogSafe(settings_.certFile));
  Log("  Mode: " + std::to_string(settings_.mode));
  Log("  JSON escape: " + std::to_string(settings_.jsonEscape));
  Log(std::string("  UserWithCompName: ") + BoolText(settings_.userWithCompName));
  Log(std::string("  DebugLocalDate: ") + BoolText(settings_.debugLocalDate));
  Log(std::string("  DelailedLog: ") + BoolText(settings_.detailedLog));
  Log(std::string("  DelailedQueryLog: ") + BoolText(settings_.detailedQueryLog));
}

TServerClass::~TServerClass() {
  Log("TServerClass.Destroy");
  if (server_) server_->Stop();
  server_.reset();
  backend_.reset();
}

void TServerClass::Log(const std::string& text) const {
  if (onLog_) onLog_(Fmt("|%.6d| HTTPServer: ", static_cast<int>(gettid())) + text);
}

void TServerClass::LogMemoryUsage() const {
  if (settings_.detailedLog) Log("••• "_cp + GetMemoryUsageText(2 | 64 | 128));
}

bool TServerClass::StartServer() {
  Log("TServerClass.StartServer");
  std::string suffix = settings_.ssl ? " SSL" : "";
  try {
    if (settings_.mode == 0) settings_.mode = 5;
    if (settings_.mode != 1 && settings_.mode != 5 && settings_.mode != 6)
      throw Exception("Ошибка в настройках INI\\JsonGate.set: [Main] Mode="_cp + std::to_string(settings_.mode) +
                      " - неизвестный режим работы (1 - сервер, 5 - офис, 6 - магазин, 0 - офис)"_cp);
    server_->Start();
    Log(Fmt("HTTP сервер запущен. Порт: %d (IndyVer: %s)%s"_cp.c_str(), static_cast<int>(server_->Port()),
            http::HttpServer::LibraryVersion().c_str(), suffix.c_str()));
    if (OnStarted) OnStarted();
    return true;
  } catch (const std::exception& e) {
    std::string text = Fmt("HTTP ошибка запуска HTTP%s сервера. Порт: %d: "_cp.c_str(), suffix.c_str(),
                           settings_.port) +
                       ExceptionMessage(e);
    Log(text);
    throw Exception(text);
  }
}

void TServerClass::StopServer() {
  Log("TServerClass.StopServer");
  if (server_->Active()) {
    server_->Stop();
    Log("HTTP сервер остановлен"_cp);
  }
}

bool TServerClass::Active() const { return server_->Active(); }
int TServerClass::Port() const { return server_->Port(); }

void TServerClass::LogEvent(const std::string& raw) const {
  // Credentials never reach the log: Authorization values and every
  // Password parameter are masked first.
  std::string text;
  {
    std::string masked;
    std::size_t i = 0;
    while (i < raw.size()) {
      auto eol = raw.find('\n', i);
      std::string line = raw.substr(i, eol == std::string::npos ? std::string::npos : eol - i + 1);
      if (line.size() > 14 && AnsiSameText(std::string_view(line).substr(0, 14), "authorization:"))
        line = line.substr(0, 14) + " ***" + (line.back() == '\n' ? "\r\n" : "");
      masked += line;
      if (eol == std::string::npos) break;
      i = eol + 1;
    }
    text = MaskPasswords(masked);
  }
  std::string cp = IsValidUtf8(text) ? Utf8ToCp1251(text) : text;
  if (cp.empty()) cp = text;
  // Control characters of the traffic (line breaks included) never go into
  // the log file, so a request cannot forge log lines.
  auto clean = [](std::string t) {
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return t;
  };
  if (settings_.detailedQueryLog) {
    Log("LogEventDQ: " + clean(cp));
  } else if (settings_.detailedLog) {
    if (cp.find(" Recv ") != std::string::npos) {
      Log("LogEventD: " + clean(cp));
    } else {
      std::string cut = CutAtControlChar(cp);
      if (cut.size() > 400) cut = TruncateText(cut, 400, true);
      Log("LogEvent: " + clean(cut));
    }
  }
}

void TServerClass::CommandOther(const http::HttpRequest& rq, http::HttpAnswer& an) {
  const std::string* host = rq.Header("Host");
  Log(Fmt("IdHTTPServerCommandOther: «%s» запрос: «%s», Host: «%s» (%d) запрос будет переправлен в CommandGet"_cp
              .c_str(),
          LogSafe(rq.method).c_str(), LogSafe(rq.path).c_str(), host ? LogSafe(*host).c_str() : "",
          static_cast<int>(rq.peerPort)));
  CommandGet(rq, an);
  Log("IdHTTPServerCommandOther: Отправлен ответ."_cp);
}

void TServerClass::CommandGet(const http::HttpRequest& rq, http::HttpAnswer& an) {
  if (settings_.detailedLog || settings_.detailedQueryLog) {
    std::string raw = rq.peerAddress + ":" + std::to_string(rq.peerPort) + " Recv " + rq.method + " " + rq.target +
                      " " + rq.version + "\r\n";
    for (const auto& h : rq.headers) raw += h.first + ": " + h.second + "\r\n";
    const std::string* contentType = rq.Header("Content-Type");
    raw += "\r\n" + LoggedBody(rq.body, contentType ? *contentType : std::string());
    LogEvent(raw);
  }
  HandleRequest(rq, an);
  if (settings_.detailedLog || settings_.detailedQueryLog) {
    std::string raw = rq.peerAddress + ":" + std::to_string(rq.peerPort) + " Sent HTTP " +
                      std::to_string(an.status) + "\r\nContent-Length: " + std::to_string(an.BodySize()) + "\r\n";
    for (const auto& h : an.headers) raw += h.first + ": " + h.second + "\r\n";
    // Only the query log shows the answer itself (the detailed log keeps the
    // status line), so the body is copied and masked only for it. A spooled
    // answer is logged by its first bytes only.
    if (settings_.detailedQueryLog) {
      bool compressed = false;
      for (const auto& h : an.headers) compressed |= h.first == "Content-Encoding";
      raw += "\r\n" + (compressed ? std::string("(compressed)")
                                   : an.file ? FileHead(*an.file) : an.body);
    }
    LogEvent(raw);
  }
}

void TServerClass::HandleRequest(const http::HttpRequest& rq, http::HttpAnswer& an) {
  // T1 times the data phase, T2 the whole request.
  THiResTimer t1, t2;
  HiResTimerStart(t1);
  HiResTimerStart(t2);
  an = http::HttpAnswer{};
  an.status = 500;
  an.contentType = "application/json; charset=utf-8";
  const std::string empty;
  const std::string* host = rq.Header("Host");
  const std::string* contentType = rq.Header("Content-Type");
  const std::string* contentLength = rq.Header("Content-Length");
  const std::string* acceptEncoding = rq.Header("Accept-Encoding");
  if (!host) host = &empty;
  if (!contentType) contentType = &empty;
  if (!acceptEncoding) acceptEncoding = &empty;
  long long length = contentLength ? std::atoll(contentLength->c_str()) : 0;

  Log("CG: " + std::string(89, '='));
  Log(Fmt("CG: %s запрос: «%s», Host: «%s» CharSet: «%s» ContentType: «%s» ContentLength: %lld AcceptEncoding: «%s» (PeerPort: %d) Ver: %s"_cp
              .c_str(),
          LogSafe(rq.method).c_str(), LogSafe(rq.path).c_str(), LogSafe(*host).c_str(),
          LogSafe(ContentTypeCharset(*contentType)).c_str(), LogSafe(MediaType(*contentType)).c_str(), length,
          LogSafe(*acceptEncoding).c_str(), static_cast<int>(rq.peerPort), rq.version.c_str()));
  Log("CG: URI: \"" + LogSafe(http::UrlDecode(MaskPasswords(rq.target), false)) + "\"");

  // The status of a failure outside the data request (step of the outer
  // guard): 500 unless the path or the method is what is wrong.
  int outerStatus = 500;
  try {
    // A target that is no path ("*", a bare name) is the client's mistake.
    if (rq.path.find('/') == std::string::npos) {
      outerStatus = 400;
      throw Exception(Fmt("Неизвестный запрос от «%s» [%s]"_cp.c_str(), LogSafe(*host).c_str(),
                          LogSafe(MaskPasswords(rq.target)).c_str()));
    }
    bool isGetJson = AnsiSameText(rq.path, "/GetJson");
    bool handled = false;
    // The answer of a data request, compressed as it is made when the
    // client accepts it.
    std::unique_ptr<http::TAnswerBody> answer;
    if (rq.method == "OPTIONS" && isGetJson) {
      const std::string* acm = rq.Header("Access-Control-Request-Method");
      if (acm && (AnsiSameText(*acm, "GET") || AnsiSameText(*acm, "POST"))) {
        Log("CG: #Запрос доступности методов GET, POST..."_cp);
        an.status = 200;
        handled = true;
      }
    }
    if (!handled && rq.method == "OPTIONS" && isGetJson) {
      // OPTIONS without a preflight: the methods the path allows.
      an.status = 200;
      handled = true;
    }
    if (!handled && (rq.method == "GET" || rq.method == "POST") && isGetJson) {
      handled = true;
      Log("CG: #Запрос JsonAPI..."_cp);
      answer = std::make_unique<http::TAnswerBody>(http::ChooseEncoding(*acceptEncoding), settings_.answerMemoryLimit);
      try {
        TParamList params = ParseQueryParams(rq.query);
        const std::string* auth = rq.Header("Authorization");
        if (auth && auth->size() > 6 && auth->compare(0, 6, "Basic ") == 0) {
          std::string decoded;
          std::string_view b64(*auth);
          b64.remove_prefix(6);
          while (!b64.empty() && b64.front() == ' ') b64.remove_prefix(1);
          while (!b64.empty() && b64.back() == ' ') b64.remove_suffix(1);
          if (http::Base64Decode(b64, decoded)) {
            auto colon = decoded.find(':');
            std::string user = decoded.substr(0, colon);
            std::string pass = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
            params.push_back(TParamLine{"Login", user, true});
            if (!pass.empty()) params.push_back(TParamLine{"Password", pass, true});
          }
        }
        if (rq.method == "POST" && AnsiSameText(MediaType(*contentType), "application/json") && length > 0) {
          try {
            std::vector<std::string> ignored;
            CopyBodyParams(rq.body, bodyKeys_, params, ignored);
            if (!ignored.empty()) Log("CG: JSON: " + IgnoredKeysText(ignored));
          } catch (const std::exception& e) {
            // A body that is not a JSON object is the client's mistake.
            throw EJsonAPIError(Fmt("Ошибка JSON: %s"_cp.c_str(), ExceptionMessage(e).c_str()), 400);
          }
        }
        an.status = GetJsonAPI(params, *answer);
        Log(Fmt("CG: JsonAPI: Данные получены: %s bytes (%s)"_cp.c_str(),
                FormatThousands(static_cast<double>(answer->TextSize())).c_str(),
                HiResTimerElapsedText(t1, false).c_str()));
        LogMemoryUsage();
      } catch (const std::exception& e) {
        answer->Discard();
        Log(ExceptionMessage(e));
        answer->Write(MakeErrorJson(ClientErrorText(ExceptionMessage(e)), Escape()));
        an.status = StatusOf(e);
      }
    }
    if (!handled) {
      // Another path is not there (404); /GetJson by another method is not
      // allowed (405, with the methods that are).
      outerStatus = isGetJson ? 405 : 404;
      throw Exception(Fmt("Неизвестный запрос «%s»"_cp.c_str(), LogSafe(MaskPasswords(rq.target)).c_str()));
    }

    an.headers = FixedHeaders();
    if (rq.method == "OPTIONS") an.headers.emplace_back("Allow", kAllowedMethods);
    // A refused login tells the client how to log in.
    if (an.status == 401) an.headers.emplace_back("WWW-Authenticate", kAuthenticateChallenge);
    if (answer && answer->TextSize() > 0) {
      // The body is compressed or not by the request's Accept-Encoding, so
      // a cache must keep the answers apart by it.
      an.headers.emplace_back("Vary", "Accept-Encoding");
      answer->Finish();
      if (answer->Encoding() != http::TBodyEncoding::Identity) {
        const char* encoding = answer->Encoding() == http::TBodyEncoding::Gzip ? "gzip" : "deflate";
        LogMemoryUsage();
        const double text = static_cast<double>(answer->TextSize()), packed = static_cast<double>(answer->Size());
        double ratio = std::round((text - packed) / text * 1000.0) / 10.0;
        Log(Fmt("CG: Сжатие данных (%s): Было: %s  Стало: %s  Степень сжатия: %g%%  (%s)"_cp.c_str(), encoding,
                FormatThousands(text).c_str(), FormatThousands(packed).c_str(), ratio,
                ElapsedTextOfSeconds(answer->CompressSeconds()).c_str()));
        an.headers.emplace_back("Content-Encoding", encoding);
      }
      answer->MoveTo(an);
    }
    if (settings_.detailedLog)
      Log(Fmt("CG: Ответ отправлен. ResponseCode: %d  (%s)"_cp.c_str(), an.status, HiResTimerElapsedText(t2, false).c_str()));
    LogMemoryUsage();
  } catch (const std::exception& e) {
    std::string text;
    int status = outerStatus;
    if (IsOutOfMemory(e)) {
      text = Fmt("CG: EOutOfMemory: Недостаточно памяти для выполнения запроса: %s"_cp.c_str(), e.what());
      status = 507;
    } else {
      text = "CG: " + ClassNameOf(e) + Fmt(": Ошибка: %s"_cp.c_str(), ExceptionMessage(e).c_str());
    }
    an.headers.clear();
    if (status == 405) an.headers.emplace_back("Allow", kAllowedMethods);
    an.file.reset();
    // The target of an unknown request is the client's own text.
    an.body = MakeErrorJson(status == 404 || status == 405 ? text : ClientErrorText(text), Escape());
    an.status = status;
    Log(text);
  }
}

int TServerClass::GetJsonAPI(const TParamList& params, std::string& answer) {
  answer.clear();
  TJsonStringSink sink(answer);
  return GetJsonAPI(params, sink);
}

int TServerClass::GetJsonAPI(const TParamList& params, TJsonSink& answer) {
  gAppMode.store(settings_.mode);
  try {
    std::string login = GetListValue(&params, "Login", "");
    if (login.empty()) throw EJsonAPIError("Ошибка авторизации. Проблема с Login"_cp, 401);
    std::string password = GetListValue(&params, "Password", "");
    std::string profile;
    if (!backend_->Authenticate(Utf8ToCp1251(login), password, profile))
      throw EJsonAPIError("Ошибка авторизации"_cp, 401);
    std::string jtypeText = GetListValue(&params, "JType", "");
    if (jtypeText.empty()) throw EJsonAPIError("Отсутствует тип запроса"_cp, 400);
    int jtype = 0;
    if (!TryParseInt32(jtypeText, jtype)) throw EJsonAPIError("Ошибка в параметре типа запроса"_cp, 400);
    tDebug = ListHasName(params, "Debug");
    if (tDebug) Log("Найден параметр DEBUG!"_cp);
    std::size_t rows = 0;
    try {
      rows = backend_->ProcessInto(jtype, params, settings_.maxRecords, onLog_, profile, answer);
    } catch (const std::bad_alloc& e) {
      Log("TServerClass.GetJsonAPI: OutOfMemory! ••• "_cp);
      throw EJsonAPIError("Недостаточно памяти для выполнения запроса: "_cp + e.what(), 500);
    } catch (const std::exception& e) {
      throw EJsonAPIError("Ошибка при формировании JSON: "_cp + ExceptionMessage(e), StatusOf(e));
    }
    Log(Fmt("TServerClass.GetJsonAPI: DataCount: %s", FormatThousands(static_cast<double>(rows)).c_str()));
    tDebug = false;
    return 200;
  } catch (const std::exception& e) {
    tDebug = false;
    int status = StatusOf(e);
    Log(ExceptionMessage(e));
    answer.Discard();
    answer.Write(MakeErrorJson(ClientErrorText(ExceptionMessage(e)), Escape()));
    return status;
  }
}

}  // namespace koru
