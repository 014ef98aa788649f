// The cross-process identifier generator.
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "Library/KernelObjects.h"
#include "Library/Tools.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

// Draws 32-bit ids from counters kept in named shared memory. The free functions NewID and
// DrawReseededID pass the call to the installed generator, whose two kinds of draw both run inside
// Locked, so the named mutex is held from reading a counter until its new value is stored. A
// counter is found by its key in counters_ or else opened by name, and it stays mapped there for
// later draws. NewID reads the table only for a counter it has just created, while DrawReseeded
// asks its currentMax callback on each call. InstallIdGenerator must come before the free
// functions, which raise otherwise.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Table and column names go into the seeding statement: only plain
// identifiers are taken.
void CheckIdentifier(const std::string& name) {
  bool ok = !name.empty() && name.size() <= 63;
  // Lower case letters fail too, which is why NewID upper-cases both names first. No double quote
  // can pass, so a name cannot end the quoted identifier in the seeding SELECT.
  for (char c : name)
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  if (!ok) throw Exception("Недопустимое имя таблицы или поля: \""_cp + name + "\"");
}

// A plain copy with no atomicity of its own: Load and Store are correct only while the named mutex
// is held.
std::int32_t Load(void* view) {
  std::int32_t v;
  std::memcpy(&v, view, sizeof v);
  return v;
}
void Store(void* view, std::int32_t v) { std::memcpy(view, &v, sizeof v); }

// Adds one in 64 bits so that the step past INT32_MAX is seen and refused instead of wrapping.
// Stored 41 with minValue 100 gives 100; stored 100 with minValue 100 gives 101.
std::int32_t Next(std::int32_t stored, std::int32_t minValue) {
  const std::int64_t next = static_cast<std::int64_t>(stored) + 1;
  if (next > INT32_MAX) throw Exception("Исчерпан диапазон идентификаторов"_cp);
  return next > minValue ? static_cast<std::int32_t>(next) : minValue;
}

// Not an owning pointer: whoever installs a generator must keep it alive while draws can run.
std::atomic<TIdGenerator*> installed{nullptr};

}  // namespace

// strchr also finds the terminating zero of its list, so the extra test keeps a zero character in
// the name from being replaced.
void SanitizeKernelName(const std::string& name, std::string& result) {
  result = name;
  for (char& c : result)
    if (std::strchr("\"*/:<=>?\\|", c) && c != '\0') c = '_';
}

// The trailing delimiter is added before sanitising, so a folder given with or without it yields
// one key: "c:\data", "ttn", "ttn_id" becomes "C__DATA___TTN__TTN_ID".
std::string GenIdKey(const std::string& dbPath, const std::string& table, const std::string& field) {
  std::string path;
  SanitizeKernelName(IncludeTrailingPathDelimiter(AnsiUpperCase(dbPath)), path);
  return path + "__" + AsciiUpper(table) + "__" + AsciiUpper(field);
}

TIdGenerator::TIdGenerator() {
  // Makes the registry of mapped views exist before this object, so that it
  // is still there when a generator living until the process ends unmaps.
  (void)SharedMemory::UnmapView(nullptr);
  OpenMutex();
}

// openLock_ stops two threads from creating the mutex at once. A failure turns into false, and
// since mutex_ is not replaced once set, Locked may use it afterwards without openLock_.
bool TIdGenerator::OpenMutex() {
  std::lock_guard<std::mutex> l(openLock_);
  if (mutex_) return true;
  try {
    mutex_ = CreateGlobalMutex(kGenIdMutexName);
  } catch (const std::exception&) {
    mutex_.reset();
  }
  return mutex_ != nullptr;
}

TIdGenerator::~TIdGenerator() {
  if (!mutex_) return;
  // Starting from Timeout makes a Wait that throws count as not having the mutex, so nothing is
  // unmapped or released in that case.
  WaitResult w = WaitResult::Timeout;
  try {
    w = mutex_->Wait(kGenIdWaitMs);
  } catch (...) {
  }
  if (w == WaitResult::Timeout) {
    // Another holder keeps the counters busy: leave them to the process's end.
    for (auto& [key, c] : counters_) (void)c.Mapping.release();
    return;
  }
  for (auto& [key, c] : counters_) {
    SharedMemory::UnmapView(c.View);
    c.Mapping.reset();
  }
  counters_.clear();
  try {
    mutex_->Release();
  } catch (...) {
  }
}

template <class F>
std::int32_t TIdGenerator::Locked(F&& draw) {
  // The whole draw sits in this try, so a missing mutex, a failed wait and an error of the draw
  // itself all leave with the same context in front.
  try {
    // A mutex that could not be made at load (no lock folder yet) is tried
    // once more before the draw is refused.
    if (!OpenMutex()) throw Exception("Объект мьютекса не создан"_cp);
    switch (mutex_->Wait(kGenIdWaitMs)) {
      case WaitResult::Acquired: break;
      case WaitResult::Abandoned:
        // An abandoned wait still hands over ownership, so the mutex is released before the error.
        // This draw gives no number.
        mutex_->Release();
        throw EOSError("Мьютекс генератора ID оставлен завершившимся процессом"_cp);
      case WaitResult::Timeout:
        throw EOSError(Format("Мьютекс генератора ID не получен за %d мс"_cp, {static_cast<int>(kGenIdWaitMs)}));
    }
    std::int32_t result;
    try {
      result = draw();
    } catch (...) {
      // Without this release a failed draw would keep the mutex, and other callers would wait out
      // kGenIdWaitMs.
      mutex_->Release();
      throw;
    }
    mutex_->Release();
    return result;
  } catch (const Exception& e) {
    WrapException(e, "Генерация ID"_cp)->Raise();
  } catch (const std::exception& e) {
    WrapException(e, "Генерация ID"_cp)->Raise();
  }
  std::terminate();  // Raise never returns
}

std::int32_t TIdGenerator::NewID(const std::string& dbPath, TIBDatabase& database, TIBTransaction& transaction,
                                 const std::string& table, const std::string& field, std::int32_t minValue) {
  const std::string t = AsciiUpper(table), f = AsciiUpper(field);
  return Locked([&] {
    // Checked inside Locked so that a refused name gets the usual context, and before Draw so that
    // no counter is opened for it.
    CheckIdentifier(t);
    CheckIdentifier(f);
    return Draw(GenIdKey(dbPath, t, f), database, transaction, t, f, minValue);
  });
}

TIdGenerator::TCounter& TIdGenerator::Counter(const std::string& key, bool& created) {
  if (auto it = counters_.find(key); it != counters_.end()) {
    created = false;
    return it->second;
  }
  TCounter c;
  std::uint32_t lastError = 0;
  c.Mapping = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, sizeof(std::int32_t), key, &lastError);
  c.View = c.Mapping->MapView(kFileMapAllAccess, 0, sizeof(std::int32_t));
  // Opening a mapping that already exists succeeds as well; only lastError tells the two apart. A
  // new one starts at 0, an existing one keeps its value.
  created = lastError != kErrorAlreadyExists;
  if (created) Store(c.View, 0);
  // Moving the mapping into the map keeps it open between draws. The returned reference stays
  // valid when further keys are added, as std::map does not move its elements.
  return counters_.emplace(key, std::move(c)).first->second;
}

std::int32_t TIdGenerator::DrawReseeded(const std::string& key, const std::function<std::int64_t()>& currentMax,
                                        std::int32_t minValue, std::int32_t count) {
  return Locked([&] {
    bool created = false;
    TCounter& c = Counter(key, created);
    const std::int64_t max = currentMax ? currentMax() : 0;
    // INT32_MAX itself is refused because no number follows it. The check also makes the narrowing
    // cast below lossless.
    if (max >= INT32_MAX || max < INT32_MIN) throw Exception("Исчерпан диапазон идентификаторов"_cp);
    const std::int32_t stored = Load(c.View);
    // With 10 stored, a table maximum of 25, minValue 1 and count 3, r is 26 and last is 28. The
    // caller gets 26 and the next draw starts no lower than 29. A count below 1 is taken as 1.
    const std::int32_t r = Next(std::max<std::int32_t>(stored, static_cast<std::int32_t>(max)), minValue);
    const std::int64_t last = static_cast<std::int64_t>(r) + std::max<std::int32_t>(count, 1) - 1;
    if (last > INT32_MAX) throw Exception("Исчерпан диапазон идентификаторов"_cp);
    // Stored only after the range checks, so a refused block uses up no numbers.
    Store(c.View, static_cast<std::int32_t>(last));
    return r;
  });
}

std::int32_t TIdGenerator::Draw(const std::string& key, TIBDatabase& database, TIBTransaction& transaction,
                                const std::string& table, const std::string& field, std::int32_t minValue) {
  // A counter already open in this process is advanced without touching the database or the
  // transaction.
  if (auto it = counters_.find(key); it != counters_.end()) {
    const std::int32_t r = Next(Load(it->second.View), minValue);
    Store(it->second.View, r);
    return r;
  }
  TCounter c;
  std::uint32_t lastError = 0;
  c.Mapping = CreateGlobalFileMapping(kInvalidHandleValue, kPageReadWrite, 0, sizeof(std::int32_t), key, &lastError);
  c.View = c.Mapping->MapView(kFileMapAllAccess, 0, sizeof(std::int32_t));
  std::int32_t r;
  try {
    // Another holder has already seeded this counter, so its value is continued and the table is
    // not read.
    if (lastError == kErrorAlreadyExists) {
      r = Next(Load(c.View), minValue);
    } else {
      TIBDataSet ds;
      ds.SetDatabase(&database);
      ds.SetTransaction(&transaction);
      if (!transaction.InTransaction()) transaction.StartTransaction();
      ds.SetSQL(Format("SELECT MAX(\"%s\") FROM \"%s\"", {field, table}));
      ds.Open();
      // MAX over an empty table is null and counts as 0, so the first id is 1 or minValue,
      // whichever is larger.
      const std::int64_t max = ds.Eof() || ds.Fields(0).IsNull() ? 0 : ds.Fields(0).AsLargeInt();
      ds.Close();
      if (max >= INT32_MAX || max < INT32_MIN) throw Exception("Исчерпан диапазон идентификаторов"_cp);
      r = Next(static_cast<std::int32_t>(max), minValue);
    }
  } catch (...) {
    // The view is unmapped by hand and the mapping goes with c, so a counter whose seeding failed
    // does not get into counters_ and the next draw starts over.
    SharedMemory::UnmapView(c.View);
    throw;
  }
  Store(c.View, r);
  counters_.emplace(key, std::move(c));
  return r;
}

void InstallIdGenerator(TIdGenerator* generator) { installed.store(generator); }

std::int32_t DrawReseededID(const std::string& key, const std::function<std::int64_t()>& currentMax,
                            std::int32_t minValue, std::int32_t count) {
  // Loaded once, so the pointer tested is the pointer used. Raise throws, so a null one is not
  // reached below.
  TIdGenerator* g = installed.load();
  if (!g) WrapException(Exception("Объект мьютекса не создан"_cp), "Генерация ID"_cp)->Raise();
  return g->DrawReseeded(key, currentMax, minValue, count);
}

std::int32_t NewID(const std::string& dbPath, TIBDatabase& database, TIBTransaction& transaction,
                   const std::string& table, const std::string& field, std::int32_t minValue) {
  TIdGenerator* g = installed.load();
  if (!g) WrapException(Exception("Объект мьютекса не создан"_cp), "Генерация ID"_cp)->Raise();
  return g->NewID(dbPath, database, transaction, table, field, minValue);
}

}  // namespace koru
