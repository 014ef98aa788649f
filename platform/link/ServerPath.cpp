// The shared rule for server file names (see ServerPath.h).
#include "platform/link/ServerPath.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

// Splits a server file name into its components after normalising "/" to "\" and cutting off an
// optional C:\KORU prefix. Each refusal is thrown as EServerPathError through one helper, so a
// result is returned only when the whole name passes. Both "C:\KORU\FORMS\x.htm" and "FORMS/x.htm"
// give FORMS, x.htm.
std::vector<std::string> ServerNameParts(std::string_view name) {
  auto refuse = [&](const std::string& why) {
    return EServerPathError("Недопустимое имя файла на сервере \""_cp + std::string(name) + "\": "_cp +
                            Utf8ToCp1251(why));
  };
  if (name.empty()) throw refuse("пустое имя"_utf8);
  for (unsigned char c : name)
    if (c < 0x20) throw refuse("управляющий символ"_utf8);
  std::string norm(name);
  for (char& c : norm)
    if (c == '/') c = '\\';
  std::string_view rest = norm;
  if (rest.size() >= 2 && rest[1] == ':') {
    // Only the server's install root may be named with a drive.
    static constexpr std::string_view kRoot = "C:\\KORU";
    // The separator test after the prefix keeps "C:\KORU2\x" from passing as the root; a bare
    // "C:\KORU" passes and yields an empty list.
    if (rest.size() < kRoot.size() || !AnsiSameText(rest.substr(0, kRoot.size()), kRoot) ||
        (rest.size() > kRoot.size() && rest[kRoot.size()] != '\\'))
      throw refuse("вне папки C:\\KORU\\ сервера"_utf8);
    rest.remove_prefix(kRoot.size());
  } else if (!rest.empty() && rest[0] == '\\') {
    throw refuse("вне папки C:\\KORU\\ сервера"_utf8);
  }
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    // Empty pieces are skipped, so doubled or trailing backslashes add no component.
    if (cur.empty()) return;
    if (cur == "..") throw refuse("ссылка на папку выше (..)"_utf8);
    if (cur == ".") throw refuse("ссылка на ту же папку (.) вместо имени"_utf8);
    if (cur.find(':') != std::string::npos) throw refuse("двоеточие в имени"_utf8);
    parts.push_back(cur);
    cur.clear();
  };
  for (char c : rest) {
    if (c == '\\') flush();
    else cur += c;
  }
  flush();
  return parts;
}

}  // namespace koru
