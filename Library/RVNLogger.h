// TRVNLogger: the file logger of every deliverable. Appends one line per call
// ("15.12.2026 08:40:01.123 [инфо] [VidErivaro] text") to a log file that
// several threads and processes may write at once (an in-process lock plus a
// cross-process mutex named after the file), keeps the file within its size
// limit by rolling it over to numbered files or by cutting its head in place,
// can drop lines older than an age limit, and may hand its lines to one
// background writer thread per process that writes them in batches. Why a
// write failed goes to the fault log "RVNLoggerErrorsWriter.log" in the
// user's temporary folder; a write never fails towards its caller.
#pragma once

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/win/NamedMutex.h"

namespace koru {

// Level characters, by level 0..7.
inline constexpr std::string_view kLogLevelChars = "-+?!#$%@";
inline constexpr int kLogMaxLevel = 7;
// The tag written after the time stamp (" [инфо]", ...); empty for level 0
// and for levels above 7.
std::string_view LogLevelTag(int level);

// How long a log file held by another program is retried.
inline constexpr int kLogOpenTimeoutMs = 200;
// Least time between two age cuts of one logger.
inline constexpr int kLogAgeCheckSeconds = 60;
// Time stamps: "dd/mm/yyyy hh:nn:ss.zzz" with "." between date parts.
const TFormatSettings& LogFormatSettings();

class TLazyWriteThread;

class TRVNLogger {
 public:
  // FileName: a Windows-form path under the install root, a native path, or
  // a bare name (placed in the executable's folder).
  explicit TRVNLogger(const std::string& fileName);
  // With lines of this logger still queued for the writer thread, returns
  // only after they are in the file.
  ~TRVNLogger();
  TRVNLogger(const TRVNLogger&) = delete;
  TRVNLogger& operator=(const TRVNLogger&) = delete;

  // Writes one line; time 0 means now. Levels above 7 are never written.
  void Write(const std::string& msg, int level = 0, TDateTime time = 0);
  // Write of Format(fmt, args); arguments that do not fit the format raise
  // Exception "Error args for string [<fmt>]: <error>".
  void WriteFmt(std::string_view fmt, std::initializer_list<TVarRec> args, int level = 0);

  void SetSourceName(const std::string& name);
  void SetFileName(const std::string& name);
  // False closes the mutex; true takes effect at the next SetFileName.
  void SetUseMutex(bool value);
  // Both are read without the file's lock (writing threads never wait for
  // a batch being written to learn them).
  std::string FileName() const;
  std::string SourceName() const;
  bool UseMutex() const;
  // True when the logger holds a cross-process mutex.
  bool HasMutex() const;

  // The line as written, without CR LF.
  std::string FormatLine(const std::string& msg, int level, TDateTime time, long threadId) const;
  // The in-memory tail (KeepInMemory).
  std::vector<std::string> Lines() const;
  // Lines queued for the writer thread and not yet written.
  int PendingCount() const;
  // Writes to the file that failed since the logger was made.
  std::uint64_t WriteFailures() const;

  // Settings; change them before the logger is shared between threads.
  std::int64_t MaxSize = 1048576;  // bytes; 0 or less: no size control
  bool TrimInPlace = false;        // cut the head in place instead of rolling over
  bool Enabled = true;
  bool ShowThreadId = false;
  bool ShowProcessId = false;
  std::string DateFormat = "dd/mm/yyyy hh:nn:ss.zzz";
  bool ShowLevelChar = false;
  bool ShowLevelTag = true;
  int KeepCount = 2;    // rolled-over files kept (0 or less: all)
  int NumberStyle = 0;  // 0: suffixes "000", "001"; other: ".0", ".1"
  bool SuppressErrors = false;
  std::bitset<8> Levels = std::bitset<8>(0xFF);
  bool KeepInMemory = false;
  int MaxLines = 5000;
  // Called after each new line of the in-memory tail.
  std::function<void()> OnNewLine;
  double MaxAgeDays = 0;  // 0 or less: no age cut
  bool LazyWrite;         // hand lines to the writer thread
  // Make the file's folder when the file is first written for a name and
  // install root, and again after a write failed (the folder may be gone).
  bool MakeFolder = false;

 private:
  friend class TLazyWriteThread;
  void WriteToFile(const std::string& msg, int level, const std::string* batch, long threadId, TDateTime time);
  void TrimBySize(int& fd, std::int64_t size);
  void TellFailure(const std::string& name, const std::string& error);
  void CutOldLines(int& fd, std::int64_t size);
  void RollOver(int& fd);
  std::string NativePath() const;
  // NativePath as last looked up for the file name and install root (with
  // fileLock_ held).
  const std::string& WritePath();

  // Publishes a new value of a name read without the lock (fileLock_ held):
  // earlier values stay allocated while the logger lives, as a reader may
  // still be copying one.
  void Publish(std::atomic<const std::string*>& slot, const std::string& value);

  mutable std::recursive_mutex fileLock_;  // file name, source name, mutex and file access
  mutable std::mutex linesLock_;
  std::unique_ptr<NamedMutex> mutex_;
  std::string fileName_;
  std::string sourceName_;
  std::atomic<const std::string*> fileNameView_{nullptr}, sourceNameView_{nullptr};
  std::vector<std::unique_ptr<const std::string>> published_;  // fileLock_ held
  bool useMutex_;
  std::deque<std::string> lines_;
  TDateTime lastAgeCheck_ = 0;
  std::atomic<int> pendingCount_{0};  // lines queued and not yet written
  std::string writePath_, writePathKey_;  // guarded by fileLock_
  // The last failure told on the standard error stream (fileLock_ held),
  // so that a log that cannot be written is never silent yet does not
  // repeat itself for every line.
  std::string lastToldFailure_;
  std::atomic<std::uint64_t> writeFailures_{0};
};

// Writes through a logger that may be null (a null logger ignores the call).
inline void LogWrite(TRVNLogger* logger, const std::string& msg, int level = 0, TDateTime time = 0) {
  if (logger) logger->Write(msg, level, time);
}

// The mutex name of a log file: lower case, with '"', '*', '/', ':', '<',
// '>', '?', '\\' and '|' replaced by '_'.
std::string MakeLogMutexName(const std::string& fileName);
// "Global\" + Name, else Name; nullptr when neither can be made.
std::unique_ptr<NamedMutex> CreateLoggerMutex(const std::string& name);

// The fault log (in-place trimming, errors suppressed).
TRVNLogger& RVNFaultLogger();

// Creates the writer thread when there is none.
void EnsureLazyThread();
// Stops deferred writing for good: every logger writes directly from now on;
// the writer thread writes what is queued and ends. Runs at program end.
void StopLazyThread(bool wait);
// The end of the unit in a loaded library that is being unloaded: stops
// deferred writing and frees what the unit keeps for a program's end (the
// fault logger, the time-stamp settings, the stopped writer thread). Called
// when nothing of the library runs any more; a logger used after it makes
// them anew.
void ReleaseLoggerUnit();

}  // namespace koru
