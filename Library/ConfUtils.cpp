// Settings file names and single-value access through TSafeIniFile.
#include "Library/ConfUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/rtl/InputFiles.h"
#include "Library/SafeIniFiles.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// The Windows folder, where older programs kept their ini files.
constexpr const char* kWindowsFolder = "C:\\WINDOWS\\";

// Turns short settings names into full file names, reads and writes single values in those files,
// and carries old ini files over to the new folder. Each Conf routine expands the name, opens the
// file through its own TSafeIniFile and does one operation, so no settings object is shared
// between calls. Names are handled in Windows form, and file system calls get them through
// MapPath. CopyIniToSetFile works apart from the rest: it decides whether an older file is due and
// leaves the copying to CopyFileNoOverwrite.
std::size_t LastDelimiter(const std::string& s) { return s.find_last_of("\\/:"); }

bool HasFolder(const std::string& s) { return LastDelimiter(s) != std::string::npos; }

// The extension with its point, as ExtractFileExt gives it.
std::string FileExt(const std::string& s) {
  std::size_t dot = s.rfind('.');
  std::size_t delim = LastDelimiter(s);
  // A point before the last delimiter belongs to a folder: C:\KORU.D\MAIN has no extension, while
  // A.B.SET has ".SET".
  if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return {};
  return s.substr(dot);
}

std::string ChangeFileExt(const std::string& s, const std::string& ext) {
  std::string e = FileExt(s);
  return s.substr(0, s.size() - e.size()) + ext;
}

// Takes the name by value, so the expansion does not reach the caller's string.
std::string Expanded(std::string name) {
  ExpandSetFileName(name);
  return name;
}

bool FileExists(const std::string& windowsPath) {
  struct stat st;
  // Only a regular file counts; a folder of that name is reported as absent.
  return ::stat(MapPath(windowsPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies source to target without overwriting it; the target appears whole
// or not at all. Returns 0 or the errno of the failure.
int CopyFileNoOverwrite(const std::string& source, const std::string& target) {
  const std::string from = MapPath(source);
  const std::string to = MapPath(target);
  TInputFileError opened;
  // Non-blocking mode keeps the open from hanging if the path turns out to be a pipe without a
  // writer.
  int in = OpenInputFile(from, O_RDONLY | O_NONBLOCK | O_NOCTTY, opened);
  // Zero means success to the caller, so a failure without an errno is reported as EACCES.
  if (in < 0) return opened.Errno != 0 ? opened.Errno : EACCES;
  std::size_t slash = to.rfind('/');
  std::string dir = slash == std::string::npos ? "." : to.substr(0, slash);
  char suffix[64];
  // Process and thread number keep copies running at the same time on one machine from sharing a
  // temporary file.
  std::snprintf(suffix, sizeof suffix, "/.copy.%d.%ld.tmp", static_cast<int>(::getpid()),
                static_cast<long>(::syscall(SYS_gettid)));
  // Placed in the target's folder because the hard link made at the end cannot cross file systems.
  std::string tmp = dir + suffix;
  ::unlink(tmp.c_str());
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { err = errno; break; }
    if (n == 0) break;
    // A write may take fewer bytes than asked: after 40000 of 65536 the loop goes on with the
    // remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) { err = errno; break; }
      done += w;
    }
    if (err) break;
  }
  ::close(in);
  // Closing can bring up a write error held back until then; an earlier error is kept, as it came
  // first.
  if (::close(out) != 0 && !err) err = errno;
  // Unlike a rename, link fails with EEXIST when the target is there, which is what prevents
  // overwriting. Removing the temporary name afterwards leaves the linked target in place.
  if (!err && ::link(tmp.c_str(), to.c_str()) != 0) err = errno;
  ::unlink(tmp.c_str());
  return err;
}

}  // namespace

void CnfFileName(const std::string& name, std::string& fileName) {
  // An empty name stands for the main settings file.
  fileName = name.empty() ? std::string(kMainSetFile) : std::string(kIniFolder) + name + ".set";
}

std::string CnfFileName(const std::string& name) {
  std::string f;
  CnfFileName(name, f);
  return f;
}

void ExpandSetFileName(std::string& fileName) {
  // Folder and extension are completed separately: "Reports" gets both, "Reports.ini" only the
  // folder, and D:\X\A.ini stays as it is.
  if (!HasFolder(fileName)) fileName = kIniFolder + fileName;
  if (FileExt(fileName).empty()) fileName += ".set";
}

std::string ConfReadString(const std::string& name, const std::string& section, const std::string& key,
                           const std::string& def) {
  TSafeIniFile ini(Expanded(name));
  return ini.ReadString(section, key, def);
}

int ConfReadInteger(const std::string& name, const std::string& section, const std::string& key, int def) {
  TSafeIniFile ini(Expanded(name));
  return ini.ReadInteger(section, key, def);
}

bool ConfReadBool(const std::string& name, const std::string& section, const std::string& key, bool def) {
  // Only a stored 1 reads as true; a 2 or -1 gives false.
  return ConfReadInteger(name, section, key, def ? 1 : 0) == 1;
}

std::string ConfReadHexString(const std::string& name, const std::string& section, const std::string& key,
                              const std::string& def) {
  TSafeIniFile ini(Expanded(name));
  return ini.ReadHexString(section, key, def);
}

void ConfWriteString(const std::string& name, const std::string& section, const std::string& key,
                     const std::string& value) {
  TSafeIniFile ini(Expanded(name));
  ini.WriteString(section, key, value);
}

void ConfWriteInteger(const std::string& name, const std::string& section, const std::string& key, int value) {
  TSafeIniFile ini(Expanded(name));
  ini.WriteInteger(section, key, value);
}

void ConfWriteBool(const std::string& name, const std::string& section, const std::string& key, bool value) {
  ConfWriteInteger(name, section, key, value ? 1 : 0);
}

void ConfEraseValue(const std::string& name, const std::string& section, const std::string& key) {
  TSafeIniFile ini(Expanded(name));
  if (key.empty())
    ini.EraseSection(section);
  else
    ini.DeleteKey(section, key);
}

bool ConfValueExists(const std::string& name, const std::string& section, const std::string& key) {
  // Reads with a marker as the default and takes getting it back as absence, so a stored value
  // equal to the marker would count as missing.
  return ConfReadString(name, section, key, kNotExistsValue) != kNotExistsValue;
}

bool ConfSectionExists(const std::string& name, const std::string& section) {
  TSafeIniFile ini(Expanded(name));
  return ini.SectionExists(section);
}

void ConfReadSection(const std::string& name, const std::string& section, bool asValues,
                     std::vector<std::string>* strings) {
  if (!strings) return;
  // Emptied before the section is looked up, so a missing section gives an empty list and not the
  // caller's old lines.
  strings->clear();
  TSafeIniFile ini(Expanded(name));
  if (!ini.SectionExists(section)) return;
  if (asValues)
    ini.ReadSectionValues(section, *strings);
  else
    ini.ReadSection(section, *strings);
}

void CopyIniToSetFile(bool quiet, const std::string& iniName, const std::string& setName,
                      const std::string& iniDir, const std::string& setDir) {
  try {
    std::string sDir = setDir.empty() ? std::string("C:\\KORU\\INI") : setDir;
    std::string iDir = iniDir.empty() ? std::string(kWindowsFolder) : iniDir;
    // The folder cannot be empty here, since the default has replaced an empty one, so back() is
    // valid.
    if (iDir.back() != '\\' && iDir.back() != '/') iDir += '\\';
    // With only the name OFFICE given, the source becomes C:\WINDOWS\OFFICE.ini and the target
    // C:\KORU\INI\OFFICE.set.
    std::string sName = setName.empty() ? ChangeFileExt(iniName, ".set") : setName;
    std::string iName = iniName;
    if (iName.find('.') == std::string::npos) iName += ".ini";
    const std::string source = iDir + iName;
    if (sName.find('.') == std::string::npos) sName += ".set";
    const std::string target = sDir + "\\" + sName;

    std::error_code ec;
    std::filesystem::create_directories(MapPath(sDir), ec);
    if (ec) throw EInOutError("Cannot create folder " + sDir + ": " + Utf8ToCp1251(ec.message()));

    // A missing target is enough to make the copy due; an existing one has to be a .set file
    // carrying the install mark.
    bool due = !FileExists(target);
    if (!due && AnsiSameText(FileExt(target), ".set")) {
      // A template put in place by the installation gives way to the older file.
      TIniFile plain(target);
      if (plain.SectionExists("IsInstall")) {
        plain.EraseSection("IsInstall");
        due = true;
      }
    }
    if (!due || !FileExists(source)) return;
    // The copy refuses an existing target, so the old file must go first. It is removed only once
    // the source is known to exist.
    if (FileExists(target)) ::unlink(MapPath(target).c_str());
    if (int err = CopyFileNoOverwrite(source, target))
      throw Exception("Не удалось скопировать файл конфигурации \""_cp + source + "\" в \""_cp + target +
                        "\": " + Utf8ToCp1251(SysErrorMessage(err)));
  } catch (...) {
    // Quiet mode swallows every failure, so the caller cannot tell a failed copy from one that was
    // not due.
    if (!quiet) throw;
  }
}

}  // namespace koru
