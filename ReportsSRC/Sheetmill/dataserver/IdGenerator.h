// Keys for station tables whose ids come from no database generator: every
// process on the machine that loads the report library draws them from one
// counter per database folder, table and column, kept in named shared memory
// and guarded by one named mutex, so that no two callers get the same number.
// The table is read (its maximum) only to seed a counter that no process holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace koru {

class NamedMutex;
class SharedMemory;
class TIBDatabase;
class TIBTransaction;

// The mutex all generators share.
inline constexpr const char* kGenIdMutexName = "VELKMOVRAGenID-0F5A7723-2559-4E12-8BCF-FE2FC8C0DFBA";
// How long a caller waits for another one's draw.
inline constexpr std::uint32_t kGenIdWaitMs = 30000;

// Replaces each of  " * / : < = > ? \ |  by "_"; everything else stays.
void SanitizeKernelName(const std::string& name, std::string& result);
// The counter's name: the sanitised upper-cased folder (ended by "\"), "__",
// the table, "__", the column (both upper-cased in the ASCII range).
std::string GenIdKey(const std::string& dbPath, const std::string& table, const std::string& field);

class TIdGenerator {
 public:
  // Opens the shared mutex; when that fails, each draw tries again and
  // raises "Объект мьютекса не создан" when it still cannot.
  TIdGenerator();
  // Unmaps every counter when the mutex can be had within the wait;
  // otherwise they are left to the system's clean-up.
  ~TIdGenerator();
  TIdGenerator(const TIdGenerator&) = delete;
  TIdGenerator& operator=(const TIdGenerator&) = delete;

  // A number no other draw on the machine gave for the same key while its
  // counter existed, and at least minValue. Seeding runs
  // SELECT MAX(field) FROM table on the connection and transaction (started
  // when idle, then left as it is). Errors come as the same class with
  // "Генерация ID -> " in front.
  std::int32_t NewID(const std::string& dbPath, TIBDatabase& database, TIBTransaction& transaction,
                     const std::string& table, const std::string& field, std::int32_t minValue);

  // A number drawn under the same mutex from the counter named key: the
  // largest of counter + 1, currentMax() + 1 and minValue. currentMax reads
  // the table again on every draw, so rows another program inserted are
  // never handed out twice; an empty currentMax takes the counter alone (a
  // caller that re-read the table on an earlier draw). Errors come as in NewID.
  // count > 1 draws that many consecutive numbers at once and returns the
  // first.
  std::int32_t DrawReseeded(const std::string& key, const std::function<std::int64_t()>& currentMax,
                            std::int32_t minValue, std::int32_t count = 1);

 private:
  struct TCounter {
    std::unique_ptr<SharedMemory> Mapping;
    void* View = nullptr;
  };
  std::int32_t Draw(const std::string& key, TIBDatabase& database, TIBTransaction& transaction,
                    const std::string& table, const std::string& field, std::int32_t minValue);
  bool OpenMutex();
  template <class F>
  std::int32_t Locked(F&& draw);
  TCounter& Counter(const std::string& key, bool& created);
  std::mutex openLock_;
  std::unique_ptr<NamedMutex> mutex_;  // set once, then only read
  std::map<std::string, TCounter> counters_;  // touched only under mutex_
};

// The generator of the loaded library (created at load, freed at unload);
// raises "Объект мьютекса не создан" when none is installed.
void InstallIdGenerator(TIdGenerator* generator);
std::int32_t NewID(const std::string& dbPath, TIBDatabase& database, TIBTransaction& transaction,
                   const std::string& table, const std::string& field, std::int32_t minValue);
// DrawReseeded of the installed generator.
std::int32_t DrawReseededID(const std::string& key, const std::function<std::int64_t()>& currentMax,
                            std::int32_t minValue, std::int32_t count = 1);

}  // namespace koru
