// The file logger: line format, locked appends, size control, age cut and
// the deferred writer thread.
#include "Library/RVNLogger.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "Library/Tools.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/FileShare.h"
#include "platform/win/IniFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

class TLazyWriteThread;

namespace {

constexpr std::size_t kAgeBlock = 32768;
constexpr std::size_t kTrimWindow = 255;
constexpr std::size_t kBatchLimit = 1048576;
constexpr std::size_t kBatchBuffer = 1049600;
constexpr auto kLazyWakeInterval = std::chrono::milliseconds(5000);
// How long the first line of a batch waits for the lines of the same moment.
constexpr auto kBatchGather = std::chrono::milliseconds(10);
constexpr const char* kFaultLogName = "RVNLoggerErrorsWriter.log";
// Initial UseMutex and LazyWrite of a new logger.
constexpr bool kUseMutexDefault = true;
constexpr bool kLazyWriteDefault = false;

std::atomic<bool> g_lazyStopped{false};
std::mutex g_threadCreateLock;
std::atomic<TLazyWriteThread*> g_lazyThread{nullptr};
// A stopped writer thread object stays allocated: a Write that raced with
// the stop may still hold it and is then told to write directly.
std::atomic<TLazyWriteThread*> g_retiredThread{nullptr};

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string TrimRight(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
  return s.substr(0, n);
}

// The folder of the running executable, with a trailing "/".
std::string ExeFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<std::size_t>(n));
  return Utf8ToCp1251(p.substr(0, p.rfind('/') + 1));
}

// Written counts the bytes that reached the file, also when it raises.
void WriteAll(int fd, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError("Stream write error: " + SysErrorMessage(errno));
    }
    written += static_cast<std::size_t>(n);
  }
}

std::int64_t FileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EInOutError("Cannot read the log file size: " + SysErrorMessage(errno));
  return st.st_size;
}

// Moves the bytes from start to the end of the file to its beginning and
// cuts the file there.
void KeepTail(int fd, std::int64_t start, std::int64_t size) {
  std::vector<char> buf(65536);
  std::int64_t len = size - start;
  for (std::int64_t done = 0; done < len;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(len - done, static_cast<std::int64_t>(buf.size())));
    ssize_t n = ::pread(fd, buf.data(), want, start + done);
    if (n <= 0) throw EInOutError("Cannot read the log file: " + SysErrorMessage(errno));
    if (::pwrite(fd, buf.data(), static_cast<std::size_t>(n), done) != n)
      throw EWriteError("Stream write error: " + SysErrorMessage(errno));
    done += n;
  }
  if (::ftruncate(fd, len) != 0) throw EInOutError("Cannot cut the log file: " + SysErrorMessage(errno));
}

// Opens the log file, retrying while another program holds it.
int OpenLogFileStream(const std::string& path, const std::string& fileName, bool create, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = kLogOpenTimeoutMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::uint32_t err = 0;
    std::string why;
    // Log lines may hold logins and request texts: only the owner reads
    // them. Never through a link, and only into a regular file of ours with
    // no other links: another account's name in the log folder is refused.
    int fd = ShareOpen(path, O_RDWR | (create ? O_CREAT : 0), 0600, TShareMode::DenyNone, &err, &why);
    if (fd >= 0) return fd;
    if ((err == kErrorSharingViolation || err == kErrorLockViolation) && timeoutMs != 0) {
      if (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      throw Exception(Format("Log file open timeout: %d ms (%s)",
                             {timeoutMs, "The process cannot access the file because it is being used by another process"}));
    }
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + why);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + why);
  }
}

std::string RollSuffix(int number, int style) {
  if (style != 0) return "." + std::to_string(number);
  std::string s = std::to_string(number);
  while (s.size() < 3) s.insert(0, 1, '0');
  return s;
}

}  // namespace

namespace {
// The Windows-1251 bytes of a UTF-8 literal as constant data: the tags below
// need neither construction nor destruction, so no thread can see them gone.
template <detail::Utf8Literal S>
constexpr std::string_view operator""_cpview() {
  return {detail::kCp1251Of<S>.bytes, detail::kCp1251Of<S>.size};
}
constexpr std::string_view kLevelTags[8] = {"",
                                            " [инфо]"_cpview,
                                            " [ошиб]"_cpview,
                                            " [сбой]"_cpview,
                                            " [вним]"_cpview,
                                            " [соб.]"_cpview,
                                            " [отл.]"_cpview,
                                            " [друг]"_cpview};

// The time-stamp settings and the fault logger are made on first use and kept
// until the unit ends: in a program that is never (the writer thread and the
// program's last destructors may still write while it ends), in a loaded
// library it is the last step of its unload (ReleaseLoggerUnit).
std::mutex g_keptLock;
std::atomic<const TFormatSettings*> g_logSettings{nullptr};
std::atomic<TRVNLogger*> g_faultLogger{nullptr};

template <class T, class Make>
T& KeptObject(std::atomic<T*>& slot, Make make) {
  if (T* p = slot.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> lock(g_keptLock);
  T* p = slot.load(std::memory_order_relaxed);
  if (!p) {
    p = make();
    slot.store(p, std::memory_order_release);
  }
  return *p;
}
}  // namespace

std::string_view LogLevelTag(int level) { return level >= 0 && level <= kLogMaxLevel ? kLevelTags[level] : std::string_view(); }

const TFormatSettings& LogFormatSettings() {
  return KeptObject(g_logSettings, [] {
    auto* s = new TFormatSettings(DefaultFormatSettings());
    s->ShortDateFormat = "dd/mm/yyyy";
    s->LongDateFormat = "dd/mm/yyyy";
    s->ShortTimeFormat = "hh:nn:ss.zzz";
    s->LongTimeFormat = "hh:nn:ss.zzz";
    s->DateSeparator = '.';
    s->TimeSeparator = ':';
    s->DecimalSeparator = '.';
    return static_cast<const TFormatSettings*>(s);
  });
}

std::string MakeLogMutexName(const std::string& fileName) {
  std::string s = AnsiLowerCase(fileName);
  for (char& c : s)
    if (c == '"' || std::string_view("*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return s;
}

std::unique_ptr<NamedMutex> CreateLoggerMutex(const std::string& name) { return CreateGlobalOrPlainMutex(name); }

// ------------------------------------------------------------ writer thread

class TLazyWriteThread {
 public:
  TLazyWriteThread() : thread_([this] { Execute(); }) {}

  // Queues a line; false when the thread has ended (write it directly then).
  // No lock is taken: the line goes onto a list that writing threads push
  // onto at once, and only the first line of a batch wakes the thread.
  bool Enqueue(TRVNLogger* logger, int level, TDateTime time, const std::string& msg) {
    auto* rec = new Rec{nullptr, logger, time, level, msg, CurrentThreadId()};
    queuing_.fetch_add(1);
    if (terminated_.load()) {
      queuing_.fetch_sub(1);
      delete rec;
      return false;
    }
    logger->pendingCount_.fetch_add(1);
    Rec* head = queue_.load(std::memory_order_relaxed);
    do rec->next = head;
    while (!queue_.compare_exchange_weak(head, rec));
    if (!head) Wake();
    queuing_.fetch_sub(1);
    return true;
  }

  bool IsCurrent() const { return std::this_thread::get_id() == threadId_.load(); }

  // Wakes the thread and returns when no line of logger is queued.
  void WaitPending(TRVNLogger* logger) {
    std::unique_lock<std::mutex> lock(eventLock_);
    if (logger->pendingCount_.load() <= 0) return;
    ++hurried_;
    event_ = true;
    wakeCv_.notify_one();
    pendingCv_.wait(lock, [&] { return logger->pendingCount_.load() <= 0; });
    --hurried_;
  }

  // Ends the thread after it has written everything queued.
  void Stop() {
    terminated_.store(true);
    {
      std::lock_guard<std::mutex> lock(eventLock_);
      event_ = true;
    }
    wakeCv_.notify_one();
    if (thread_.joinable() && !IsCurrent()) thread_.join();
    // A line queued by a Write that saw the thread still running is written
    // here with the rest.
    while (queuing_.load() > 0) std::this_thread::yield();
    WriteQueued();
  }

 private:
  struct Rec {
    Rec* next;
    TRVNLogger* logger;
    TDateTime time;
    int level;
    std::string msg;
    long threadId;
  };

  void Wake() {
    if (!sleeping_.load()) return;  // awake: it takes the list before it sleeps
    {
      std::lock_guard<std::mutex> lock(eventLock_);
      event_ = true;
    }
    wakeCv_.notify_one();
  }

  void Execute() {
    threadId_ = std::this_thread::get_id();
    // Named so that a look at the process's threads tells it from the rest.
    ::pthread_setname_np(::pthread_self(), "koru-log");
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(eventLock_);
        sleeping_.store(true);
        wakeCv_.wait_for(lock, kLazyWakeInterval,
                         [&] { return event_ || terminated_.load() || queue_.load() != nullptr; });
        sleeping_.store(false);
        event_ = false;
        if (terminated_.load()) break;
        // The lines of a moment are written together: the first line of a
        // batch is let wait a little for the others, unless someone waits
        // for them to be in the file.
        if (queue_.load() != nullptr && hurried_ == 0)
          wakeCv_.wait_for(lock, kBatchGather, [&] { return terminated_.load() || hurried_ > 0; });
        if (terminated_.load()) break;
      }
      try {
        WriteQueued();
      } catch (...) {
      }
    }
    WriteQueued();
  }

  void WriteQueued() {
    Rec* taken = queue_.exchange(nullptr);
    if (!taken) return;
    // The list holds the newest line first: turned round, it is in the order
    // the lines were queued.
    std::vector<Rec*> work;
    for (Rec* r = taken; r; r = r->next) work.push_back(r);
    std::reverse(work.begin(), work.end());
    std::vector<TRVNLogger*> order;
    std::unordered_map<TRVNLogger*, std::vector<std::string>> pendingLines;
    std::unordered_map<TRVNLogger*, int> counts;
    for (Rec* r : work) {
      auto [it, first] = pendingLines.try_emplace(r->logger);
      if (first) order.push_back(r->logger);
      ++counts[r->logger];
      try {
        it->second.push_back(r->logger->FormatLine(r->msg, r->level, r->time, r->threadId));
      } catch (...) {
      }
      delete r;
    }
    work.clear();
    const long me = CurrentThreadId();
    for (TRVNLogger* logger : order) {
      try {
        std::string buffer;
        buffer.reserve(kBatchBuffer);
        for (const std::string& line : pendingLines[logger]) {
          buffer += line;
          buffer += "\r\n";
          if (buffer.size() > kBatchLimit) {
            logger->WriteToFile("", 0, &buffer, me, 0);
            buffer.clear();
          }
        }
        if (!buffer.empty()) logger->WriteToFile("", 0, &buffer, me, 0);
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> lock(eventLock_);
        logger->pendingCount_.fetch_sub(counts[logger]);
      }
      pendingCv_.notify_all();
    }
  }

  std::atomic<Rec*> queue_{nullptr};  // newest first
  std::atomic<int> queuing_{0};       // Enqueue calls past their check of terminated_
  std::atomic<bool> terminated_{false};
  std::atomic<bool> sleeping_{false};
  std::mutex eventLock_;  // event_, hurried_, the waits
  std::condition_variable wakeCv_;
  std::condition_variable pendingCv_;
  bool event_ = false;
  int hurried_ = 0;  // WaitPending calls waiting
  std::atomic<std::thread::id> threadId_{};
  std::thread thread_;  // last: starts once every other member exists
};

void EnsureLazyThread() {
  if (g_lazyThread.load()) return;
  std::lock_guard<std::mutex> lock(g_threadCreateLock);
  if (!g_lazyThread.load() && !g_lazyStopped.load()) g_lazyThread.store(new TLazyWriteThread);
}

void StopLazyThread(bool /*wait*/) {
  // Both ways of the original (wait for the thread to free itself, or free
  // it) end with the thread gone and every queued line written.
  g_lazyStopped.store(true);
  std::lock_guard<std::mutex> lock(g_threadCreateLock);
  TLazyWriteThread* t = g_lazyThread.exchange(nullptr);
  if (!t) return;
  t->Stop();
  delete g_retiredThread.exchange(t);
}

namespace {
// Unit finalisation: the writer thread ends with the program.
struct LoggerUnitFinalization {
  ~LoggerUnitFinalization() { StopLazyThread(true); }
} g_loggerUnitFinalization;
}  // namespace

TRVNLogger& RVNFaultLogger() {
  return KeptObject(g_faultLogger, [] {
    auto* l = new TRVNLogger("");
    l->TrimInPlace = true;
    l->SuppressErrors = true;
    l->LazyWrite = false;
    try {
      l->SetFileName(GetTempDir() + kFaultLogName);
    } catch (...) {
    }
    return l;
  });
}

void ReleaseLoggerUnit() {
  StopLazyThread(true);
  delete g_retiredThread.exchange(nullptr);
  std::lock_guard<std::mutex> lock(g_keptLock);
  delete g_faultLogger.exchange(nullptr);
  delete g_logSettings.exchange(nullptr);
}

// ------------------------------------------------------------------ logger

TRVNLogger::TRVNLogger(const std::string& fileName) : LazyWrite(kLazyWriteDefault), useMutex_(kUseMutexDefault) {
  SetFileName(fileName);
}

TRVNLogger::~TRVNLogger() {
  if (TLazyWriteThread* t = g_lazyThread.load()) t->WaitPending(this);
  SetUseMutex(false);
}

void TRVNLogger::Publish(std::atomic<const std::string*>& slot, const std::string& value) {
  const std::string* now = slot.load(std::memory_order_relaxed);
  if (now && *now == value) return;
  published_.push_back(std::make_unique<const std::string>(value));
  slot.store(published_.back().get(), std::memory_order_release);
}

void TRVNLogger::SetSourceName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(fileLock_);
  sourceName_ = name;
  Publish(sourceNameView_, name);
}

void TRVNLogger::SetFileName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(fileLock_);
  if (name.empty()) return;
  std::string full = name.find_first_of("\\/:") == std::string::npos ? ExeFolder() + name : name;
  if (!AnsiSameText(full, fileName_) || (useMutex_ && !mutex_)) {
    mutex_.reset();
    fileName_ = full;
    Publish(fileNameView_, full);
    if (useMutex_) mutex_ = CreateLoggerMutex(MakeLogMutexName(full));
  }
}

void TRVNLogger::SetUseMutex(bool value) {
  std::lock_guard<std::recursive_mutex> lock(fileLock_);
  useMutex_ = value;
  if (!value) mutex_.reset();
}

std::string TRVNLogger::FileName() const {
  const std::string* name = fileNameView_.load(std::memory_order_acquire);
  return name ? *name : std::string();
}

std::string TRVNLogger::SourceName() const {
  const std::string* name = sourceNameView_.load(std::memory_order_acquire);
  return name ? *name : std::string();
}

bool TRVNLogger::UseMutex() const {
  std::lock_guard<std::recursive_mutex> lock(fileLock_);
  return useMutex_;
}

bool TRVNLogger::HasMutex() const {
  std::lock_guard<std::recursive_mutex> lock(fileLock_);
  return mutex_ != nullptr;
}

std::string TRVNLogger::NativePath() const { return MapPath(fileName_); }

const std::string& TRVNLogger::WritePath() {
  // The name in Windows form is looked up on disk once per name and install
  // root, and again after a write failed (the folder may have been renamed
  // or made since), not for every batch of lines.
  std::string key = fileName_ + '\n' + KoruRoot();
  if (key != writePathKey_) {
    writePath_ = NativePath();
    writePathKey_ = std::move(key);
    if (MakeFolder) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(writePath_).parent_path(), ec);
    }
  }
  return writePath_;
}

std::uint64_t TRVNLogger::WriteFailures() const { return writeFailures_.load(std::memory_order_relaxed); }

std::vector<std::string> TRVNLogger::Lines() const {
  std::lock_guard<std::mutex> lock(linesLock_);
  return {lines_.begin(), lines_.end()};
}

int TRVNLogger::PendingCount() const { return pendingCount_.load(); }

std::string TRVNLogger::FormatLine(const std::string& msg, int level, TDateTime time, long threadId) const {
  const std::string text = TrimRight(msg);
  if (text.empty()) return {};
  std::string line = FormatDateTime(DateFormat, time, LogFormatSettings());
  if (ShowLevelChar && level >= 0 && level <= kLogMaxLevel) line = std::string(1, kLogLevelChars[level]) + " " + line;
  if (ShowLevelTag) line += LogLevelTag(level);
  if (const std::string* source = sourceNameView_.load(std::memory_order_acquire); source && !source->empty()) {
    line += ' ';
    line += *source;
  }
  const long pid = static_cast<long>(::getpid());
  if (ShowProcessId && ShowThreadId)
    line += " <P:" + std::to_string(pid) + ";T:" + std::to_string(threadId) + ">";
  else if (ShowProcessId)
    line += " <P:" + std::to_string(pid) + ">";
  else if (ShowThreadId)
    line += " <T:" + std::to_string(threadId) + ">";
  line += " ";
  line += text;
  return line;
}

void TRVNLogger::Write(const std::string& msg, int level, TDateTime time) {
  if (!Enabled) return;
  if (time == 0) time = Now();
  const bool levelOn = level >= 0 && level <= kLogMaxLevel && Levels[static_cast<std::size_t>(level)];
  if (KeepInMemory && levelOn) {
    std::string line = FormatLine(msg, level, time, CurrentThreadId());
    {
      std::lock_guard<std::mutex> lock(linesLock_);
      lines_.push_back(std::move(line));
      while (static_cast<int>(lines_.size()) > MaxLines && !lines_.empty()) lines_.pop_front();
    }
    if (OnNewLine) OnNewLine();
  }
  if (LazyWrite && !g_lazyStopped.load()) {
    EnsureLazyThread();
    TLazyWriteThread* t = g_lazyThread.load();
    if (t && !t->IsCurrent()) {
      if (!levelOn) return;
      if (t->Enqueue(this, level, time, msg)) return;
    }
  }
  WriteToFile(msg, level, nullptr, CurrentThreadId(), time);
}

void TRVNLogger::WriteFmt(std::string_view fmt, std::initializer_list<TVarRec> args, int level) {
  std::string text;
  try {
    text = Format(fmt, args);
  } catch (const Exception& e) {
    throw Exception("Error args for string [" + std::string(fmt) + "]: " + e.Message());
  } catch (const std::exception& e) {
    throw Exception("Error args for string [" + std::string(fmt) + "]: " + e.what());
  }
  Write(text, level, 0);
}

void TRVNLogger::WriteToFile(const std::string& msg, int level, const std::string* batch, long threadId,
                             TDateTime time) {
  if (!Enabled) return;
  std::string stage, error, errorClass, name;
  bool failed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(fileLock_);
    if (fileName_.empty()) return;
    if (!batch && (level < 0 || level > kLogMaxLevel || !Levels[static_cast<std::size_t>(level)])) return;
    name = fileName_;
    NamedMutex* m = mutex_.get();
    if (m) m->Wait();  // a mutex left by a holder that died is simply taken over
    int fd = -1;
    try {
      const std::string line = batch ? std::string() : FormatLine(msg, level, time, threadId) + "\r\n";
      const std::string& text = batch ? *batch : line;
      const std::string path = WritePath();
      struct stat st;
      const bool exists = ::lstat(path.c_str(), &st) == 0;
      stage = exists ? "fmOpenReadWrite" : "fmCreate";
      fd = OpenLogFileStream(path, fileName_, !exists, kLogOpenTimeoutMs);
      stage += "-OK";
      const off_t before = ::lseek(fd, 0, SEEK_END);
      if (before < 0) throw EInOutError("Cannot seek in the log file: " + SysErrorMessage(errno));
      std::size_t written = 0;
      try {
        WriteAll(fd, text.data(), text.size(), written);
      } catch (...) {
        // A full disk takes part of the text: the lines that fitted stay,
        // the file is cut back after the last of them instead of keeping
        // half a line.
        const std::size_t lf = written == 0 ? std::string::npos : text.rfind('\n', written - 1);
        (void)!::ftruncate(fd, before + static_cast<off_t>(lf == std::string::npos ? 0 : lf + 1));
        throw;
      }
      stage += ";ProcessFile...";
      const std::int64_t size = FileSize(fd);
      if (MaxSize > 0 && size > MaxSize + MaxSize / 3)
        TrimBySize(fd, size);
      else
        CutOldLines(fd, size);
    } catch (const Exception& e) {
      failed = true;
      error = e.Message();
      errorClass = e.ClassName();
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
      errorClass = "Exception";
    }
    if (fd >= 0) ::close(fd);
    if (m) m->Release();
    if (failed) {
      writePathKey_.clear();
      writeFailures_.fetch_add(1, std::memory_order_relaxed);
      TellFailure(name, error);
    } else {
      lastToldFailure_.clear();
    }
  }
  if (failed && !SuppressErrors)
    RVNFaultLogger().Write(Format("Ошибка при попытке записи (%0:s) в лог \"%1:s\" строки [%2:s]: %3:s <%4:s>"_cp,
                                  {stage, name, batch ? std::string() : TrimRight(msg), error, errorClass}),
                           0, 0);
}

void TRVNLogger::TellFailure(const std::string& name, const std::string& error) {
  // The fault log may itself be refused, and a service's journal is where
  // its operator looks: the first failure of a kind goes to the standard
  // error stream too, once until the log is written again.
  if (error == lastToldFailure_) return;
  lastToldFailure_ = error;
  // Where its lines go instead: the fault log, unless this log keeps quiet.
  std::string instead;
  if (!SuppressErrors) {
    const std::string fault = RVNFaultLogger().FileName();
    if (!fault.empty() && fault != FileName()) instead = "; its lines go to " + Cp1251ToUtf8(fault);
  }
  const std::string line = "log " + Cp1251ToUtf8(name) + " is not written: " + Cp1251ToUtf8(error) + instead + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void TRVNLogger::TrimBySize(int& fd, std::int64_t size) {
  if (!TrimInPlace) {
    RollOver(fd);
    return;
  }
  if (size <= MaxSize + static_cast<std::int64_t>(kTrimWindow)) return;
  const std::int64_t cut = size - MaxSize;
  std::int64_t start = cut;
  // The kept tail starts after the nearest line break before the cut point;
  // the search goes back at most MaxSize bytes, so one huge line cannot keep
  // the file oversized for ever.
  const std::int64_t limit = std::max<std::int64_t>(0, cut - MaxSize);
  char window[kTrimWindow];
  for (std::int64_t pos = cut; pos >= static_cast<std::int64_t>(kTrimWindow) && pos > limit;
       pos -= static_cast<std::int64_t>(kTrimWindow)) {
    const std::int64_t from = pos - static_cast<std::int64_t>(kTrimWindow);
    if (::pread(fd, window, kTrimWindow, from) != static_cast<ssize_t>(kTrimWindow))
      throw EInOutError("Cannot read the log file: " + SysErrorMessage(errno));
    bool found = false;
    for (std::size_t i = kTrimWindow; i-- > 0;) {
      if (window[i] == '\r' || window[i] == '\n') {
        start = from + static_cast<std::int64_t>(i) + 1;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  KeepTail(fd, start, size);
}

void TRVNLogger::RollOver(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  const std::string path = NativePath();
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string baseText = Utf8ToCp1251(base);
  const std::size_t dot = baseText.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : AnsiLowerCase(baseText.substr(dot));

  std::vector<std::pair<int, std::string>> old;  // number, name on disk
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string onDisk = e->d_name;
      const std::string text = Utf8ToCp1251(onDisk);
      if (text.size() <= baseText.size() || !AnsiSameText(text.substr(0, baseText.size()), baseText)) continue;
      if (ext.empty() || AnsiLowerCase(text).find(ext, 1) == std::string::npos) continue;
      std::string rest = text.substr(baseText.size());
      if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
      int n;
      if (!TryStrToInt(rest, n) || n < 0) continue;
      old.emplace_back(n, onDisk);
    }
    ::closedir(d);
  }
  std::sort(old.begin(), old.end());
  if (KeepCount > 0)
    while (static_cast<int>(old.size()) > KeepCount) {
      ::unlink((dir + "/" + old.back().second).c_str());
      old.pop_back();
    }
  for (auto it = old.rbegin(); it != old.rend(); ++it)
    ::rename((dir + "/" + it->second).c_str(), (path + RollSuffix(it->first + 1, NumberStyle)).c_str());
  ::rename(path.c_str(), (path + RollSuffix(0, NumberStyle)).c_str());
}

void TRVNLogger::CutOldLines(int& fd, std::int64_t size) {
  if (MaxAgeDays <= 0 || size <= static_cast<std::int64_t>(kAgeBlock)) return;
  const TDateTime now = Now();
  if (!(now - kLogAgeCheckSeconds / kSecsPerDay > lastAgeCheck_)) return;
  lastAgeCheck_ = now;
  const std::size_t L = FormatDateTime(DateFormat, now, LogFormatSettings()).size();
  const std::size_t guard = 2 * L + 6;
  std::vector<char> block(kAgeBlock);
  bool first = true, dated = false;
  std::int64_t lastOld = -1;  // start of the last old line examined
  for (std::int64_t pos = 0; pos + static_cast<std::int64_t>(kAgeBlock) < size; pos += static_cast<std::int64_t>(kAgeBlock)) {
    if (::pread(fd, block.data(), kAgeBlock, pos) != static_cast<ssize_t>(kAgeBlock))
      throw EInOutError("Cannot read the log file: " + SysErrorMessage(errno));
    const std::string_view b(block.data(), block.size());
    std::size_t i = 0;
    for (;;) {
      const std::size_t lf = b.find('\n', i);
      if (lf == std::string_view::npos || lf + guard >= b.size()) break;
      const std::size_t lineStart = lf + 1;
      const bool levelChar = kLogLevelChars.find(b[lineStart]) != std::string_view::npos && b[lineStart + 1] == ' ';
      const std::string_view stamp = b.substr(levelChar ? lineStart + 2 : lineStart, L);
      i = lineStart + (levelChar ? L + 2 : L);
      TDateTime t;
      if (!TryStrToDateTime(stamp, t, LogFormatSettings())) continue;
      if (t < 1 && t > -1) t += Date();  // a stamp without a date part
      if (first) {
        first = false;
        dated = true;
        if (t + MaxAgeDays + MaxAgeDays / 3 > now) return;
      }
      if (t + MaxAgeDays <= now) {
        lastOld = pos + static_cast<std::int64_t>(lineStart);
        continue;
      }
      if (TrimInPlace)
        KeepTail(fd, pos + static_cast<std::int64_t>(lineStart), size);
      else
        RollOver(fd);
      return;
    }
  }
  if (!dated) return;
  if (!TrimInPlace) {
    RollOver(fd);
    return;
  }
  // Every examined line was old: they go, up to the end of the last one.
  // Lines behind the examined blocks (the one just written among them) stay.
  std::int64_t start = lastOld < 0 ? 0 : lastOld;
  for (;;) {
    ssize_t n = ::pread(fd, block.data(), kAgeBlock, start);
    if (n <= 0) break;
    const char* lf = static_cast<const char*>(std::memchr(block.data(), '\n', static_cast<std::size_t>(n)));
    if (lf) {
      start += (lf - block.data()) + 1;
      break;
    }
    start += n;
  }
  KeepTail(fd, std::min(start, size), size);
}

}  // namespace koru
