// Failure texts for callers (see ErrorTexts.h).
#include "Library/ErrorTexts.h"

#include <cstring>
#include <string_view>

#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

bool StartsSqlStatement(std::string_view t) {
  for (const char* kw : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "EXECUTE", "MERGE"}) {
    std::size_t n = std::strlen(kw);
    if (t.size() > n && AnsiSameText(t.substr(0, n), kw) &&
        (t[n] == ' ' || t[n] == '\r' || t[n] == '\n' || t[n] == '\t'))
      return true;
  }
  return false;
}

bool IsPathToken(std::string_view t, TPathsShown paths) {
  if (t.size() < 2) return false;
  if (t[0] == '/' && t.find('/', 1) != std::string_view::npos) return true;  // /folder/file
  if (t[0] == '\\' && t[1] == '\\') return true;                           // \\server\share
  if (t.find("***/") != std::string_view::npos) return true;  // a path whose folders are hidden already
  if (paths != TPathsShown::NativeHidden && t.size() > 2 && t[1] == ':' && (t[2] == '\\' || t[2] == '/'))
    return true;  // C:\folder
  // A database file with its folder or server: host/port:path, DB\X.FDB.
  const std::string upper = AnsiUpperCase(std::string(t));
  return (upper.find(".FDB") != std::string::npos || upper.find(".GDB") != std::string::npos) &&
         upper.find_first_of("/\\:") != std::string::npos;
}

bool EndsToken(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '\r' || c == '\n' || c == '\t' || c == '\xAB' || c == '\xBB' ||
         c == ',' || c == ';' || c == '(' || c == ')';
}

// The file name at the end of a path (after its last separator).
std::string_view NameOf(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string ClientErrorText(const std::string& message, TPathsShown paths) {
  // The SQL of a failing statement: from ": SELECT ..." to the " -> " that
  // brings the database's own text.
  std::string text;
  std::size_t i = 0;
  while (i < message.size()) {
    auto colon = message.find(": ", i);
    if (colon == std::string::npos) break;
    std::size_t sqlStart = colon + 2;
    while (sqlStart < message.size() && (message[sqlStart] == ' ' || message[sqlStart] == '\r' || message[sqlStart] == '\n'))
      ++sqlStart;
    if (!StartsSqlStatement(std::string_view(message).substr(sqlStart))) {
      text.append(message, i, colon + 2 - i);
      i = colon + 2;
      continue;
    }
    text.append(message, i, colon - i);
    auto arrow = message.find(" -> ", sqlStart);
    i = arrow == std::string::npos ? message.size() : arrow;
  }
  if (i < message.size()) text.append(message, i, std::string::npos);
  // File paths, whether quoted or not.
  std::string out;
  out.reserve(text.size());
  std::size_t k = 0;
  while (k < text.size()) {
    if (EndsToken(text[k])) {
      out += text[k++];
      continue;
    }
    std::size_t e = k;
    while (e < text.size() && !EndsToken(text[e])) ++e;
    std::string_view token(text.data() + k, e - k);
    // A path may hold spaces when quoted: take the quoted text whole.
    if (k > 0 && text[k - 1] == '"') {
      auto close = text.find('"', k);
      if (close != std::string::npos && IsPathToken(std::string_view(text.data() + k, close - k), paths)) {
        if (paths == TPathsShown::FileNames) out.append(NameOf(std::string_view(text.data() + k, close - k)));
        else out += "***";
        k = close;
        continue;
      }
    }
    // "path: why": the colon is the text's own.
    const bool colon = token.size() > 1 && token.back() == ':';
    if (colon) token.remove_suffix(1);
    if (IsPathToken(token, paths))
      out += paths == TPathsShown::FileNames ? std::string(NameOf(token)) : std::string("***");
    else
      out.append(token);
    if (colon) out += ':';
    k = e;
  }
  return out;
}

}  // namespace koru
