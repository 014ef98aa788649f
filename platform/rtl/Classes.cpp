// Lists, string lists and memory streams of the runtime.
#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/rtl/InputFiles.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

// Backs the list, string list and byte stream classes with std::vector, raising EListError or
// EStringListError when an index argument is out of range. Owning lists unlink an entry before
// freeing its object, so the destructor sees a list without that entry. In a string list the
// sorted flag, the case rule and Duplicates together steer AddObject, Find and IndexOf; the text
// setters clear the list and then feed Add, so the same rules apply to loaded text. Loading and
// saving go through two whole-file helpers that turn failures into exceptions.
[[noreturn]] void IndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string ReadWholeFile(const std::string& path) {
  TInputFileError error;
  const int fd = OpenInputFile(path, O_RDONLY, error);
  // Path and reason are converted to Windows-1251 for the message; characters outside that code
  // page show up as '?'.
  if (fd < 0) throw EFOpenError("Cannot open file \"" + Utf8ToCp1251(path) + "\". " + Utf8ToCp1251(error.Why));
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Keep errno now, because close() may overwrite it before the message is built.
      const int err = errno;
      ::close(fd);
      throw EFOpenError("Cannot read file \"" + Utf8ToCp1251(path) + "\". " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    int err = errno;
    throw EFOpenError("Cannot create file \"" + Utf8ToCp1251(path) + "\". " + std::strerror(err));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings buffered write errors out while they can still be raised; the stream's
  // destructor would swallow them.
  out.flush();
  if (!out) throw EStreamError("Stream write error");
}

}  // namespace

// TList

int TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) IndexError(index);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
  // Only the first occurrence goes: removing A from A, B, A returns 0 and leaves B, A.
  int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

int TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) IndexError(a);
  if (b < 0 || b >= Count()) IndexError(b);
  std::swap(items_[a], items_[b]);
}

void* TList::Get(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return items_[index];
}

void TList::Put(int index, void* item) {
  if (index < 0 || index >= Count()) IndexError(index);
  items_[index] = item;
}

// TObjectList

TObjectList::~TObjectList() { Clear(); }

int TObjectList::Add(TObject* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TObjectList::Insert(int index, TObject* item) {
  if (index < 0 || index > Count()) IndexError(index);
  items_.insert(items_.begin() + index, item);
}

void TObjectList::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  TObject* obj = items_[index];
  items_.erase(items_.begin() + index);
  if (OwnsObjects) delete obj;
}

int TObjectList::Remove(TObject* item) {
  int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

// Unlinks the object whatever OwnsObjects says, so freeing it becomes the caller's business.
// nullptr means it was not in the list.
TObject* TObjectList::Extract(TObject* item) {
  int i = IndexOf(item);
  if (i < 0) return nullptr;
  items_.erase(items_.begin() + i);
  return item;
}

int TObjectList::IndexOf(const TObject* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TObjectList::Clear() {
  // The pointers move to a local vector first, so a destructor that looks back at this list finds
  // it already empty.
  std::vector<TObject*> old;
  old.swap(items_);
  if (OwnsObjects)
    for (TObject* o : old) delete o;
}

TObject* TObjectList::Get(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return items_[index];
}

void TObjectList::Put(int index, TObject* item) {
  if (index < 0 || index >= Count()) IndexError(index);
  TObject* old = items_[index];
  items_[index] = item;
  // Putting the same pointer back must not free it, hence the comparison. The slot already holds
  // the new object when the old one is deleted.
  if (OwnsObjects && old != item) delete old;
}

// TStringList

TStringList::~TStringList() { Clear(); }

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::FreeObject(TObject* obj) const {
  if (OwnsObjects) delete obj;
}

// Sorting, searching and name lookup share this one comparison; if they differed, the binary
// search could miss strings that are in the list.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  if (caseSensitive_) return CompareStr(a, b);
  return AnsiCompareText(a, b);
}

int TStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

// In an unsorted list index stays at Count(), so the string is appended. In a sorted one Find
// supplies the place: adding "b" to "a", "c" yields 1. Under dupIgnore a match returns the
// existing index and obj is not stored.
int TStringList::AddObject(std::string_view s, TObject* obj) {
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      switch (Duplicates) {
        case TDuplicates::dupIgnore:
          return index;
        case TDuplicates::dupError:
          throw EStringListError("String list does not allow duplicates");
        // An accepted duplicate is inserted at the index Find gave, ahead of the strings equal to
        // it.
        case TDuplicates::dupAccept:
          break;
      }
    }
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
}

void TStringList::Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, std::string_view s, TObject* obj) {
  // A position chosen by the caller could break the order that Find depends on.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, s, obj);
}

void TStringList::InsertItem(int index, std::string_view s, TObject* obj) {
  items_.insert(items_.begin() + index, Item{std::string(s), obj});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  TObject* obj = items_[index].obj;
  items_.erase(items_.begin() + index);
  FreeObject(obj);
}

void TStringList::Clear() {
  std::vector<Item> old;
  old.swap(items_);
  for (auto& it : old) FreeObject(it.obj);
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[a], items_[b]);
}

void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Item it = std::move(items_[from]);
  // The item is taken out before it is put back, so "to" is its final index: Move(0, 2) on A, B, C
  // leaves B, C after the erase and ends as B, C, A.
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(it));
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[index].s;
}

void TStringList::Put(int index, std::string_view s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  items_[index].s = std::string(s);
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[index].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  items_[index].obj = obj;
}

int TStringList::IndexOf(std::string_view s) const {
  // A sorted list is searched by halving; an unsorted one is scanned and gives the first match.
  if (sorted_) {
    int index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[i].s, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].obj == obj) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  // The first of equal strings, as the runtime finds it unless duplicates are accepted.
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    // A match also lowers hi, so under dupAccept the search goes on to the left and lo ends on the
    // first of the equal strings. With "b", "b", "b" it probes 1, then 0, and returns index 0.
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[mid].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // With the other duplicate rules the first hit is enough: hi is already mid - 1, so
        // setting lo to mid ends the loop with index at the match. For "b", "b", "b" that is 1.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  // When nothing matched, lo is the first position whose string is greater than s, or Count() if
  // there is none; AddObject inserts there.
  index = lo;
  return found;
}

void TStringList::Sort() {
  // The stable sort keeps strings that compare equal, such as "ab" and "AB" when case is ignored,
  // in their previous relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Sort a permutation, then apply it, so that the compare sees the list as it is.
  std::vector<int> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Only indexes are moved here, so if compare throws, the list is still in its old order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[i]));
  items_.swap(sorted);
}

void TStringList::SetSorted(bool sorted) {
  // Turning sorting on orders the items once and keeps duplicates already present; turning it off
  // leaves the order as it stands.
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs) {
  if (cs == caseSensitive_) return;
  caseSensitive_ = cs;
  // The items were ordered under the old case rule; without a new sort Find would search by one
  // rule in a list ordered by another.
  if (sorted_) Sort();
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto& it : items_) {
    r += it.s;
    r += sLineBreak;
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    // An empty line becomes an empty item, but a final line break adds none: "a\r\n\r\nb\r\n"
    // gives "a", "" and "b".
    Add(text.substr(start, i - start));
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
}

std::string TStringList::DelimitedText() const {
  // A lone empty string is written as two quote characters, since an empty result already stands
  // for an empty list.
  if (Count() == 1 && items_[0].s.empty()) return std::string(2, QuoteChar);
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].s;
    bool quote = false;
    for (char c : s) {
      if (c == '\0' || c == QuoteChar || c == Delimiter ||
          (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ')) {
        quote = true;
        break;
      }
    }
    if (i > 0) r += Delimiter;
    r += quote ? AnsiQuotedStr(s, QuoteChar) : s;
  }
  return r;
}

// Splits text by the rules held in Delimiter, QuoteChar and StrictDelimiter. With the defaults, a,
// "b,c", is read as three items: a, then b,c without its quotes, then an empty one for the
// trailing comma.
void TStringList::SetDelimitedText(std::string_view text) {
  Clear();
  const std::size_t n = text.size();
  auto blank = [&](std::size_t i) {
    return i < n && text[i] != '\0' && static_cast<unsigned char>(text[i]) <= ' ';
  };
  std::size_t p = 0;
  if (!StrictDelimiter)
    while (blank(p)) ++p;
  while (p < n) {
    std::string s;
    if (text[p] == QuoteChar) {
      ++p;
      while (p < n) {
        if (text[p] == QuoteChar) {
          // A doubled quote inside a quoted item stands for one quote character. If the closing
          // quote is absent, the item runs to the end of the text.
          if (p + 1 < n && text[p + 1] == QuoteChar) {
            s += QuoteChar;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
    } else {
      std::size_t start = p;
      // Without StrictDelimiter a blank ends an item too, so "a b" gives two items; with it, one.
      while (p < n && text[p] != Delimiter &&
             (StrictDelimiter || static_cast<unsigned char>(text[p]) > ' '))
        ++p;
      s = std::string(text.substr(start, p - start));
    }
    Add(s);
    if (!StrictDelimiter)
      while (blank(p)) ++p;
    if (p < n && text[p] == Delimiter) {
      // A delimiter at the very end has no text after it for the loop to visit, so its empty item
      // is added here.
      if (p + 1 == n) Add("");
      do {
        ++p;
      } while (!StrictDelimiter && blank(p));
    }
  }
}

std::string TStringList::CommaText() const {
  // A fresh list has the comma and double quote defaults, so this list's own delimiter settings
  // play no part. The object references are left out.
  TStringList tmp;
  for (const auto& it : items_) tmp.items_.push_back(Item{it.s, nullptr});
  return tmp.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  // SetDelimitedText takes its rules from these fields, so they hold the comma text rules during
  // the call and are put back afterwards.
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  SetDelimitedText(text);
  Delimiter = d;
  QuoteChar = q;
  StrictDelimiter = strict;
}

std::string TStringList::Names(int index) const {
  const std::string& s = Get(index);
  // Only the first separator counts: "a=b=c" has the name "a" and the value "b=c". A line without
  // one gives an empty string for both.
  std::size_t at = s.find(NameValueSeparator);
  return at == std::string::npos ? std::string() : s.substr(0, at);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Get(index);
  std::size_t at = s.find(NameValueSeparator);
  return at == std::string::npos ? std::string() : s.substr(at + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  // Even a sorted list is scanned, because its order is that of whole lines, not of names. Lines
  // without a separator are passed over.
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].s;
    std::size_t at = s.find(NameValueSeparator);
    if (at != std::string::npos && CompareStrings(std::string_view(s).substr(0, at), name) == 0) return i;
  }
  return -1;
}

// An empty result means either that the name is absent or that its value is empty; IndexOfName
// tells the two apart.
std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  if (i < 0) {
    Add(line);
  } else {
    // Only the text is replaced, so the line keeps its object reference.
    items_[i].s = line;
  }
}

// The file is read in full before SetText clears the list, so a failed read leaves the old items
// in place.
void TStringList::LoadFromFile(const std::string& nativePath) { SetText(ReadWholeFile(nativePath)); }

void TStringList::SaveToFile(const std::string& nativePath) const { WriteWholeFile(nativePath, Text()); }

// TMemoryStream

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t end = position_ + count;
  // The resize also fills any gap left by a Seek past the end with zeros: with 3 bytes and
  // position 5, writing 2 bytes makes the size 7 and bytes 3 and 4 zero.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  // Near the end the count is cut to what remains, so a short result is normal; ReadBuffer is the
  // call that insists on the full count.
  std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::int64_t count) {
  // On a short read the bytes that were left have already been copied and the position is at the
  // end when the exception is raised.
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  std::int64_t p = base + offset;
  position_ = p < 0 ? 0 : p;  // beyond the end is allowed; a write fills the gap
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) size = 0;
  data_.resize(static_cast<std::size_t>(size));
  // After shrinking, the position is pulled back to the new end; growing adds zero bytes and
  // leaves it alone.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& nativePath) {
  std::string bytes = ReadWholeFile(nativePath);
  data_.assign(bytes.begin(), bytes.end());
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& nativePath) const {
  WriteWholeFile(nativePath, std::string_view(data_.data(), data_.size()));
}

}  // namespace koru
