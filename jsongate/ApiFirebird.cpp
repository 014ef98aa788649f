// The request object's database access over the database utility library
// and the Firebird dataset layer (see ApiFirebird.h).
#include "jsongate/ApiFirebird.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Library/Basekit.h"
#include "Library/OfcDBUtils.h"
#include "Library/ibxBasekit.h"
#include "jsongate/Api.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

void FreeWalkDatabase(TIBDatabase* db) noexcept {
  try {
    FreeIBDatabase(db);
  } catch (...) {
    // FreeIBDatabase frees the object before it passes the error on.
  }
}

// Which file a path names now: a file replaced under the same name is
// another file, and the connections to the old one are not used for it.
struct TFileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool operator==(const TFileId&) const = default;
};

TFileId FileIdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// The pool of station and department connections (see ApiFirebird.h). It
// lives until the process ends; its sweeper thread closes connections idle
// longer than the time-out.
class TWalkPool {
 public:
  // An idle connection of Key to the file Id, or nullptr. While a
  // connection of Key is being closed, a new one waits: the engine may still
  // hold the file for the closing one.
  TIBDatabase* Take(const std::string& key, const TFileId& id) {
    for (;;) {
      TIBDatabase* db = nullptr;
      std::vector<TIBDatabase*> stale;
      {
        std::unique_lock<std::mutex> lock(m_);
        closed_.wait(lock, [&] { return exiting_ || !closingKeys_.count(key); });
        auto it = idle_.find(key);
        if (it == idle_.end()) return nullptr;
        auto& list = it->second;
        while (!list.empty() && !db) {
          TIdle i = list.back();
          list.pop_back();
          if (i.Id == id) db = i.Db;
          else stale.push_back(i.Db);
        }
        if (list.empty()) idle_.erase(it);
        if (db) out_[db] = TOut{key, id};
        if (!stale.empty()) BeginClose(key);
      }
      if (!stale.empty()) {
        for (TIBDatabase* d : stale) FreeWalkDatabase(d);
        EndClose(key);
        continue;  // and wait no longer for them
      }
      if (!db) return nullptr;
      if (db->Ping()) return db;
      // Broken while it waited (a server restart, a database shut down).
      {
        std::lock_guard<std::mutex> lock(m_);
        out_.erase(db);
        BeginClose(key);
      }
      FreeWalkDatabase(db);
      EndClose(key);
    }
  }

  void Lend(TIBDatabase* db, const std::string& key, const TFileId& id) {
    std::lock_guard<std::mutex> lock(m_);
    out_[db] = TOut{key, id};
  }

  void Give(TIBDatabase* db) noexcept {
    if (!db) return;
    TOut o;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = out_.find(db);
      if (it != out_.end()) {
        o = it->second;
        out_.erase(it);
      }
    }
    bool keep = !o.Key.empty() && db->Connected();
    if (keep) {
      // The next request must see what was committed since. A read-only
      // read-committed transaction does (each statement reads the newest
      // committed rows), so it stays running for the next request: starting
      // one writes the database's header page through to the disk (forced
      // writes), and that write waits behind whatever else the disk is
      // writing, tens of milliseconds on every request. Any other
      // transaction ends here, and the next request starts its own.
      try {
        if (TIBTransaction* tr = db->DefaultTransaction();
            tr && tr->InTransaction() && (!tr->ReadsCommittedOnly() || tr->HasDataSets()))
          tr->Commit();
      } catch (...) {
        keep = false;
      }
    }
    if (keep) {
      std::lock_guard<std::mutex> lock(m_);
      auto& list = idle_[o.Key];
      if (!exiting_ && static_cast<int>(list.size()) < kWalkPoolIdlePerFile) {
        list.push_back(TIdle{db, o.Id, std::chrono::steady_clock::now()});
        StartSweeper();
        return;
      }
      if (list.empty()) idle_.erase(o.Key);
    }
    if (o.Key.empty()) return FreeWalkDatabase(db);
    {
      std::lock_guard<std::mutex> lock(m_);
      BeginClose(o.Key);
    }
    FreeWalkDatabase(db);
    EndClose(o.Key);
  }

  // True while a connection of Key closed less than Window ago: an engine
  // that has the file to itself releases it a moment after its last
  // connection closes.
  bool ClosedWithin(const std::string& key, std::chrono::milliseconds window) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = lastClosed_.find(key);
    return it != lastClosed_.end() && std::chrono::steady_clock::now() - it->second < window;
  }

  void SetTimeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> lock(m_);
    timeout_ = t;
    wake_.notify_all();
  }

  int IdleCount() {
    std::lock_guard<std::mutex> lock(m_);
    int n = 0;
    for (const auto& [key, list] : idle_) n += static_cast<int>(list.size());
    return n;
  }

  void Clear() { CloseIdle([](const TIdle&) { return true; }); }

  static TWalkPool& Instance() {
    static TWalkPool* pool = [] {
      auto* p = new TWalkPool();  // lives until the process ends
      // At the end of the process the idle connections are closed while the
      // engine still runs (an engine that still has connections when it
      // shuts down waits for them), and nothing is pooled or swept after.
      std::atexit([] {
        TWalkPool& self = Instance();
        self.Clear();
        std::unique_lock<std::mutex> lock(self.m_);
        self.exiting_ = true;
        self.wake_.notify_all();
        self.closed_.wait(lock, [&] { return self.closingKeys_.empty(); });
      });
      return p;
    }();
    return *pool;
  }

 private:
  struct TIdle {
    TIBDatabase* Db;
    TFileId Id;
    std::chrono::steady_clock::time_point Since;
  };
  struct TOut {
    std::string Key;
    TFileId Id;
  };

  // Called with m_ held.
  void BeginClose(const std::string& key) { closingKeys_.insert(key); }
  void EndClose(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_);
    closingKeys_.erase(closingKeys_.find(key));
    lastClosed_[key] = std::chrono::steady_clock::now();
    closed_.notify_all();
  }

  template <class Pred>
  void CloseIdle(Pred expired) {
    std::vector<std::pair<std::string, TIBDatabase*>> drop;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (exiting_) return;
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto& list = it->second;
        for (auto i = list.begin(); i != list.end();) {
          if (expired(*i)) {
            drop.emplace_back(it->first, i->Db);
            BeginClose(it->first);
            i = list.erase(i);
          } else {
            ++i;
          }
        }
        it = list.empty() ? idle_.erase(it) : std::next(it);
      }
    }
    for (const auto& [key, db] : drop) {
      FreeWalkDatabase(db);
      EndClose(key);
    }
  }

  // Called with m_ held.
  void StartSweeper() {
    if (sweeper_) return;
    sweeper_ = true;
    std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      while (!exiting_) {
        const auto step = std::clamp(timeout_ / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(5000));
        wake_.wait_for(lock, step);
        if (exiting_) break;
        const auto now = std::chrono::steady_clock::now();
        const auto limit = timeout_;
        lock.unlock();
        CloseIdle([&](const TIdle& i) { return now - i.Since >= limit; });
        lock.lock();
      }
    }).detach();
  }

  std::mutex m_;
  std::condition_variable wake_, closed_;
  std::map<std::string, std::vector<TIdle>> idle_;
  std::unordered_map<TIBDatabase*, TOut> out_;
  std::multiset<std::string> closingKeys_;  // keys with a connection being closed
  std::map<std::string, std::chrono::steady_clock::time_point> lastClosed_;
  std::chrono::milliseconds timeout_{60000};
  bool sweeper_ = false, exiting_ = false;
};

// A path in Windows form names the file it maps to here.
std::string LocalPathOf(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return MapPath(path);
  return path;
}

}  // namespace

void TWalkDatabaseDeleter::operator()(TIBDatabase* db) const noexcept { TWalkPool::Instance().Give(db); }

TWalkDatabase ConnectWalkDatabase(const std::string& windowsFile, bool* reused) {
  std::unique_ptr<TIBDatabase, void (*)(TIBDatabase*)> fresh(
      CreateIBDatabase(windowsFile, GetFBPassword(), GetFBPort(), true, nullptr, "SYSDBA", "127.0.0.1", false, "",
                       "WIN1251"),
      [](TIBDatabase* d) { FreeWalkDatabase(d); });
  // The login is part of the key: a changed password or port gives new connections.
  const std::string key = fresh->DatabaseName + '\n' + fresh->Params.Value("user_name") + '\n' +
                          fresh->Params.Value("password");
  const TFileId id = FileIdOf(LocalPathOf(windowsFile));
  TWalkPool& pool = TWalkPool::Instance();
  if (reused) *reused = false;
  if (TIBDatabase* idle = pool.Take(key, id)) {
    if (reused) *reused = true;
    return TWalkDatabase(idle);
  }
  for (;;) {
    try {
      FBConnectDB(fresh.get());
      break;
    } catch (const Exception&) {
      if (!pool.ClosedWithin(key, std::chrono::milliseconds(5000))) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  TIBDatabase* db = fresh.release();
  pool.Lend(db, key, id);
  return TWalkDatabase(db);
}

void SetWalkPoolIdleTimeout(std::chrono::milliseconds timeout) { TWalkPool::Instance().SetTimeout(timeout); }
int WalkPoolIdleCount() { return TWalkPool::Instance().IdleCount(); }
void ClearWalkPool() { TWalkPool::Instance().Clear(); }

void FillClientDataSet(TIBDataSet& source, TClientDataSet& target) {
  try {
    const double ticks = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() &
        0xFFFFFFFF);
    const double thread = static_cast<double>(::syscall(SYS_gettid));
    const double identity = static_cast<double>(reinterpret_cast<std::uintptr_t>(&target));
    std::unique_ptr<TDataSetProvider> provider(new TDataSetProvider(target.Owner()));
    provider->SetName(Format("APIjsonProvider_%.0f_%.0f_%.0f", {ticks, thread, identity}));
    provider->DataSet = &source;
    target.ProviderName = provider->Name();
    try {
      target.Open();
    } catch (...) {
      target.ProviderName.clear();
      throw;
    }
    target.ProviderName.clear();
  } catch (const std::exception& e) {
    throw EJsonAPIError(Format("ЗаполнениеКлиентДатаСета: %s"_cp, {ExceptionMessage(e)}), 500);
  }
}

void UseFirebirdWalk() {
  // The engine's settings are read once, when the process first uses it; a
  // process that has used it already keeps the settings it started with, and
  // an install root without its own settings the machine's.
  if (!EngineStarted()) UseEngineRoot(MapPath(kEngineFolder));
  BasekitUnitInit();
  IbxBasekitUnitInit();
  // The office connection: the profile is registered from the shared
  // settings for every request, so that a changed cnf.set applies at once.
  TAPI::TOfficeConnector connector = []() {
    BuildOfficeDBConnection(true);
    TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", nullptr, 0, 2, 3);
    return TAPI::TOfficeDBHandle(db, [](TIBDatabase* d) {
      try {
        BasekitUtils->Pool->ReturnConnection(d);
      } catch (...) {
        // The request is over; a connection the pool refuses is its own concern.
      }
    });
  };
  auto office = [](TAPI& api, const std::string& sql) {
    std::vector<TAPI::TOfficeRow> rows;
    TIBDatabase* db = api.OfficeDB();
    if (!db) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
    std::unique_ptr<TIBDataSet> ds(BasekitUtils->FBGetAndOpenDataSet(db, nullptr, sql, {}, {}));
    TField& number = ds->FieldByName("MOVRANUMBER");
    TField& name = ds->FieldByName("MOVRANAME");
    for (; !ds->Eof(); ds->Next()) {
      TAPI::TOfficeRow row;
      row.Number = number.AsInteger();
      row.Name = name.AsString();
      for (int i = 0; i < ds->FieldCount(); ++i)
        row.Fields.emplace_back(AnsiUpperCase(ds->Fields(i).FieldName()), ds->Fields(i).AsString());
      rows.push_back(std::move(row));
    }
    ds->Close();
    return rows;
  };
  auto station = [](TAPI& api, const std::string& file, std::function<void(TIBDatabase*)> body) {
    TElapsedTimer timer;
    timer.Start();
    bool reused = false;
    TWalkDatabase db = ConnectWalkDatabase(file, &reused);
    if (api.Context().DetailedLog)
      api.Log(Format("ConnectWalkDatabase: %s (%s)", {timer.ElapsedText(false), reused ? "pool" : "new"}));
    body(db.get());
  };
  auto attacher = [](const std::string& file) {
    return TAPI::TDatabaseHandle(ConnectWalkDatabase(file).release(), TWalkDatabaseDeleter());
  };
  TAPI::SetDatabaseAccess(office, station, connector, attacher);
}

}  // namespace koru
