// Ownership of short-lived working objects: an object that needs lists,
// streams or dictionaries for its work hands each to a holder, which frees
// them all, in the order they were added, when it goes.
//   TBaseObject        owns the objects given to it (Add, Hold, FreeObj);
//   TObjHolder         adds factories that create, hold and return a new object;
//   ISmartObjectHolder a shared, counted holder (NewSmartObjectHolder);
//   TSmartHolder       a local value that makes its holder on first use, so that
//                      everything put in it goes when the last copy goes.
// Also the integer list TIntValArray and its object form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Dictionaries.h"

namespace koru {

class TBaseObject : public TObject {
 public:
  TBaseObject() = default;
  // Frees every held object, first added first.
  ~TBaseObject() override;

  // Holds obj (nullptr included) and returns it.
  template <class T>
  T* Add(T* obj) {
    AddObject(obj);
    return obj;
  }
  // Holds obj, stores it in ref and returns it.
  template <class T, class U>
  U* Hold(T*& ref, U* obj) {
    AddObject(obj);
    ref = obj;
    return obj;
  }
  // Drops obj from the held list and frees it, held or not; does nothing at
  // all before anything was ever held.
  void FreeObj(TObject* obj);
  // Number of entries held (for checks).
  int HeldCount() const { return list_ ? static_cast<int>(list_->size()) : 0; }
  bool HasList() const { return list_ != nullptr; }

 protected:
  // Frees one held object (nullptr is ignored). A class that replaces it
  // calls FreeHeld() from its own destructor, while the override still runs.
  virtual void DoFreeObj(TObject* obj);
  void FreeHeld();

 private:
  void AddObject(TObject* obj);
  std::unique_ptr<std::vector<TObject*>> list_;
};

class TObjHolder : public TBaseObject {
 public:
  TList* List();
  // Owns, and frees, the objects put in it.
  TObjectList* ObjectList();
  TStringList* StringList();
  // Every Delimiter in Text becomes a line break, so each piece is one line;
  // with an empty Delimiter the text's own lines are the items.
  TStringList* StringListFromText(std::string_view text, std::string_view delimiter);
  THashedStringList* HashedStringList();
  TMemoryStream* MemoryStream();
  TObjectDictionary* ObjectDictionary(bool isItemOwner);
  TLongIntDictionary* LongIntDictionary();
  TDoubleDictionary* DoubleDictionary();
};

class ISmartObjectHolder {
 public:
  virtual ~ISmartObjectHolder() = default;
  template <class T, class U>
  U* Hold(T*& ref, U* obj) {
    Add(obj);
    ref = obj;
    return obj;
  }
  virtual TObject* Add(TObject* obj) = 0;
  virtual void FreeObj(TObject* obj) = 0;
  virtual TList* List() = 0;
  virtual TObjectList* ObjectList() = 0;
  virtual TStringList* StringList() = 0;
  virtual TStringList* StringListFromText(std::string_view text, std::string_view delimiter) = 0;
  virtual THashedStringList* HashedStringList() = 0;
  virtual TMemoryStream* MemoryStream() = 0;
  virtual TObjectDictionary* ObjectDictionary(bool isItemOwner) = 0;
  virtual TLongIntDictionary* LongIntDictionary() = 0;
  virtual TDoubleDictionary* DoubleDictionary() = 0;
};

// The counted holder: its TObjHolder goes with the last reference.
class TSmartObjectHolder final : public ISmartObjectHolder {
 public:
  TSmartObjectHolder() : Holder(std::make_unique<TObjHolder>()) {}
  TObject* Add(TObject* obj) override { return Holder->Add(obj); }
  void FreeObj(TObject* obj) override { Holder->FreeObj(obj); }
  TList* List() override { return Holder->List(); }
  TObjectList* ObjectList() override { return Holder->ObjectList(); }
  TStringList* StringList() override { return Holder->StringList(); }
  TStringList* StringListFromText(std::string_view text, std::string_view delimiter) override {
    return Holder->StringListFromText(text, delimiter);
  }
  THashedStringList* HashedStringList() override { return Holder->HashedStringList(); }
  TMemoryStream* MemoryStream() override { return Holder->MemoryStream(); }
  TObjectDictionary* ObjectDictionary(bool isItemOwner) override { return Holder->ObjectDictionary(isItemOwner); }
  TLongIntDictionary* LongIntDictionary() override { return Holder->LongIntDictionary(); }
  TDoubleDictionary* DoubleDictionary() override { return Holder->DoubleDictionary(); }

  std::unique_ptr<TObjHolder> Holder;
};

std::shared_ptr<ISmartObjectHolder> NewSmartObjectHolder();

// A local variable that frees what it holds when its last copy goes.
struct TSmartHolder {
  std::shared_ptr<ISmartObjectHolder> Holder;

  template <class T>
  T* Add(T* obj) {
    Get().Add(obj);
    return obj;
  }
  TObjectDictionary* ObjectDictionary(bool isItemOwner) { return Get().ObjectDictionary(isItemOwner); }
  TStringList* StringList() { return Get().StringList(); }

 private:
  ISmartObjectHolder& Get() {
    if (!Holder) Holder = NewSmartObjectHolder();
    return *Holder;
  }
};

// Integers in insertion order.
struct TIntValArray {
  std::vector<std::int32_t> Values;

  // With unique, a value already there is not added again.
  void Add(std::int32_t value, bool unique = false);
  int Count() const { return static_cast<int>(Values.size()); }
  bool Contains(std::int32_t value) const;
  // 0-based; callers keep the index within 0 .. Count - 1.
  std::int32_t GetItem(int index) const { return Values[static_cast<std::size_t>(index)]; }
  // "1,22,3", or "[1,22,3]" with brackets; "" or "[]" when empty.
  std::string ToText(char separator, bool brackets) const;
};

// An integer list kept where an object is required.
class TIntValArrayWrapper : public TObject {
 public:
  TIntValArray Values;
};

}  // namespace koru
