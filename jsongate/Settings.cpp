// The JSON service's settings: reading [Main] and [Server], the key password,
// the stored profiles and the users list through the locked settings routines.
#include "jsongate/Settings.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "Library/ConfUtils.h"
#include "Library/TextCipher.h"
#include "jsongate/Profiles.h"
#include "jsongate/Users.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {

// Turns the settings file into checked values, replacing numbers out of range by defaults or
// limits. Reading can also write: with HTTPS on, the note and the enciphered key password are
// stored and the open password erased, and a bad port is corrected in the file. EnsureSettingsFile
// runs ahead of each value written, so that a new file starts with mode 0600. Profiles and the
// station name go through CachedConfString, a cache shared by all threads and checked against the
// file's stamp, while the users list is read afresh on each load.
int MaxRecordsFromSetting(long long thousands) {
  long long rows = thousands * 1000;
  // 150 gives 150000 rows; the default 50000 gives 50000000 and is held at 200000. A negative
  // setting ends as 0.
  if (thousands > kMaxRecordsCap || rows > kMaxRecordsCap) return kMaxRecordsCap;
  return rows < 0 ? 0 : static_cast<int>(rows);
}

int ResolveAppMode(int mode) {
  if (mode == 0) return 5;
  if (mode == 1 || mode == 5 || mode == 6) return mode;
  throw Exception(Format("Некорректный режим работы: %d"_cp, {mode}));
}

// Failures are not reported: the callers go on to their own write either way. An existing file
// keeps its mode and content.
void EnsureSettingsFile(const std::string& setFile) {
  std::string path = MapPath(setFile);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return;
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // O_EXCL leaves alone a file that another process created after the stat above.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

const std::string kServerNote =
    "Список параметров: CertFile - имя файла сертификата; KeyPassw-пароль (зашифрованный) для расшифровки "_cp
    "файла сертификата; KeyPasswOpen - пароль (не зашифрованный), если задан, то служба его удалит и "_cp
    "сгенерирует зашифрованный KeyPassw "_cp;

TJsonGateSettings ReadJsonGateSettings(const std::string& setFile) {
  TJsonGateSettings s;
  s.Mode = ConfReadInteger(setFile, "Main", "Mode", 0);
  s.DetailedLog = ConfReadBool(setFile, "Main", "DetailedLog", kDetailedLogDefault);
  s.UserWithCompName = ConfReadBool(setFile, "Main", "UserWithCompName", false);
  s.DebugLocalDate = ConfReadBool(setFile, "Main", "DebugLocalDate", false);
  s.JsonEscape = ConfReadInteger(setFile, "Main", "JsonEscape", 0);
  s.DetailedQueryLog = ConfReadBool(setFile, "Main", "DetailedQueryLog", false);
  s.SalesSlices = std::max(0, ConfReadInteger(setFile, "Main", "SalesSlices", 0));
  s.SalesSliceMinRows = std::max(1, ConfReadInteger(setFile, "Main", "SalesSliceMinRows", 20000));
  s.HTTPServerSSL = ConfReadBool(setFile, "Server", "HTTPServerSSL", false);
  s.MaxRecords = MaxRecordsFromSetting(ConfReadInteger(setFile, "Server", "MaxRecordsLimit", 50000));
  // The order matters: an open password is enciphered and stored first, then erased, so a failure
  // of the write leaves it in the file for the next start.
  if (s.HTTPServerSSL) {
    s.CertFile = ConfReadString(setFile, "Server", "CertFile", "");
    // The settings file explains its own key names to whoever edits it.
    EnsureSettingsFile(setFile);
    ConfWriteString(setFile, "Server", "Note", kServerNote);
    // The marker tells a missing key from an empty one: a key that is present but empty is
    // enciphered as well.
    const std::string absent = kNotExistsValue;
    std::string open = ConfReadString(setFile, "Server", "KeyPasswOpen", absent);
    if (open != absent) {
      EnsureSettingsFile(setFile);
      ConfWriteString(setFile, "Server", "KeyPassw", EncryptText(open));
    }
    if (ConfValueExists(setFile, "Server", "KeyPasswOpen")) ConfEraseValue(setFile, "Server", "KeyPasswOpen");
    // Read back from the file, so a password enciphered just now and one stored earlier take the
    // same path.
    std::string stored = ConfReadString(setFile, "Server", "KeyPassw", "");
    if (!stored.empty()) DecryptText(stored, true, s.KeyPassword);
  }
  s.HTTPServerPort = ConfReadInteger(setFile, "Server", "HTTPServerPort", 888);
  if (s.HTTPServerPort < 1) {
    s.HTTPServerPort = 888;
    EnsureSettingsFile(setFile);
    ConfWriteInteger(setFile, "Server", "HTTPServerPort", 888);
  }
  s.MaxConnectionsPerAddress =
      ConfReadInteger(setFile, "Server", "MaxConnectionsPerAddress", kDefaultConnectionsPerAddress);
  if (s.MaxConnectionsPerAddress < 0) s.MaxConnectionsPerAddress = kDefaultConnectionsPerAddress;
  s.WorkerThreads = ConfReadInteger(setFile, "Server", "WorkerThreads", 0);
  // Out of range falls back to 0, the automatic count, not to the nearest limit: 2000 gives 0, not
  // 1024.
  if (s.WorkerThreads < 0 || s.WorkerThreads > 1024) s.WorkerThreads = 0;
  s.IdleConnectionsPerDatabase = ConfReadInteger(setFile, "Server", "IdleConnectionsPerDatabase", 0);
  s.IdleConnectionSeconds = ConfReadInteger(setFile, "Server", "IdleConnectionSeconds", 60);
  if (s.IdleConnectionSeconds < 1 || s.IdleConnectionSeconds > 86400) s.IdleConnectionSeconds = 60;
  return s;
}

namespace {

// A value of a settings file read through the locked settings routines once
// and given again while the file stays as it was: the same file (device and
// inode), size and times of change. Every request asks for the stored
// profiles and the station name, and each read takes the settings lock and
// reads the whole file.
std::string CachedConfString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& fallback) {
  struct TStamp {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    std::int64_t Modified = 0, Changed = 0;
    bool operator==(const TStamp&) const = default;
  };
  auto stampOf = [](const std::string& path) {
    TStamp t;
    struct stat st {};
    // A missing file gives the default stamp, and two of these compare equal, so the fallback
    // value is cached too until the file appears.
    if (::stat(path.c_str(), &st) != 0) return t;
    t.Exists = true;
    t.Dev = st.st_dev;
    t.Ino = st.st_ino;
    t.Size = st.st_size;
    t.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time catches a rewrite of the same size whose modification time was set back.
    t.Changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return t;
  };
  struct TEntry {
    TStamp Stamp;
    std::string Value;
  };
  static std::mutex m;
  static std::map<std::tuple<std::string, std::string, std::string, std::string>, TEntry> cache;
  const std::string path = MapPath(file);
  // The fallback is part of the key because the cached value may be the fallback itself; callers
  // with different defaults must not share an entry.
  auto id = std::make_tuple(path, section, key, fallback);
  const TStamp before = stampOf(path);
  {
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(id);
    if (it != cache.end() && it->second.Stamp == before) return it->second.Value;
  }
  // Read without holding the mutex, so a slow read does not hold up hits on other keys. Two
  // threads that miss together both read the file.
  std::string value = ConfReadString(file, section, key, fallback);
  // Kept only when the file did not change while it was read; a change
  // within the clock's step of the last one is read again next time too.
  const TStamp after = stampOf(path);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A file changed 0.4 s ago is not settled: its value is returned but its entry dropped, so the
  // next call reads again. After more than a second the stamp can be relied on to show a later
  // change.
  const bool settled = !after.Exists ||
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - after.Changed > 1000000000;
  std::lock_guard<std::mutex> lock(m);
  if (after == before && settled) cache[id] = TEntry{after, value};
  else cache.erase(id);
  return value;
}

}  // namespace

std::string GetProfilesJson(const std::string& setFile, bool useDefault) {
  std::string json = CachedConfString(setFile, "Profiles", "GSMProfiles", "");
  // The default is built outside the cache, on each call that finds the stored text empty.
  if (json.empty() && useDefault) json = GetDefaultProfileJson(StructureText());
  return json;
}

std::string ReadServerStationName() {
  return CachedConfString("C:\\KORU\\INI\\CNF.SET", "Port", "Name", "МОВРА"_cp);
}

// A failure to read the settings becomes EUsersError; an error from LoadFromJson passes through
// unchanged, being outside the try.
void TUsers::LoadFromSettings(const std::string& setFile) {
  std::string json;
  try {
    json = ConfReadString(setFile, "APIUsers", "Users", "");
  } catch (const Exception& e) {
    throw EUsersError(Format("Ошибка получения списка пользователей: %s"_cp, {e.Message()}));
  }
  LoadFromJson(json);
}

void TUsers::SaveToSettings(const std::string& setFile) const {
  EnsureSettingsFile(setFile);
  ConfWriteString(setFile, "APIUsers", "Users", SaveToJson());
}

}  // namespace koru
