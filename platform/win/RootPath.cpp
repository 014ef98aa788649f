// Install-root path mapping with a case-insensitive fallback lookup.
#include "platform/win/RootPath.h"

#include <climits>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/InstallFiles.h"

namespace koru {
namespace {

std::mutex g_rootMutex;
std::string g_rootOverride;

// Every program that maps paths of an install root keeps its outputs off
// the installation's databases, keys and settings.
const bool g_installationProtected = (AddProtectedFiles("installation", ListInstallationFiles), true);

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Component names on disk are UTF-8; compare them as Windows-1251 text.
std::string MatchInDir(const std::string& dir, const std::string& nameUtf8) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string want = Utf8ToCp1251(nameUtf8);
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (AnsiSameText(Utf8ToCp1251(n), want)) { found = n; break; }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string KoruRoot() {
  {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootOverride.empty()) return g_rootOverride;
  }
  const char* env = std::getenv("KORU_ROOT");
  std::string root = (env && *env) ? env : "/opt/koru";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void SetKoruRoot(const std::string& nativeRoot) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_rootOverride = nativeRoot;
  while (g_rootOverride.size() > 1 && g_rootOverride.back() == '/') g_rootOverride.pop_back();
}

void RequireKoruRoot() {
  const std::string root = KoruRoot();
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) throw EOSError("The install root " + Utf8ToCp1251(root) + " does not exist (KORU_ROOT)");
    throw EOSError("The install root " + Utf8ToCp1251(root) + " cannot be used (KORU_ROOT): " + std::strerror(err));
  }
  if (!S_ISDIR(st.st_mode)) throw EOSError("The install root " + Utf8ToCp1251(root) + " is not a folder (KORU_ROOT)");
}

void MakeKoruRoot() {
  const std::string root = KoruRoot();
  for (std::size_t i = 1; i <= root.size(); ++i) {
    if (i != root.size() && root[i] != '/') continue;
    const std::string part = root.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) continue;
    // The folder that could not be made, and why (a parent the account may
    // not write): "does not exist" would not say what to do.
    const int err = errno;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) continue;
    throw EOSError("The install root " + Utf8ToCp1251(root) + " cannot be made (KORU_ROOT): " + Utf8ToCp1251(part) +
                   ": " + std::strerror(err));
  }
  RequireKoruRoot();
}

std::string ResolveCaseInsensitive(const std::string& nativePath) {
  if (nativePath.empty() || Exists(nativePath)) return nativePath;
  const bool absolute = nativePath[0] == '/';
  std::string result;
  bool matching = true;
  for (const std::string& name : Split(nativePath)) {
    auto join = [&](const std::string& n) {
      return result.empty() ? (absolute ? "/" + n : n) : result + "/" + n;
    };
    std::string candidate = join(name);
    if (matching && !Exists(candidate)) {
      std::string dir = result.empty() ? (absolute ? "/" : ".") : result;
      std::string m = MatchInDir(dir, name);
      if (m.empty())
        matching = false;  // nothing below a missing folder can exist
      else
        candidate = join(m);
    }
    result = candidate;
  }
  return result;
}

namespace {

bool LexicallyInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::string d = folder.string(), f = file.string();
  if (!d.empty() && d.back() != '/') d += '/';
  return f.size() > d.size() && f.compare(0, d.size(), d) == 0;
}

std::filesystem::path Absolute(const std::string& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  return (ec ? std::filesystem::path(p) : a).lexically_normal();
}

}  // namespace

bool ResolvesInside(const std::string& nativePath, const std::string& nativeFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::canonical(nativeFolder, ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(Absolute(nativePath), ec);
  if (ec) return false;
  return LexicallyInside(file, folder);
}

bool LinksLeaveFolder(const std::string& nativePath, const std::string& nativeFolder) {
  if (!LexicallyInside(Absolute(nativePath), Absolute(nativeFolder))) return false;
  std::error_code ec;
  if (std::filesystem::canonical(nativeFolder, ec).empty() || ec) return false;  // no folder: nothing can be inside it to lead out
  return !ResolvesInside(nativePath, nativeFolder);
}

bool PathNameTooLong(const std::string& nativePath) {
  if (nativePath.size() >= PATH_MAX) return true;
  std::size_t start = 0;
  while (start <= nativePath.size()) {
    std::size_t slash = nativePath.find('/', start);
    if (slash == std::string::npos) slash = nativePath.size();
    if (slash - start > NAME_MAX) return true;
    start = slash + 1;
  }
  return false;
}

std::string MapPath(std::string_view windowsPath) {
  std::string p(windowsPath);
  std::string native;
  auto startsRoot = [&](std::string_view prefix) {
    return p.size() >= prefix.size() && AnsiSameText(std::string_view(p).substr(0, prefix.size()), prefix);
  };
  if (startsRoot("C:\\KORU\\") || startsRoot("C:/KORU/")) {
    native = KoruRoot() + "/" + Cp1251ToUtf8(p.substr(8));
  } else if (AnsiSameText(p, "C:\\KORU") || AnsiSameText(p, "C:/KORU")) {
    return KoruRoot();
  } else if (p.size() >= 2 && p[1] == ':') {
    native = "/" + Cp1251ToUtf8(p.substr(2));
  } else {
    native = Cp1251ToUtf8(p);
  }
  for (char& c : native)
    if (c == '\\') c = '/';
  std::string collapsed;
  for (char c : native) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  if (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
  return ResolveCaseInsensitive(collapsed);
}

std::string RootPath(std::string_view relativeWindowsPath) {
  std::string rel(relativeWindowsPath);
  while (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) rel.erase(0, 1);
  return MapPath("C:\\KORU\\" + rel);
}

}  // namespace koru
