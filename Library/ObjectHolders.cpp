// Object holders and the integer list.
#include "Library/ObjectHolders.h"

#include <algorithm>

#include "Library/Tools.h"

namespace koru {

// Keeps raw object pointers in a list created by the first add and deletes them front to back when
// the holder goes. The factories create an object, record it through Add and return a pointer the
// caller uses but must not delete; FreeObj frees one early. Deletion passes through DoFreeObj, so
// a derived class can change how objects are freed.
TBaseObject::~TBaseObject() { FreeHeld(); }

void TBaseObject::FreeHeld() {
  if (!list_) return;
  // By index: an object freed here may still free others through FreeObj.
  for (std::size_t i = 0; i < list_->size(); ++i) DoFreeObj((*list_)[i]);
  // Dropped only after the loop, because FreeObj needs the list while objects are being freed; a
  // repeated FreeHeld then returns at once.
  list_.reset();
}

void TBaseObject::AddObject(TObject* obj) {
  if (!list_) list_ = std::make_unique<std::vector<TObject*>>();
  list_->push_back(obj);
}

void TBaseObject::FreeObj(TObject* obj) {
  if (!list_) return;
  // Removes only the first entry for obj, so an object must be held at most once.
  auto it = std::find(list_->begin(), list_->end(), obj);
  if (it != list_->end()) list_->erase(it);
  DoFreeObj(obj);
}

void TBaseObject::DoFreeObj(TObject* obj) { delete obj; }

TList* TObjHolder::List() { return Add(new TList); }
TObjectList* TObjHolder::ObjectList() { return Add(new TObjectList(true)); }
TStringList* TObjHolder::StringList() { return Add(new TStringList); }
THashedStringList* TObjHolder::HashedStringList() { return Add(new THashedStringList); }
TMemoryStream* TObjHolder::MemoryStream() { return Add(new TMemoryStream); }
TObjectDictionary* TObjHolder::ObjectDictionary(bool isItemOwner) { return Add(new TObjectDictionary(isItemOwner)); }
TLongIntDictionary* TObjHolder::LongIntDictionary() { return Add(new TLongIntDictionary); }
TDoubleDictionary* TObjHolder::DoubleDictionary() { return Add(new TDoubleDictionary); }

TStringList* TObjHolder::StringListFromText(std::string_view text, std::string_view delimiter) {
  // Held before it is filled, so an exception while filling does not leak it.
  TStringList* list = StringList();
  if (delimiter.empty())
    list->SetText(text);
  else
    list->SetText(FastStringReplace(text, delimiter, "\r\n", rfReplaceAll));
  return list;
}

std::shared_ptr<ISmartObjectHolder> NewSmartObjectHolder() { return std::make_shared<TSmartObjectHolder>(); }

void TIntValArray::Add(std::int32_t value, bool unique) {
  if (unique && Contains(value)) return;
  Values.push_back(value);
}

bool TIntValArray::Contains(std::int32_t value) const {
  return std::find(Values.begin(), Values.end(), value) != Values.end();
}

std::string TIntValArray::ToText(char separator, bool brackets) const {
  std::string r;
  for (std::size_t i = 0; i < Values.size(); ++i) {
    // Goes before each value but the first, so a single value gets no separator.
    if (i > 0) r += separator;
    r += std::to_string(Values[i]);
  }
  return brackets ? "[" + r + "]" : r;
}

}  // namespace koru
