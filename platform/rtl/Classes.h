// The runtime's basic object classes: TObject (the root of every object a
// holder can own), TList, TObjectList, TStringList, THashedStringList and
// TMemoryStream, with the runtime's observable behaviour (0-based indexes,
// CR LF line breaks, case-insensitive string lists by default, sorted lists
// with a duplicates rule, name=value lines).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EListError, Exception);
KORU_EXCEPTION(EStringListError, Exception);
KORU_EXCEPTION(EStreamError, Exception);
KORU_EXCEPTION(EFOpenError, EStreamError);
KORU_EXCEPTION(EFCreateError, EStreamError);
KORU_EXCEPTION(EWriteError, EStreamError);

inline constexpr const char* sLineBreak = "\r\n";

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// A list of untyped references.
class TList : public TObject {
 public:
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  int Remove(void* item);  // index it had, -1 when absent
  int IndexOf(void* item) const;
  void Clear() { items_.clear(); }
  void Exchange(int a, int b);
  int Count() const { return static_cast<int>(items_.size()); }
  void* Get(int index) const;
  void Put(int index, void* item);
  void* operator[](int index) const { return Get(index); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }

 private:
  std::vector<void*> items_;
};

// A list of objects that, with OwnsObjects (the default), frees what it
// drops: on Delete, Remove, Clear, replacement and its own destruction.
class TObjectList : public TObject {
 public:
  explicit TObjectList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  ~TObjectList() override;
  int Add(TObject* item);
  void Insert(int index, TObject* item);
  void Delete(int index);
  int Remove(TObject* item);
  // Takes the object out without freeing it.
  TObject* Extract(TObject* item);
  int IndexOf(const TObject* item) const;
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TObject* Get(int index) const;
  void Put(int index, TObject* item);
  TObject* operator[](int index) const { return Get(index); }

  bool OwnsObjects;

 private:
  std::vector<TObject*> items_;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Strings with an object reference each. Compares ignore letter case under
// the Windows-1251 tables unless CaseSensitive is set.
class TStringList : public TObject {
 public:
  TStringList() = default;
  ~TStringList() override;

  int Add(std::string_view s);
  int AddObject(std::string_view s, TObject* obj);
  void Append(std::string_view s) { Add(s); }
  void AddStrings(const TStringList& other);
  void Insert(int index, std::string_view s);
  void InsertObject(int index, std::string_view s, TObject* obj);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  void Move(int from, int to);
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

  const std::string& Get(int index) const;
  const std::string& operator[](int index) const { return Get(index); }
  void Put(int index, std::string_view s);
  TObject* GetObject(int index) const;
  void PutObject(int index, TObject* obj);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* obj) const;
  // Binary search of a sorted list: true when found; index is the match or
  // the place where s would go.
  bool Find(std::string_view s, int& index) const;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  // Every line followed by CR LF. Setting splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Items joined by Delimiter, quoted with QuoteChar when they hold a blank,
  // the delimiter or the quote (only the latter two with StrictDelimiter).
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // name=value lines.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // An empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Native file names; the text is read and written as bytes.
  void LoadFromFile(const std::string& nativePath);
  void SaveToFile(const std::string& nativePath) const;

  bool GetSorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool GetCaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool cs);

  TDuplicates Duplicates = TDuplicates::dupIgnore;
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  bool StrictDelimiter = false;
  // Frees the objects of deleted items and of the list itself.
  bool OwnsObjects = false;

 protected:
  int CompareStrings(std::string_view a, std::string_view b) const;

 private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  void InsertItem(int index, std::string_view s, TObject* obj);
  void CheckIndex(int index) const;
  void FreeObject(TObject* obj) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

// The same behaviour as TStringList; the runtime keeps a hash for IndexOf.
class THashedStringList : public TStringList {};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A stream of bytes in memory.
class TMemoryStream : public TObject {
 public:
  // Writes count bytes at the position, growing the stream; returns count.
  std::int64_t Write(const void* buffer, std::int64_t count);
  void WriteString(std::string_view s) { Write(s.data(), static_cast<std::int64_t>(s.size())); }
  // Reads up to count bytes from the position; returns how many were read.
  std::int64_t Read(void* buffer, std::int64_t count);
  // Raises EStreamError "Stream read error" when fewer bytes remain.
  void ReadBuffer(void* buffer, std::int64_t count);
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
  std::int64_t Position() const { return position_; }
  void SetPosition(std::int64_t p) { Seek(p, soBeginning); }
  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size);
  void Clear();
  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }
  void LoadFromFile(const std::string& nativePath);
  void SaveToFile(const std::string& nativePath) const;

 private:
  std::vector<char> data_;
  std::int64_t position_ = 0;
};

}  // namespace koru
