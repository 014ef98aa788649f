// Opening folders and files below a held folder (see Beneath.h).
#include "platform/win/Beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"

namespace koru {

namespace {

int Refuse(int fd, TBeneathOpen& result, std::string part, std::string why) {
  if (fd >= 0) ::close(fd);
  result.Errno = 0;
  result.Part = std::move(part);
  result.Why = std::move(why);
  return -1;
}

int Failed(int fd, TBeneathOpen& result, std::string part, int err) {
  if (fd >= 0) ::close(fd);
  result.Errno = err;
  result.Part = std::move(part);
  result.Why = ErrnoText(err);
  errno = err;
  return -1;
}

// The parts of a relative name; false for an absolute name or a ".." part.
bool SplitRelative(const std::string& rel, std::vector<std::string>& parts) {
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) return false;
  std::string cur;
  auto flush = [&] {
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : rel) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      cur += c;
    }
  }
  return flush();
}

std::string Joined(const std::vector<std::string>& parts, std::size_t upTo) {
  std::string s;
  for (std::size_t i = 0; i < upTo && i < parts.size(); ++i) {
    if (!s.empty()) s += '/';
    s += parts[i];
  }
  return s;
}

// The entry of the folder dirFd whose name matches name in any letter case
// (empty when none does); names on disk are UTF-8, compared as Windows-1251.
std::string MatchAnyCase(int dirFd, const std::string& name) {
  // A descriptor of its own: a duplicate would share (and move) the
  // folder's read position with the caller's.
  const int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return {};
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return {};
  }
  const std::string want = Utf8ToCp1251(name);
  std::string found;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (AnsiSameText(Utf8ToCp1251(n), want)) {
      found = n;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The part's name as the folder holds it: the exact name when it is there.
void MatchPart(int dirFd, std::string& name, TBeneathNames names) {
  if (names != TBeneathNames::AnyCase) return;
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  if (std::string m = MatchAnyCase(dirFd, name); !m.empty()) name = m;
}

// Walks parts [0, count) below dirFd; returns a descriptor of the last
// folder reached (a duplicate of dirFd for none).
int WalkFolders(int dirFd, std::vector<std::string>& parts, std::size_t count, TBeneathOpen& result,
                const TOwnerTest& trusted, TBeneathNames names) {
  int cur = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) return Failed(-1, result, "", errno);
  for (std::size_t i = 0; i < count; ++i) {
    MatchPart(cur, parts[i], names);
    const int next = ::openat(cur, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    const int err = errno;
    ::close(cur);
    const std::string part = Joined(parts, i + 1);
    if (next < 0) {
      // O_NOFOLLOW on a link fails with ELOOP; O_DIRECTORY on a file with ENOTDIR.
      if (err == ELOOP) return Refuse(-1, result, part, "it is a link");
      if (err == ENOTDIR) {
        struct stat st {};
        if (::fstatat(dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          return Refuse(-1, result, part, "it is a link");
        return Refuse(-1, result, part, "it is not a folder");
      }
      return Failed(-1, result, part, err);
    }
    struct stat st {};
    if (::fstat(next, &st) != 0) return Failed(next, result, part, errno);
    if (std::string why = BeneathProblem(st, trusted); !why.empty()) return Refuse(next, result, part, why);
    cur = next;
  }
  return cur;
}

}  // namespace

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

std::string BeneathProblem(const struct stat& st, const TOwnerTest& trusted) {
  const bool ownerOk = trusted ? trusted(st) : OwnedByUsOrRoot(st);
  if (!ownerOk) return "it belongs to another account (" + FileOwnerText(st) + ")";
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return "it is not a regular file";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write it";
  if (S_ISREG(st.st_mode) && st.st_nlink != 1) return "it has other links";
  return {};
}

int OpenFolderBeneath(int dirFd, const std::string& rel, TBeneathOpen& result, const TOwnerTest& trusted,
                      TBeneathNames names) {
  result = {};
  std::vector<std::string> parts;
  if (!SplitRelative(rel, parts)) return Refuse(-1, result, rel, "the name leaves its folder");
  return WalkFolders(dirFd, parts, parts.size(), result, trusted, names);
}

int OpenFileBeneath(int dirFd, const std::string& rel, int flags, mode_t mode, TBeneathOpen& result,
                    const TOwnerTest& trusted, TBeneathNames names) {
  result = {};
  std::vector<std::string> parts;
  if (!SplitRelative(rel, parts)) return Refuse(-1, result, rel, "the name leaves its folder");
  if (parts.empty()) return Refuse(-1, result, rel, "it is a folder");
  const int folder = WalkFolders(dirFd, parts, parts.size() - 1, result, trusted, names);
  if (folder < 0) return -1;
  MatchPart(folder, parts.back(), names);
  const std::string part = Joined(parts, parts.size());
  TOwnFileOpen own;
  const TOwnerTest owner = trusted ? trusted : TOwnerTest(OwnedByUsOrRoot);
  const int fd = OpenOwnFileAt(folder, parts.back(), flags, mode, own, owner);
  const int err = errno;
  ::close(folder);
  result.Made = own.Made;
  if (fd < 0) {
    result.Errno = own.Errno;
    result.Part = part;
    result.Why = own.Why;
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failed(fd, result, part, errno);
  if (std::string why = BeneathProblem(st, owner); !why.empty()) return Refuse(fd, result, part, why);
  return fd;
}

std::string BeneathText(const TBeneathOpen& result) {
  return result.Part.empty() ? result.Why : result.Part + ": " + result.Why;
}

}  // namespace koru
