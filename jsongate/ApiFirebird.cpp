// The request object's database access over the database utility library
// and the Firebird dataset layer (see ApiFirebird.h).
#include "jsongate/ApiFirebird.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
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
#include "Library/ConfUtils.h"
#include "Library/OfcDBUtils.h"
#include "Library/TextCipher.h"
#include "Library/ibxBasekit.h"
#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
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

// The file an embedded connection has open, held open beside it, and what
// its header page said when the connection was made. The embedded engine
// ends the whole process when it closes a connection whose file's header
// page was overwritten since (the file damaged in place, truncated, or
// another database copied over it under the same inode): such a connection
// is set aside instead of closed (TWalkPool::SetAside). A file renamed,
// removed or replaced by another under the same name leaves the old file
// whole, and its connections close as usual.
class TFileWatch {
 public:
  // Opens the file before the connection is made, so that both see the same
  // file; Matches then tells whether the name still names it.
  explicit TFileWatch(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    id_ = {st.st_dev, st.st_ino};
    known_ = ReadHead(head_) && LooksLikeHeader(head_);
  }
  ~TFileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;

  const TFileId& Id() const { return id_; }
  // The name still names the file opened (and the engine, which opened it by
  // name after it, has the same one).
  bool Matches(const std::string& path) const { return fd_ >= 0 && FileIdOf(path) == id_; }
  // The file still begins with the header page it had: the same database,
  // whole. Unknown (the file could not be opened or read as a database when
  // the connection was made) counts as changed.
  bool Sound() const {
    if (fd_ < 0 || !known_) return false;
    unsigned char now[kHeadBytes];
    if (!ReadHead(now) || !LooksLikeHeader(now)) return false;
    // The parts of the header that stay as the database lives: page type,
    // page size and format version, the first page list, the creation time,
    // the platform bytes and the minor version. The transaction counters
    // and flags change with every use.
    auto same = [&](std::size_t from, std::size_t to) {
      return std::equal(head_ + from, head_ + to, now + from);
    };
    return same(0, 1) && same(16, 24) && same(44, 52) && same(60, 66);
  }

 private:
  static constexpr std::size_t kHeadBytes = 72;
  bool ReadHead(unsigned char* buf) const {
    std::size_t done = 0;
    while (done < kHeadBytes) {
      const ssize_t n = ::pread(fd_, buf + done, kHeadBytes - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // A header page: its type byte, and a page size the engine writes.
  static bool LooksLikeHeader(const unsigned char* b) {
    const unsigned pageSize = b[16] | (static_cast<unsigned>(b[17]) << 8);
    return b[0] == 1 && pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0;
  }

  int fd_ = -1;
  TFileId id_;
  bool known_ = false;
  unsigned char head_[kHeadBytes] = {};
};
using TFileWatchPtr = std::shared_ptr<TFileWatch>;

// Statements a pooled connection keeps prepared between requests: the
// requests of one kind over one period run the same texts (a sales answer
// five), and preparing them anew cost a request about a tenth of its time.
constexpr std::size_t kWalkKeptStatements = 16;

// A new connection of the walk to a file in Windows form, not yet connected.
TIBDatabase* NewWalkDatabase(const std::string& windowsFile) {
  TIBDatabase* db = CreateIBDatabase(windowsFile, GetFBPassword(), GetFBPort(), true, nullptr, "SYSDBA", "127.0.0.1",
                                     false, "", "WIN1251");
  db->KeepPreparedStatements(kWalkKeptStatements);
  return db;
}

// The pool of station and department connections (see ApiFirebird.h). It
// lives until the process ends; its sweeper thread closes connections idle
// longer than the time-out, and connections opened ahead are opened on
// threads of their own.
class TWalkPool {
 public:
  // An idle connection of Key to the file Id, or nullptr (the caller opens
  // one). An idle connection is handed out at once; only when none is left
  // and every connection of Key is being closed does a new one wait for the
  // closing: the engine may still hold the file for it.
  TIBDatabase* Take(const std::string& key, const TFileId& id) {
    for (;;) {
      TIBDatabase* db = nullptr;
      std::vector<TIBDatabase*> stale;
      {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
          auto it = idle_.find(key);
          if (it != idle_.end()) {
            auto& list = it->second;
            while (!list.empty() && !db) {
              TIdle i = list.back();
              list.pop_back();
              if (i.Id == id) db = i.Db;
              else stale.push_back(i.Db);
            }
            if (list.empty()) idle_.erase(it);
          }
          if (db || !stale.empty() || exiting_ || !closingKeys_.count(key) || LiveLocked(key) > 0) break;
          closed_.wait(lock);
        }
        if (db) Out(db, key, id);
        if (!stale.empty()) BeginClose(key);
      }
      if (!stale.empty()) {
        // The file was renamed, removed or replaced under the same name.
        bool closed = false;
        for (TIBDatabase* d : stale) closed = Close(d, "a file replaced under the same name") || closed;
        EndClose(key, closed);
        if (!db) continue;  // and wait no longer for them
      }
      if (!db) return nullptr;
      if (Overwritten(db)) {
        {
          std::lock_guard<std::mutex> lock(m_);
          In(db);
          ++counts_.Dropped;
        }
        SetAside(db);
        continue;
      }
      if (db->Ping()) return db;
      // Broken while it waited (a server restart, a database shut down).
      {
        std::lock_guard<std::mutex> lock(m_);
        In(db);
        ++counts_.Dropped;
        BeginClose(key);
      }
      EndClose(key, Close(db, "a connection that no longer answers"));
    }
  }

  // Opens one connection of Key ahead of the requests that will need it, on
  // a thread of its own, when Key has none yet and none is being opened.
  // LocalFile: the file as named here; Embedded: opened without a server.
  void OpenAhead(const std::string& key, const std::string& localFile, bool embedded, const std::string& file) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (exiting_ || LiveLocked(key) > 0 || aheadKeys_.count(key)) return;
      aheadKeys_.insert(key);
    }
    auto run = [this, key, localFile, embedded, file] {
      TIBDatabase* db = nullptr;
      TFileWatchPtr watch;
      try {
        if (embedded) watch = std::make_shared<TFileWatch>(localFile);
        db = NewWalkDatabase(file);
        FBConnectDB(db);
      } catch (...) {
        // Left to the first request that needs the file: it opens it and
        // reports the failure.
        if (db) FreeWalkDatabase(db);
        db = nullptr;
      }
      if (db) Watch(db, watch);
      const TFileId id = watch ? watch->Id() : FileIdOf(localFile);
      const bool kept = db && (!watch || watch->Matches(localFile)) && Keep(db, key, id);
      if (db && !kept) Close(db, "");
      std::lock_guard<std::mutex> lock(m_);
      if (kept) ++counts_.OpenedAhead;
      aheadKeys_.erase(key);
      opened_.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      aheadKeys_.erase(key);
      opened_.notify_all();
    }
  }

  // Counts a request's ask for a connection.
  void Asked() {
    std::lock_guard<std::mutex> lock(m_);
    ++counts_.Asked;
  }

  // A connection the caller opened itself.
  // Watch: the file it opened, for an embedded connection (else none).
  void Lend(TIBDatabase* db, const std::string& key, const TFileId& id, TFileWatchPtr watch) {
    std::lock_guard<std::mutex> lock(m_);
    ++counts_.Opened;
    Out(db, key, id);
    if (watch) watches_[db] = std::move(watch);
  }

  void Give(TIBDatabase* db) noexcept {
    if (!db) return;
    TOut o;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = out_.find(db);
      if (it != out_.end()) o = it->second;
      In(db);
    }
    // Nothing more is asked of a connection whose file was overwritten
    // under it, not even the end of its transaction.
    if (Overwritten(db)) return SetAside(db);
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
    if (keep && Keep(db, o.Key, o.Id)) return;
    if (o.Key.empty()) {
      Close(db, "");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      BeginClose(o.Key);
    }
    EndClose(o.Key, Close(db, ""));
  }

  // What the pool did with connections whose file changed under them, since
  // the last call: lines for the log of the request that asks.
  std::vector<std::string> TakeNotes() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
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

  void SetIdlePerFile(int n) {
    {
      std::lock_guard<std::mutex> lock(m_);
      idlePerFile_ = std::clamp(n, 1, kMaxWalkPoolIdlePerFile);
    }
    // Each file keeps its newest connections within the new bound.
    std::map<std::string, int> kept;
    const int bound = IdlePerFile();
    CloseIdle([&](const std::string& key, const TIdle&) { return ++kept[key] > bound; });
  }

  int IdlePerFile() {
    std::lock_guard<std::mutex> lock(m_);
    return idlePerFile_;
  }

  int IdleCount() {
    std::lock_guard<std::mutex> lock(m_);
    int n = 0;
    for (const auto& [key, list] : idle_) n += static_cast<int>(list.size());
    return n;
  }

  TWalkPoolCounts Counts() {
    std::lock_guard<std::mutex> lock(m_);
    return counts_;
  }

  // Closes every idle connection, after the connections being opened ahead
  // have been opened (they are closed too).
  void Clear() {
    {
      std::unique_lock<std::mutex> lock(m_);
      opened_.wait(lock, [&] { return aheadKeys_.empty(); });
    }
    CloseIdle([](const std::string&, const TIdle&) { return true; });
  }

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

  void Watch(TIBDatabase* db, TFileWatchPtr watch) {
    if (!watch) return;
    std::lock_guard<std::mutex> lock(m_);
    watches_[db] = std::move(watch);
  }
  TFileWatchPtr WatchOf(TIBDatabase* db) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = watches_.find(db);
    return it == watches_.end() ? nullptr : it->second;
  }
  // An embedded connection whose file no longer begins with the header page
  // it had (see TFileWatch).
  bool Overwritten(TIBDatabase* db) {
    TFileWatchPtr w = WatchOf(db);
    return w && !w->Sound();
  }
  // Keeps a connection whose file was overwritten under it, unused and
  // open, until the process ends: the engine's own shutdown then ends it,
  // which it survives where a close would end the process. Such a
  // connection holds the old file's space and some memory until then.
  void SetAside(TIBDatabase* db) noexcept {
    try {
      std::lock_guard<std::mutex> lock(m_);
      watches_.erase(db);
      setAside_.push_back(db);
      ++counts_.SetAside;
      Note(Format("ConnectWalkDatabase: %s: the file was overwritten under a kept connection (its header page is no "
                  "longer the one the connection read); the connection is set aside unclosed until the service "
                  "stops (%d so far)",
                  {db->DatabaseName, counts_.SetAside}));
    } catch (...) {
      // Out of memory: the connection is left as it is, never closed.
    }
  }
  // Closes a connection of the pool, or sets it aside when its file was
  // overwritten under it (false). Why: the reason for the log, when there is one.
  bool Close(TIBDatabase* db, const char* why) noexcept {
    TFileWatchPtr w = WatchOf(db);
    if (w && !w->Sound()) {
      SetAside(db);
      return false;
    }
    if (*why) {
      try {
        std::lock_guard<std::mutex> lock(m_);
        Note(Format("ConnectWalkDatabase: %s: %s; its kept connection is closed", {db->DatabaseName, why}));
      } catch (...) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      watches_.erase(db);
    }
    FreeWalkDatabase(db);
    return true;
  }
  // Called with m_ held; the oldest notes give way to new ones.
  void Note(std::string text) {
    if (notes_.size() >= kMaxNotes) notes_.erase(notes_.begin());
    notes_.push_back(std::move(text));
  }

  // Called with m_ held.
  void Out(TIBDatabase* db, const std::string& key, const TFileId& id) {
    out_[db] = TOut{key, id};
    ++outByKey_[key];
  }
  void In(TIBDatabase* db) {
    auto it = out_.find(db);
    if (it == out_.end()) return;
    if (auto k = outByKey_.find(it->second.Key); k != outByKey_.end() && --k->second <= 0) outByKey_.erase(k);
    out_.erase(it);
  }
  int LiveLocked(const std::string& key) const {
    auto o = outByKey_.find(key);
    auto i = idle_.find(key);
    return (o == outByKey_.end() ? 0 : o->second) + (i == idle_.end() ? 0 : static_cast<int>(i->second.size()));
  }

  // Puts a connected database among Key's idle ones, when there is room.
  bool Keep(TIBDatabase* db, const std::string& key, const TFileId& id) {
    std::lock_guard<std::mutex> lock(m_);
    auto& list = idle_[key];
    if (!exiting_ && static_cast<int>(list.size()) < idlePerFile_) {
      list.push_back(TIdle{db, id, std::chrono::steady_clock::now()});
      StartSweeper();
      closed_.notify_all();  // a request waiting for a close may take it
      return true;
    }
    if (list.empty()) idle_.erase(key);
    return false;
  }

  // Called with m_ held.
  void BeginClose(const std::string& key) { closingKeys_.insert(key); }
  // Closed: a connection was closed (not only set aside), so the engine may
  // still hold the file a moment.
  void EndClose(const std::string& key, bool closed = true) {
    std::lock_guard<std::mutex> lock(m_);
    closingKeys_.erase(closingKeys_.find(key));
    if (closed) lastClosed_[key] = std::chrono::steady_clock::now();
    closed_.notify_all();
  }

  // Closes the idle connections Expired(key, connection) picks, each file's
  // newest first.
  template <class Pred>
  void CloseIdle(Pred expired) {
    std::vector<std::pair<std::string, TIBDatabase*>> drop;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (exiting_) return;
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto& list = it->second;
        for (auto i = list.rbegin(); i != list.rend();) {
          if (expired(it->first, *i)) {
            drop.emplace_back(it->first, i->Db);
            BeginClose(it->first);
            i = std::make_reverse_iterator(list.erase(std::next(i).base()));
          } else {
            ++i;
          }
        }
        it = list.empty() ? idle_.erase(it) : std::next(it);
      }
    }
    CloseAll(drop);
  }

  // Closes connections taken out of the pool, several at once: each close
  // waits for its own answer from the engine (through a server, a round trip
  // per connection), and a sweep of a busy file's idle ones would otherwise
  // take them one after another.
  void CloseAll(const std::vector<std::pair<std::string, TIBDatabase*>>& drop) {
    std::atomic<std::size_t> next{0};
    auto closeSome = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < drop.size();) {
        EndClose(drop[i].first, Close(drop[i].second, ""));
      }
    };
    {
      std::vector<std::jthread> helpers;
      const std::size_t want = drop.size() > 1 ? std::min(kClosersAtOnce, drop.size()) - 1 : 0;
      try {
        for (std::size_t i = 0; i < want; ++i) helpers.emplace_back(closeSome);
      } catch (...) {
        // Fewer helpers (none): this thread closes the rest.
      }
      closeSome();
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
        CloseIdle([&](const std::string&, const TIdle& i) { return now - i.Since >= limit; });
        lock.lock();
      }
    }).detach();
  }

  std::mutex m_;
  std::condition_variable wake_, closed_, opened_;
  std::map<std::string, std::vector<TIdle>> idle_;  // each file's, oldest first
  std::unordered_map<TIBDatabase*, TOut> out_;
  std::unordered_map<TIBDatabase*, TFileWatchPtr> watches_;  // embedded connections' files
  std::vector<TIBDatabase*> setAside_;                       // never closed (see SetAside)
  std::vector<std::string> notes_;
  std::unordered_map<std::string, int> outByKey_;
  std::set<std::string> aheadKeys_;          // keys with a connection being opened ahead
  std::multiset<std::string> closingKeys_;  // keys with a connection being closed
  std::map<std::string, std::chrono::steady_clock::time_point> lastClosed_;
  std::chrono::milliseconds timeout_{60000};
  int idlePerFile_ = DefaultWalkPoolIdlePerFile();
  TWalkPoolCounts counts_;
  bool sweeper_ = false, exiting_ = false;
  static constexpr std::size_t kClosersAtOnce = 8;
  static constexpr std::size_t kMaxNotes = 64;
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

namespace {

// The pool's key of a connection: the login is part of it, so that a changed
// password or port gives new connections.
std::string KeyOf(TIBDatabase& db) {
  return db.DatabaseName + '\n' + db.Params.Value("user_name") + '\n' + db.Params.Value("password");
}

}  // namespace

namespace {

// A connection of the pool to what Fresh (a database object not yet
// connected) names: an idle one of its key and file when there is one, else
// Fresh connected. LocalFile: the file as named here, which tells a file
// replaced under the same name; Embedded: opened without a server.
TWalkDatabase ConnectPooled(TIBDatabase* freshDb, const std::string& localFile, bool embedded, bool* reused) {
  std::unique_ptr<TIBDatabase, void (*)(TIBDatabase*)> fresh(freshDb, [](TIBDatabase* d) { FreeWalkDatabase(d); });
  const std::string key = KeyOf(*fresh);
  // An embedded connection's file is opened here first and held beside it
  // (see TFileWatch); its identity is the one the pool compares.
  TFileWatchPtr watch = embedded && !localFile.empty() ? std::make_shared<TFileWatch>(localFile) : nullptr;
  const TFileId id = watch ? watch->Id() : FileIdOf(localFile);
  TWalkPool& pool = TWalkPool::Instance();
  pool.Asked();
  if (reused) *reused = false;
  if (TIBDatabase* idle = pool.Take(key, id)) {
    if (reused) *reused = true;
    return TWalkDatabase(idle);
  }
  // An embedded engine may hold the file a moment after its last connection
  // closed; a server opens it as soon as it is asked, or refuses at once.
  for (;;) {
    try {
      FBConnectDB(fresh.get());
      break;
    } catch (const Exception&) {
      if (!embedded || !pool.ClosedWithin(key, std::chrono::milliseconds(5000))) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  TIBDatabase* db = fresh.release();
  // A file replaced while the connection was made: which one the engine
  // opened is unknown, so the connection is not kept for the name's file.
  pool.Lend(db, key, watch && !watch->Matches(localFile) ? TFileId{} : id, std::move(watch));
  return TWalkDatabase(db);
}

}  // namespace

TWalkDatabase ConnectWalkDatabase(const std::string& windowsFile, bool* reused) {
  return ConnectPooled(NewWalkDatabase(windowsFile), LocalPathOf(windowsFile), GetFBPort() == 0, reused);
}

TWalkDatabase ConnectOfficeWalkDatabase(bool* reused, const TOfficeDBSettings* given) {
  // cnf.set [OFCDB] read afresh, with the built-in default where it names
  // nothing, so that a changed, removed or broken setting applies at the
  // next request (a changed login or file gives new connections: the pool's
  // key holds them).
  const TOfficeDBSettings settings = given ? *given : ReadOfficeDBSettings(DefaultOfficeConnStr());
  const std::string& connStr = settings.ConnStr;
  const int port = GetConnStrPort(connStr, 30050);
  const std::string path = GetConnStrPath(connStr);
  // A folder is no database; the engine would only say it cannot open it.
  if (port == 0 || GetConnStrHost(connStr).rfind("127.", 0) == 0) {
    std::error_code ec;
    if (std::filesystem::is_directory(LocalPathOf(path), ec))
      throw Exception("OfficeDB -> путь указывает на папку, а не на файл БД"_cp);
  }
  TIBDatabase* db = CreateIBDatabase(path, settings.Password, port, true, nullptr, BasekitUtils->GetUserName(),
                                     GetConnStrHost(connStr), false, "", "WIN1251");
  db->KeepPreparedStatements(kWalkKeptStatements);
  TWalkDatabase connected;
  try {
    connected = ConnectPooled(db, port == 0 ? LocalPathOf(path) : std::string(), port == 0, reused);
  } catch (const Exception& e) {
    e.CloneWithMessage("OfficeDB -> " + e.Message())->Raise();
  }
  return connected;
}

// The setting that named the office database, for the client: which key (or
// the default) and the database file's own name (the rest of its path stays
// in the log).
static std::string OfficeSettingText(const TOfficeDBSettings& s) {
  switch (s.Source) {
    case TOfficeDBSource::NoSettingsFile:
      return "нет файла настроек INI\\cnf.set, взята база по умолчанию Office.FDB"_cp;
    case TOfficeDBSource::NoConnStr:
      return "в INI\\cnf.set нет [OFCDB] ConnStr, взята база по умолчанию Office.FDB"_cp;
    case TOfficeDBSource::ConnStr:
      break;
  }
  std::string path = GetConnStrPath(s.ConnStr);
  std::string tail;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
    tail = "\\";
    path.pop_back();
  }
  const auto cut = path.find_last_of("\\/:");
  const std::string name = (cut == std::string::npos ? path : path.substr(cut + 1)) + tail;
  return "INI\\cnf.set [OFCDB] ConnStr, база "_cp + name;
}

void OpenWalkDatabaseAhead(const std::string& windowsFile) {
  try {
    std::unique_ptr<TIBDatabase, void (*)(TIBDatabase*)> probe(NewWalkDatabase(windowsFile),
                                                               [](TIBDatabase* d) { FreeWalkDatabase(d); });
    TWalkPool::Instance().OpenAhead(KeyOf(*probe), LocalPathOf(windowsFile), GetFBPort() == 0, windowsFile);
  } catch (...) {
    // The first request that needs the file opens it and reports the failure.
  }
}

int DefaultWalkPoolIdlePerFile() {
  const int workers = std::max(4, 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return std::min(kMaxWalkPoolIdlePerFile, workers * SalesSlicesFor(0));
}

int WalkPoolIdlePerFileFor(int setting, int workers, int slices, std::string* note) {
  const int most = std::clamp(std::max(1, workers) * std::max(1, slices), 1, kMaxWalkPoolIdlePerFile);
  if (setting == 0) return most;
  if (setting < 0) {
    if (note)
      *note = Format("IdleConnectionsPerDatabase=%d: отрицательное значение, используется %d"_cp, {setting, most});
    return most;
  }
  if (setting > most) {
    if (note)
      *note = Format("IdleConnectionsPerDatabase=%d: больше, чем рабочие потоки используют одновременно, "_cp
                     "используется %d"_cp,
                     {setting, most});
    return most;
  }
  return setting;
}

void SetWalkPoolIdlePerFile(int idle) { TWalkPool::Instance().SetIdlePerFile(idle); }
int WalkPoolIdlePerFile() { return TWalkPool::Instance().IdlePerFile(); }
TWalkPoolCounts WalkPoolCounts() { return TWalkPool::Instance().Counts(); }
std::vector<std::string> TakeWalkPoolNotes() { return TWalkPool::Instance().TakeNotes(); }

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

void UseFirebirdWalk(TRequestContext& ctx) {
  // The engine's settings are read once, when the process first uses it; a
  // process that has used it already keeps the settings it started with, and
  // an install root without its own settings the machine's.
  if (!EngineStarted()) UseEngineRoot(MapPath(kEngineFolder));
  BasekitUnitInit();
  IbxBasekitUnitInit();
  // The office connection: one of the walk's pool, as cnf.set [OFCDB] names
  // it at the request (see ConnectOfficeWalkDatabase).
  TOfficeConnector connector = []() {
    // One read of the settings names the database and, on a failure, the
    // setting the client is told of.
    TOfficeDBSettings settings;
    try {
      settings = ReadOfficeDBSettings(DefaultOfficeConnStr());
    } catch (const std::exception& e) {
      throw EJsonAPIError(Format("БД офиса (INI\\cnf.set): %s"_cp, {ExceptionMessage(e)}), StatusOf(e));
    }
    try {
      return TAPI::TOfficeDBHandle(ConnectOfficeWalkDatabase(nullptr, &settings).release(), TWalkDatabaseDeleter());
    } catch (const std::exception& e) {
      throw EJsonAPIError(Format("БД офиса (%s): %s"_cp, {OfficeSettingText(settings), ExceptionMessage(e)}),
                          StatusOf(e));
    }
  };
  auto office = [](TAPI& api, const std::string& sql) {
    std::vector<TAPI::TOfficeRow> rows;
    // Held only while the rows are read: they are all in memory before the
    // first station is.
    TElapsedTimer timer;
    timer.Start();
    TAPI::TOfficeDBHandle office = api.BorrowOfficeDB();
    TIBDatabase* db = office.get();
    if (!db) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
    if (api.Context().DetailedLog) {
      // With the pool's running counts, as for the stations.
      const TWalkPoolCounts c = WalkPoolCounts();
      api.Log(Format("BorrowOfficeDB: %s (opened %d+%d of %d)",
                     {timer.ElapsedText(false), c.Opened, c.OpenedAhead, c.Asked}));
      timer.Start();
    }
    // In the connection's read-only read-committed transaction, which the
    // pool keeps running between requests: it reads the office as last
    // committed, and no transaction is started for the query.
    std::vector<std::string> names;
    std::vector<Variant> values;
    RequestParamsOf(api, sql, names, values);
    std::unique_ptr<TIBDataSet> ds(BasekitUtils->FBGetAndOpenDataSet(db, db->DefaultTransaction(), sql, names, values));
    if (api.Context().DetailedLog) api.Log(Format("Office query opened: %s", {timer.ElapsedText(false)}));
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
    // What the pool did with connections of a file changed under them goes
    // into the log of the request that finds it.
    auto logNotes = [&api] {
      for (const std::string& note : TakeWalkPoolNotes()) api.Log(note);
    };
    TWalkDatabase db;
    try {
      db = ConnectWalkDatabase(file, &reused);
    } catch (...) {
      logNotes();
      throw;
    }
    logNotes();
    if (api.Context().DetailedLog) {
      // With the pool's running counts, from which a share of requests that
      // opened a connection can be read between two lines.
      const TWalkPoolCounts c = WalkPoolCounts();
      api.Log(Format("ConnectWalkDatabase: %s (%s; opened %d+%d of %d)",
                     {timer.ElapsedText(false), reused ? "pool" : "new", c.Opened, c.OpenedAhead, c.Asked}));
    }
    try {
      body(db.get());
    } catch (...) {
      db.reset();
      logNotes();
      throw;
    }
    db.reset();
    logNotes();
  };
  auto attacher = [](const std::string& file) {
    return TAPI::TDatabaseHandle(ConnectWalkDatabase(file).release(), TWalkDatabaseDeleter());
  };
  ctx.OfficeSource = office;
  ctx.OpenStation = station;
  ctx.ConnectOffice = connector;
  ctx.AttachStation = attacher;
}

}  // namespace koru
