// The database utility library: connects databases, makes transactions and
// datasets, runs SQL with named parameters, looks single values up, keeps a
// pool of connections under named profiles and writes its own log. Built as
// Basekit.so and loaded by name; every entry point is extern "C".
//
// Settings: the ini file named by $KORU_BASEKIT_SETTINGS, else
// <install root>/INI/Basekit.set (root: $KORU_ROOT, else /opt/koru), section
// [Firebird]: User (default SYSDBA), Password, Port (0 or missing: databases
// open embedded), DefaultOfficePassword, LogFile (default
// <root>/LogFiles/Basekit.log). The file is read again when it changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/basekit/BasekitApi.h"
#include "platform/basekit/DbVariant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/OwnFiles.h"

// Serves database work to callers that find its functions by name: thin exported functions at the
// end pass their arguments to the helpers and the pool above them. Settings() supplies the log
// path and the credentials the getters return, and caches them under its own lock. A pooled
// connection goes from Borrow to the caller and back through Return, which keeps it idle or closes
// it. Pool connections use the values of their registered profile, not those of the settings file.
// The settings, the log and the pool each have a mutex of their own.
#define BASEKIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace koru::basekit {
namespace {

// ---- settings ----

struct TSettings {
  std::string User = "SYSDBA";
  std::string Password;
  int Port = 0;
  std::string DefaultOfficePassword;
  std::string LogFile;
};

// An empty KORU_ROOT counts as not set. Trailing slashes are cut so that paths can be appended
// with one slash: "/srv/koru//" becomes "/srv/koru", while a lone "/" stays.
std::string RootFolder() {
  const char* r = std::getenv("KORU_ROOT");
  std::string root = r && *r ? r : "/opt/koru";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The environment is read on each call, and Settings() compares the result with the cached path,
// so a changed variable leads to a fresh read.
std::string SettingsPath() {
  const char* p = std::getenv("KORU_BASEKIT_SETTINGS");
  if (p && *p) return p;
  return RootFolder() + "/INI/Basekit.set";
}

std::mutex gSettingsMutex;

// Reads the settings file afresh when it changed. It is read only as a
// regular file of a settings file's size, opened without waiting: a FIFO,
// a device or a link to one there is refused by name, so that no caller
// waits for ever holding the settings' lock. A file that is there but
// cannot be read is an error too, never taken as empty.
TSettings Settings() {
  static TSettings cached;
  static std::string cachedPath;
  static struct stat cachedStat {};
  static bool haveCache = false;
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  const std::string path = SettingsPath();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // The cache holds only while path, existence and the file's identity, times and size are all
  // unchanged. An inode of 0 in cachedStat stands for "there was no file", so a missing file is
  // cached too and its later appearance is noticed. The change time also catches a file whose
  // modification time was set back.
  if (haveCache && path == cachedPath && exists == (cachedStat.st_ino != 0) &&
      (!exists || (S_ISREG(st.st_mode) && st.st_dev == cachedStat.st_dev && st.st_ino == cachedStat.st_ino &&
                   st.st_mtim.tv_sec == cachedStat.st_mtim.tv_sec && st.st_mtim.tv_nsec == cachedStat.st_mtim.tv_nsec &&
                   st.st_ctim.tv_sec == cachedStat.st_ctim.tv_sec && st.st_ctim.tv_nsec == cachedStat.st_ctim.tv_nsec &&
                   st.st_size == cachedStat.st_size)))
    return cached;
  // Starts from the defaults and not from the cached values, so a key removed from the file goes
  // back to its default.
  TSettings s;
  s.LogFile = RootFolder() + "/LogFiles/Basekit.log";
  std::string text;
  TInputFileError error;
  // The stat above was taken before this read. If the file changes in between, the cache keeps the
  // older stamp and the next call reads again.
  const bool read = ReadRegularFile(path, kSettingsFileMaxBytes, text, error);
  // A missing file simply leaves the defaults. Any other failure throws before the cache is
  // touched.
  if (!read && error.Errno != ENOENT)
    throw EInOutError("Basekit: не удалось прочитать файл настроек "_cp + Utf8ToCp1251(path) + ": " + RefusalText(error));
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The section name is compared in upper case, so "[Firebird]" gives "FIREBIRD". If the
      // closing bracket is missing, the rest of the line is taken as the name.
      section = AnsiUpperCase(line.substr(1, line.find(']') - 1));
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos || section != "FIREBIRD") continue;
    // Splits at the first '=' only, so "Password=a=b" gives the value "a=b". Spaces are not
    // trimmed: they stay part of the key or the value.
    std::string key = AnsiUpperCase(line.substr(0, eq)), value = line.substr(eq + 1);
    if (key == "USER") s.User = value;
    else if (key == "PASSWORD") s.Password = value;
    else if (key == "PORT") s.Port = std::atoi(value.c_str());
    else if (key == "DEFAULTOFFICEPASSWORD") s.DefaultOfficePassword = value;
    else if (key == "LOGFILE" && !value.empty()) s.LogFile = value;
  }
  cached = s;
  cachedPath = path;
  // Stays all zero when no file was read, which is the "no file" mark that the check at the top
  // looks for.
  cachedStat = read && exists ? st : (struct stat){};
  haveCache = true;
  return cached;
}

// Tells the standard error stream why the log is not written, once for
// each reason in a row.
std::string gToldLogFailure;  // under gLogMutex

// The caller must hold gLogMutex, because the last reason told is shared by all threads. The text
// comes in code page 1251 and is converted for the error stream.
void TellLogFailure(const std::string& what) {
  std::string& told = gToldLogFailure;
  if (what == told) return;
  told = what;
  const std::string line = "Basekit: " + Cp1251ToUtf8(what) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// ---- log ----

std::mutex gLogMutex;

void WriteLog(const std::string& msg, unsigned char level, const std::string& module) {
  std::string file, settingsError;
  try {
    // Read before gLogMutex is taken, so the settings lock and the log lock are never held
    // together and cannot deadlock.
    file = Settings().LogFile;
  } catch (const std::exception& e) {
    // Settings that cannot be read name no log: the default one is used.
    settingsError = e.what();
    file = RootFolder() + "/LogFiles/Basekit.log";
  }
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The part of the time below one second, which localtime_r does not give: a count of 1234567 ms
  // leaves 567.
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm tm {};
  localtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d.%03d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::string line = stamp;
  line += " [";
  line += module;
  line += "] ";
  // Level 0 is left out of the line; level 3 from module "Main" gives "[Main] (3) " before the
  // message.
  if (level) {
    line += '(';
    line += std::to_string(level);
    line += ") ";
  }
  line += msg;
  line += "\r\n";
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (!settingsError.empty()) TellLogFailure(settingsError);
  // Never through a link, and only into a regular file of ours with no
  // other links, wherever LogFile= puts it. A log that cannot be written
  // does not stop the caller; the standard error stream says why.
  TOwnFileOpen how;
  // The file is opened and closed for each line, so a log that was moved away or deleted is
  // created anew by the next message. O_APPEND puts each write at the current end, also when
  // another process writes to the same log.
  int fd = OpenOwnFile(file, O_WRONLY | O_CREAT | O_APPEND, 0640, how);
  if (fd < 0) {
    TellLogFailure("log " + Utf8ToCp1251(file) + " is not written: " + Utf8ToCp1251(how.Why));
    return;
  }
  // The whole line goes out in one call, so that its pieces do not mix with lines of other
  // writers.
  ssize_t w = ::write(fd, line.data(), line.size());
  (void)w;
  ::close(fd);
  // After a good write the same failure may be told again when it returns. While the settings stay
  // unreadable the reason is kept, otherwise it would be repeated for each message.
  if (settingsError.empty()) gToldLogFailure.clear();
}

// ---- transactions ----

// The transaction kinds, as fbTypes lists them.
std::vector<std::string> TransactionKind(int kind) {
  switch (kind) {
    case 1: return {"read_committed", "rec_version", "nowait"};
    // The added "read" is what makes the transaction read-only; NewTransaction picks this kind for
    // readOnly and kind 1 otherwise.
    case 2: return {"read_committed", "rec_version", "nowait", "read"};
    case 3: return {"read_committed", "rec_version", "nowait"};
    case 4: return {"read_committed", "rec_version", "wait"};
    case 5: return {"concurrency", "nowait"};
    // A kind outside 1 to 5 is not refused: it gives an empty parameter list.
    default: return {};
  }
}

TIBTransaction* NewTransaction(TIBDatabase* db, bool readOnly, const std::string& name, TComponent* owner) {
  auto* tr = new TIBTransaction(owner);
  tr->SetName(name);
  tr->SetDefaultDatabase(db);
  tr->Params = TransactionKind(readOnly ? 2 : 1);
  return tr;
}

// A transaction passed in is used as it is, and readOnly then has no effect. Without one, the
// dataset gets a transaction of its own, with the dataset as owner: the name "Users" gives
// "Users_Tr", no name gives "Tr".
TIBDataSet* NewDataSet(TIBDatabase* db, bool readOnly, TIBTransaction* tr, const std::string& name) {
  if (!db) throw EIBClientError("Basekit: a dataset needs a database");
  auto* ds = new TIBDataSet();
  ds->SetName(name);
  ds->SetDatabase(db);
  if (!tr) tr = NewTransaction(db, readOnly, name.empty() ? "Tr" : name + "_Tr", ds);
  ds->SetTransaction(tr);
  return ds;
}

// Names and values are paired by position. The sizes are compared first, so a mismatch throws
// before the first parameter is set.
void BindParams(TIBDataSet& ds, const std::vector<std::string>& names, const std::vector<Variant>& values) {
  if (names.size() != values.size())
    throw EIBClientError("Basekit: " + std::to_string(names.size()) + " parameter names and " +
                         std::to_string(values.size()) + " values");
  for (std::size_t i = 0; i < names.size(); ++i) ds.ParamByName(names[i]).SetValue(VariantToDbValue(values[i]));
}

// SQL has to be set before the parameters, as they are looked up by name in it, and they must have
// values before Open. The unique_ptr frees the dataset if one of these steps throws; on success
// the caller owns the result. Without a transaction the dataset gets a read-only one.
TIBDataSet* MakeDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                        const std::vector<std::string>& names, const std::vector<Variant>& values, bool open) {
  std::unique_ptr<TIBDataSet> ds(NewDataSet(db, true, tr, ""));
  ds->SetSQL(sql);
  BindParams(*ds, names, values);
  if (open) ds->Open();
  return ds.release();
}

// Table and field names come from code; they are still checked, then quoted,
// so that a bad one can never change the statement.
std::string QuotedName(const std::string& name) {
  // Accepts 1 to 63 characters: Latin letters and '_' anywhere, digits and '$' from the second one
  // on. "Tab$1" passes and becomes "TAB$1" in quotes, "1Tab" throws. A quote character can't pass,
  // so the name can't end its own quoting. The upper case is needed because quoted names are
  // matched exactly by the server.
  bool ok = !name.empty() && name.size() <= 63;
  for (std::size_t i = 0; ok && i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && ((c >= '0' && c <= '9') || c == '$'));
  }
  if (!ok) throw EIBClientError("Basekit: '" + name + "' is not a table or field name");
  std::string quoted = "\"";
  quoted += AnsiUpperCase(name);
  quoted += '"';
  return quoted;
}

// ---- pool ----

struct TProfile {
  std::string Host, Path, User, Password, CharSet;
  int Port = 0;
  std::uint64_t Generation = 0;
  // Generation is left out on purpose: a profile that is just being registered still has 0 there
  // and would never equal the stored one.
  bool SameAs(const TProfile& o) const {
    return Host == o.Host && Path == o.Path && User == o.User && Password == o.Password && CharSet == o.CharSet &&
           Port == o.Port;
  }
};

// A connection waiting in the pool. Since is taken from the steady clock, so setting the system
// time does not change how long it seems to have waited.
struct TIdle {
  TIBDatabase* Db;
  std::uint64_t Generation;
  std::chrono::steady_clock::time_point Since;
};

// What Return must know about a connection that is out. Generation is that of the parameters it
// was opened with, and KeepMinutes 0 means it is closed on return.
struct TBorrowed {
  std::string Profile;
  std::uint64_t Generation;
  unsigned char KeepMinutes;
};

class TPool {
 public:
  // Names are compared in upper case, so "Main" and "MAIN" are one profile. New parameters get a
  // new generation, which marks connections opened with the old ones as outdated. The idle ones
  // are collected under the lock and closed after it, so that a slow close does not hold up other
  // users of the pool.
  void AddProfile(const std::string& name, TProfile p) {
    std::vector<TIBDatabase*> drop;
    {
      std::lock_guard<std::mutex> lock(m_);
      const std::string key = AnsiUpperCase(name);
      auto it = profiles_.find(key);
      if (it != profiles_.end() && it->second.SameAs(p)) return;  // the same again: keep the connections
      p.Generation = ++generation_;
      profiles_[key] = p;
      // Idle connections of the old parameters go; borrowed ones go when returned.
      auto& idle = idle_[key];
      for (const TIdle& i : idle) drop.push_back(i.Db);
      idle.clear();
    }
    for (TIBDatabase* db : drop) CloseAndFree(db);
  }

  // Works in three steps: under the lock it takes an idle connection or reserves a place, without
  // the lock it opens a new one if needed, and under the lock again it notes the connection as
  // borrowed. The caller must give it back through Return and must not delete it. An unknown
  // profile or a reached limit throws at once; there is no waiting for a free connection.
  TIBDatabase* Borrow(const std::string& name, TIBTransaction** trOut, int maxOpen, unsigned char kind,
                      unsigned char keepMinutes) {
    const std::string key = AnsiUpperCase(name);
    TProfile p;
    TIBDatabase* db = nullptr;
    std::vector<TIBDatabase*> drop;
    {
      std::unique_lock<std::mutex> lock(m_);
      auto it = profiles_.find(key);
      if (it == profiles_.end())
        throw EIBClientError("Basekit pool: the connection profile \"" + name + "\" is not registered");
      p = it->second;
      ExpireIdle(key, drop);
      auto& idle = idle_[key];
      // Takes the connection returned last, so the older ones can grow old enough to expire. Those
      // that are outdated or no longer connected are dropped on the way until one fits.
      while (!idle.empty() && !db) {
        TIdle i = idle.back();
        idle.pop_back();
        if (i.Generation == p.Generation && i.Db->Connected()) db = i.Db;
        else drop.push_back(i.Db);
      }
      if (!db) {
        // Connections still being opened count too, so parallel callers can't all pass while the
        // opening runs without the lock. With maxOpen 2, one borrowed and one opening make 2, and
        // a third caller is refused.
        if (maxOpen > 0 && Open(key) >= maxOpen)
          throw EIBClientError("Basekit pool: all " + std::to_string(maxOpen) + " connections of \"" + name +
                               "\" are in use");
        ++opening_[key];
      }
    }
    for (TIBDatabase* d : drop) CloseAndFree(d);
    if (!db) {
      std::unique_ptr<TIBDatabase> fresh(new TIBDatabase());
      fresh->SetName("Pool_" + name);
      // Port 0 gives the bare path, which opens embedded; host "srv", port 3050 and path
      // "/db/a.fdb" give "srv/3050:/db/a.fdb".
      fresh->DatabaseName = p.Port == 0 ? p.Path : p.Host + "/" + std::to_string(p.Port) + ":" + p.Path;
      fresh->Params.SetValue("user_name", p.User);
      if (!p.Password.empty()) fresh->Params.SetValue("password", p.Password);
      if (!p.CharSet.empty()) fresh->Params.SetValue("lc_ctype", p.CharSet);
      try {
        fresh->Open();
      } catch (const Exception& e) {
        std::lock_guard<std::mutex> lock(m_);
        // Gives the reserved place back; without this each failed attempt would count against the
        // limit for good.
        --opening_[key];
        std::unique_ptr<Exception> w =
            e.CloneWithMessage("Basekit pool: connection of the profile \"" + name + "\" -> " + e.Message());
        w->Raise();
      }
      // The database is the owner of this transaction and also has it as its default, which is
      // where later borrowers and Return find it.
      TIBTransaction* tr = NewTransaction(fresh.get(), false, "PoolTr", fresh.get());
      fresh->SetDefaultTransaction(tr);
      db = fresh.release();
      std::lock_guard<std::mutex> lock(m_);
      --opening_[key];
    }
    // Set on each borrow, since a reused connection still carries the kind its previous borrower
    // asked for.
    db->DefaultTransaction()->Params = TransactionKind(kind);
    {
      std::lock_guard<std::mutex> lock(m_);
      // Stores the generation copied at the start. If the profile was changed while the connection
      // was being opened, the numbers differ and Return closes it instead of keeping it.
      borrowed_[db] = TBorrowed{key, p.Generation, keepMinutes};
    }
    if (trOut) *trOut = db->DefaultTransaction();
    return db;
  }

  // Null is ignored. The entry is erased from borrowed_ before anything else happens to the
  // connection, so a second return of the same pointer finds no entry and throws instead of
  // putting it into the pool twice.
  void Return(TIBDatabase* db) {
    if (!db) return;
    TBorrowed b;
    bool keep = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = borrowed_.find(db);
      if (it == borrowed_.end())
        throw EIBClientError("Basekit pool: the database \"" + db->DatabaseName +
                             "\" was not borrowed from the pool (or was returned already)");
      b = it->second;
      borrowed_.erase(it);
      auto pr = profiles_.find(b.Profile);
      // Kept only if the profile still has the generation it was borrowed with and the borrower
      // allowed some minutes. Borrowed at generation 4 and registered anew as 5, it is closed.
      keep = pr != profiles_.end() && pr->second.Generation == b.Generation && b.KeepMinutes > 0;
    }
    // Whatever the borrower left open is rolled back, so the next one starts clean.
    try {
      if (TIBTransaction* tr = db->DefaultTransaction(); tr && tr->InTransaction()) tr->Rollback();
    } catch (const Exception&) {
      keep = false;  // a broken connection is not given out again
    }
    if (keep && db->Connected()) {
      std::lock_guard<std::mutex> lock(m_);
      // The lock was free during the rollback, so the profile may have changed since the check.
      // The stored generation lets Borrow sort such a connection out later.
      idle_[b.Profile].push_back(TIdle{db, b.Generation, std::chrono::steady_clock::now()});
      // Applies to the whole profile: the connection returned last sets the limit for all its idle
      // ones.
      keepMinutes_[b.Profile] = b.KeepMinutes;
      return;
    }
    CloseAndFree(db);
  }

  bool Describe(const std::string& name, TProfile& out) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = profiles_.find(AnsiUpperCase(name));
    if (it == profiles_.end()) return false;
    out = it->second;
    return true;
  }

  void Size(const std::string& name, int& open, int& borrowed) {
    std::lock_guard<std::mutex> lock(m_);
    const std::string key = AnsiUpperCase(name);
    // Both numbers are taken under one lock and so fit together. A name that was never registered
    // gives 0 and 0.
    borrowed = 0;
    for (const auto& [db, b] : borrowed_)
      if (b.Profile == key) ++borrowed;
    open = Open(key);
  }

 private:
  // Counts idle, opening and borrowed connections. The caller must hold m_, which is not recursive
  // and so can't be locked again here.
  int Open(const std::string& key) {
    int n = static_cast<int>(idle_[key].size()) + opening_[key];
    for (const auto& [db, b] : borrowed_)
      if (b.Profile == key) ++n;
    return n;
  }
  // Runs only from Borrow, for the profile asked for: there is no timer, so idle connections stay
  // open until the next borrow of that profile. The limit is 3 minutes until a return has stored
  // another. The caller must hold m_ and close what is put into drop after releasing it.
  void ExpireIdle(const std::string& key, std::vector<TIBDatabase*>& drop) {
    auto& idle = idle_[key];
    const auto limit = std::chrono::minutes(keepMinutes_.count(key) ? keepMinutes_[key] : 3);
    const auto now = std::chrono::steady_clock::now();
    for (auto i = idle.begin(); i != idle.end();) {
      if (now - i->Since > limit) {
        drop.push_back(i->Db);
        i = idle.erase(i);
      } else {
        ++i;
      }
    }
  }
  static void CloseAndFree(TIBDatabase* db) {
    // A failed close must not keep the object from being freed, nor stop the caller's loop over
    // the other connections.
    try {
      db->Close();
    } catch (const Exception&) {
    }
    delete db;
  }

  // Guards the members below. It is released while connections are opened, rolled back or closed,
  // so a slow server does not block the other profiles.
  std::mutex m_;
  // Raised before use, so the first profile gets 1 and 0 never belongs to a registered one. It is
  // shared by all profiles, so no number is used twice.
  std::uint64_t generation_ = 0;
  std::map<std::string, TProfile> profiles_;
  std::map<std::string, std::vector<TIdle>> idle_;
  std::map<std::string, int> opening_;
  std::map<std::string, unsigned char> keepMinutes_;
  std::unordered_map<TIBDatabase*, TBorrowed> borrowed_;
};

TPool& Pool() {
  static TPool* pool = new TPool();  // lives until the process ends
  return *pool;
}

struct TDbDesc {
  int Magic = 0x44455343;
};

}  // namespace
}  // namespace koru::basekit

using namespace koru;
using namespace koru::basekit;

// ---- plain entry points ----

BASEKIT_EXPORT void FBInitLibrary(const Variant&) { Settings(); }
BASEKIT_EXPORT void FBUnloadLibrary() {}

BASEKIT_EXPORT bool FBConnectDB(TIBDatabase* db, const std::string&) {
  if (!db) return false;
  db->Open();
  return db->Connected();
}

BASEKIT_EXPORT void FBDisconnectDB(TIBDatabase* db, const std::string&) {
  if (db) db->Close();
}

// Unlike connecting and disconnecting, these calls do not check for null: the caller must pass a
// real object.
BASEKIT_EXPORT void FBStartTransaction(TIBTransaction* tr, const std::string&) { tr->StartTransaction(); }
BASEKIT_EXPORT void FBCommitTransaction(TIBTransaction* tr, const std::string&) { tr->Commit(); }
BASEKIT_EXPORT void FBRollBackTransaction(TIBTransaction* tr, const std::string&) { tr->Rollback(); }
BASEKIT_EXPORT void FBOpenDataSet(TIBDataSet* ds, const std::string&) { ds->Open(); }
BASEKIT_EXPORT void FBCloseDataSet(TIBDataSet* ds, const std::string&) { ds->Close(); }
BASEKIT_EXPORT void FBExecDataSet(TIBDataSet* ds, const std::string&) { ds->ExecSQL(); }

BASEKIT_EXPORT TIBTransaction* FBCreateTransaction(TIBDatabase* db, bool option, const std::string& name,
                                                   TComponent* owner, const std::string&) {
  return NewTransaction(db, option, name, owner);
}

BASEKIT_EXPORT TIBDataSet* FBCreateDataSetForWrite(TIBDatabase* db, bool option, TIBTransaction* tr,
                                                   const std::string&) {
  (void)option;
  // The option is ignored here: a transaction made for this dataset is read-write. In the variants
  // for reading, the option decides.
  return NewDataSet(db, false, tr, "");
}
BASEKIT_EXPORT TIBDataSet* FBCreateDataSetForRead(TIBDatabase* db, bool option, TIBTransaction* tr,
                                                  const std::string&) {
  return NewDataSet(db, option, tr, "");
}
BASEKIT_EXPORT TIBDataSet* FBCreateDataSetForWrite2(TIBDatabase* db, bool option, TIBTransaction* tr,
                                                    const std::string&, const std::string& name) {
  (void)option;
  return NewDataSet(db, false, tr, name);
}
BASEKIT_EXPORT TIBDataSet* FBCreateDataSetForRead2(TIBDatabase* db, bool option, TIBTransaction* tr,
                                                   const std::string&, const std::string& name) {
  return NewDataSet(db, option, tr, name);
}

BASEKIT_EXPORT void FBLogMessage(const std::string& msg, unsigned char level, const std::string& module) {
  WriteLog(msg, level, module);
}

BASEKIT_EXPORT std::string GetFBPassword(const std::string&) { return Settings().Password; }
BASEKIT_EXPORT int GetFBPort(const std::string&) { return Settings().Port; }
BASEKIT_EXPORT std::string FBGetDefaultOfficePassword(const std::string&) {
  return Settings().DefaultOfficePassword;
}

// ---- object-style entry points ----

BASEKIT_EXPORT bool ibxFBPackagesIsCorrect(const void* classId) { return classId == &typeid(TIBDatabase); }

BASEKIT_EXPORT TIBDataSet* ibxFBCreateAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                                     const std::vector<std::string>& names,
                                                     const std::vector<Variant>& values, int,
                                                     const std::string&) {
  return MakeDataSet(db, tr, sql, names, values, true);
}

BASEKIT_EXPORT TIBDataSet* ibxFBGetAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<Variant>& values, const std::string&) {
  return MakeDataSet(db, tr, sql, names, values, true);
}

// Returns the dataset closed and with no values bound; the caller fills in the parameters, opens
// it and owns it.
BASEKIT_EXPORT TIBDataSet* ibxFBGetDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                           const std::string&) {
  return MakeDataSet(db, tr, sql, {}, {}, false);
}

// Looks up one row. Fields NAME and CITY of table T with key ID give SELECT FIRST 1 "NAME", "CITY"
// FROM "T" WHERE "ID" = :K0. Key values travel as parameters and never become part of the text.
// Without key fields there is no WHERE, and the row is whichever comes first.
BASEKIT_EXPORT void ibxFBGetTableFieldValues(TIBDatabase* db, TIBTransaction* tr, const std::string& table,
                                             const std::vector<std::string>& fields,
                                             const std::vector<std::string>& keyFields,
                                             const std::vector<Variant>& keyValues,
                                             const std::vector<Variant>& defaults, const std::string&,
                                             std::vector<Variant>& values) {
  if (fields.empty()) throw EIBClientError("Basekit: FBGetTableFieldValues without fields");
  if (keyFields.size() != keyValues.size())
    throw EIBClientError("Basekit: FBGetTableFieldValues: " + std::to_string(keyFields.size()) + " key fields and " +
                         std::to_string(keyValues.size()) + " key values");
  std::string sql = "SELECT FIRST 1 ";
  for (std::size_t i = 0; i < fields.size(); ++i) sql += (i ? ", " : "") + QuotedName(fields[i]);
  sql += " FROM " + QuotedName(table);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < keyFields.size(); ++i) {
    sql += (i ? " AND " : " WHERE ") + QuotedName(keyFields[i]) + " = :K" + std::to_string(i);
    names.push_back(std::string(1, 'K').append(std::to_string(i)));
  }
  std::unique_ptr<TIBDataSet> ds(MakeDataSet(db, tr, sql, names, keyValues, true));
  // Cleared only after the query has opened, so a failure up to there leaves the caller's values
  // as they were.
  values.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Defaults are used only when no row was found, and fields beyond the end of defaults get
    // Null. A NULL stored in a found row is returned as such and not replaced.
    if (ds->Eof()) values.push_back(i < defaults.size() ? defaults[i] : Variant::Null());
    else values.push_back(DbValueToVariant(ds->Fields(static_cast<int>(i)).AsValue()));
  }
}

BASEKIT_EXPORT std::string ibxFBGetPassword() { return Settings().Password; }
BASEKIT_EXPORT std::string ibxFBGetUserName() { return Settings().User; }

BASEKIT_EXPORT void ibxFBPoolAddConnectionProfile(const std::string& profile, const std::string& host, int port,
                                                  const std::string& path, const std::string& user,
                                                  const std::string& password, const std::string& charSet,
                                                  const std::string&) {
  if (profile.empty()) throw EIBClientError("Basekit pool: a profile needs a name");
  TProfile p;
  p.Host = host;
  p.Port = port;
  p.Path = path;
  p.User = user;
  p.Password = password;
  p.CharSet = charSet;
  Pool().AddProfile(profile, p);
}

BASEKIT_EXPORT TIBDatabase* ibxFBPoolGetConnectionByProfile(const std::string& profile, TIBTransaction** trOut,
                                                            int a, unsigned char b, unsigned char c,
                                                            const std::string&) {
  return Pool().Borrow(profile, trOut, a, b, c);
}

BASEKIT_EXPORT void ibxFBPoolReturnConnection(TIBDatabase* db, const std::string&) { Pool().Return(db); }

BASEKIT_EXPORT void ibxFBPoolGetSize(const std::string& profile, int& open, int& borrowed) {
  Pool().Size(profile, open, borrowed);
}

BASEKIT_EXPORT bool ibxFBPoolGetProfile(const std::string& profile, std::string& host, int& port, std::string& path,
                                        std::string& user, std::string& charSet) {
  TProfile p;
  // For an unknown profile the output arguments are left unchanged.
  if (!Pool().Describe(profile, p)) return false;
  host = p.Host;
  port = p.Port;
  path = p.Path;
  user = p.User;
  charSet = p.CharSet;
  return true;
}

BASEKIT_EXPORT void* ibxFBCreateDataBaseDesc() { return new TDbDesc(); }
// Takes only handles from ibxFBCreateDataBaseDesc, since the cast can't check the type; null is
// allowed.
BASEKIT_EXPORT void ibxFBFreeDataBaseDesc(void* handle) { delete static_cast<TDbDesc*>(handle); }
BASEKIT_EXPORT void ibxFBFreeIniFile(void*) {}
