// Locked settings files: long values in pieces, fixed formats, failure context.
#include "Library/SafeIniFiles.h"

#include <chrono>
#include <climits>
#include <map>
#include <thread>

#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Keeps settings in an ini file that several programs may change, holding a named mutex around
// file access. WriteString checks the names, SplitValue encodes line breaks and cuts the text, and
// PutValue stores the pieces inside an edit that DoWriteString applies and retries. ReadString
// goes the other way: it loads the file once, joins the pieces if the count and hash agree, and
// decodes the breaks. Dates, numbers and hex strings pass through these two methods as text.
// Public methods lock and then call others that lock again, so the mutex must let its owner take
// it more than once.
constexpr std::size_t kRawBuffer = 65535;  // read buffer of the profile functions
// A long value under K occupies K, K__$Count, K__$Hash, K__$Line2, K__$Line3 and so on. Changing a
// suffix would cut long values already on disk down to their first piece.
constexpr const char* kCountSuffix = "__$Count";
constexpr const char* kHashSuffix = "__$Hash";
constexpr const char* kLineSuffix = "__$Line";
// Passed as the default by ReadStrings to tell a missing item from an empty one, so no real item
// may have this text.
constexpr const char* kItemDefault = "<@default@>";
constexpr std::chrono::milliseconds kWriteRetryTime{1000};
constexpr std::chrono::milliseconds kWriteRetryPause{20};

// Runs f; any failure is raised again, as its own class, with the message
// prefixed by ctx and " -> ".
template <class F>
auto Wrapped(const char* ctx, F&& f) -> decltype(f()) {
  // Nested calls build a chain, such as "TSafeIniFile.ReadDate -> TSafeIniFile.ReadString -> ...".
  // Locks taken inside f are already released when a handler runs.
  try {
    return f();
  } catch (const Exception& e) {
    e.CloneWithMessage(std::string(ctx) + " -> " + e.Message())->Raise();
    throw;  // not reached: Raise throws
  } catch (const std::exception& e) {
    throw Exception(std::string(ctx) + " -> " + e.what());
  }
}

// The text as the profile functions hand it over through their buffer.
std::string Cut(std::string s) {
  // One place of the buffer goes to the terminator, which leaves 65534 characters: a full piece of
  // 65532 and its two quotes just fit.
  if (s.size() > kRawBuffer - 1) s.resize(kRawBuffer - 1);
  return s;
}

std::string DecodeBreaks(std::string s) {
  std::size_t pos = 0;
  while ((pos = s.find(kIniBreakCode, pos)) != std::string::npos) {
    s.replace(pos, kIniBreakCode.size(), "\r\n");
    // Steps over the inserted CR LF. As the encoder drops CR, a lone LF in a written value reads
    // back as CR LF.
    pos += 2;
  }
  return s;
}

// The profile functions trim blanks around a value and strip one enclosing pair of quotes, so a
// piece with either at an edge gets an extra pair to lose. The cast matters for Cyrillic letters:
// as a signed char they are negative and would count as blanks.
bool NeedsQuotes(const std::string& piece) {
  if (piece.empty()) return false;
  auto edge = [](char c) { return static_cast<unsigned char>(c) <= 32 || c == '"'; };
  return edge(piece.front()) || edge(piece.back());
}

std::string Quoted(const std::string& piece) { return NeedsQuotes(piece) ? "\"" + piece + "\"" : piece; }

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AnsiSameText(s.substr(0, prefix.size()), prefix);
}

// The number n of a name written as prefix + IntToStr(n), n >= 0; -1 otherwise.
long long SuffixNumber(std::string_view name, std::string_view prefix) {
  if (!StartsWithText(name, prefix)) return -1;
  std::string_view digits = name.substr(prefix.size());
  // Only the plain decimal form counts: "Item7" gives 7, while "Item07" and "Item" give -1. Ten
  // digits are enough for INT_MAX and cannot overflow long long.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return -1;
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n > INT_MAX ? -1 : n;
}

// Removes the count, hash and piece keys of a long value stored under ident.
void DeleteContinuation(TProfileText& t, const std::string& section, const std::string& ident) {
  std::string count;
  // The count key marks a long value; without it nothing is removed.
  if (!t.Read(section, ident + kCountSuffix, count)) return;
  t.Delete(section, ident + kCountSuffix);
  t.Delete(section, ident + kHashSuffix);
  const std::string prefix = ident + kLineSuffix;
  // Pieces are found by name and not by the stored count, so those beyond a wrong count go too.
  // Numbering starts at 2 because the first piece is under ident itself.
  t.DeleteIf(section, [&](std::string_view key) { return SuffixNumber(key, prefix) >= 2; });
}

}  // namespace

const TFormatSettings& IniFormatSettings() {
  // Built once, on first use, and shared afterwards. Fields not set here keep the values of
  // DefaultFormatSettings.
  static const TFormatSettings fs = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongDateFormat = "dd.mm.yyyy";
    s.ShortTimeFormat = "hh:nn:ss.zzzz";
    s.LongTimeFormat = "hh:nn:ss.zzzz";
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    s.DecimalSeparator = '.';
    return s;
  }();
  return fs;
}

std::vector<std::string> SplitValue(std::string_view value) {
  std::string enc;
  enc.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    std::size_t stop = value.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) stop = value.size();
    enc.append(value.substr(pos, stop - pos));
    // Only LF leaves a code, so CR LF gives one break and a lone CR vanishes: "a", CR, LF, "b"
    // becomes 1 + 6 + 1 = 8 characters.
    if (stop < value.size() && value[stop] == '\n') enc += kIniBreakCode;
    pos = stop + 1;
  }
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < enc.size()) {
    std::size_t len = std::min(kIniPieceSize, enc.size() - pos);
    if (pos + len < enc.size()) {
      // Move the cut in front of a break code that would straddle it.
      for (std::size_t k = 1; k < kIniBreakCode.size(); ++k) {
        // If a 6-character code starts at 65530, the cut at 65532 would split it; k = 2 finds it
        // and shortens the piece to 65530, so the code opens the next one. ReadString may decode
        // the first piece alone, and half a code there would stay in the text.
        std::size_t start = pos + len - k;
        if (enc.compare(start, kIniBreakCode.size(), kIniBreakCode) == 0) {
          len = start - pos;
          break;
        }
      }
    }
    pieces.push_back(enc.substr(pos, len));
    pos += len;
  }
  return pieces;
}

std::string MakeIniMutexName(const std::string& prefix, const std::string& fileName) {
  // Lower case makes spellings of a path that differ only in case share one mutex. The prefix
  // passes through the replacement below as well, so a "Global\" has to be added afterwards.
  std::string s = prefix + AnsiLowerCase(fileName);
  std::size_t p;
  while ((p = s.find("\\\\")) != std::string::npos) s.erase(p, 1);
  // Runs of backslashes are single by now: C:\\Dir\A.ini ends as c__dir_a.ini after the prefix.
  for (char& c : s)
    if (c == '"' || std::string_view("*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return s;
}

std::unique_ptr<NamedMutex> CreateIniMutex(const std::string& name) { return CreateGlobalOrPlainMutex(name); }

// ---------------------------------------------------------------- TSafeIniFile

class TSafeIniFile::Lock {
 public:
  // Without a mutex the lock does nothing. The pointer is borrowed, so the TSafeIniFile must
  // outlive the lock.
  explicit Lock(const TSafeIniFile& f) : m_(f.mutex_.get()) {
    if (m_) m_->Wait();  // a mutex left by a holder that died is simply taken over
  }
  ~Lock() {
    if (m_) m_->Release();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  NamedMutex* m_;
};

// Programs exclude each other only if they build the same mutex name, so the prefix must not
// change, and a relative and a full path to one file give two different mutexes.
TSafeIniFile::TSafeIniFile(const std::string& fileName)
    : TIniFile(fileName), mutex_(CreateIniMutex(MakeIniMutexName("ini file lock mutex", fileName))) {}

TSafeIniFile::~TSafeIniFile() = default;

// A null ident means that only the section is checked. Callers run this before they change the
// file.
void TSafeIniFile::CheckNames(const std::string& section, const std::string* ident) const {
  if (section.empty()) throw EIniFileException("Не указано название секции. Имя файла: "_cp + FileName());
  if (ident && ident->empty())
    throw EIniFileException("Не указано название переменной. Имя файла: "_cp + FileName());
  // A line break, ']' or '=' in a name would add or cut lines of the file;
  // a key starting with ';' would be taken for a comment.
  if (section.find_first_of("\r\n]=") != std::string::npos)
    throw EIniFileException("Недопустимое название секции \""_cp + section + "\". Имя файла: "_cp + FileName());
  // The test for an all-blank name comes before the index, which would otherwise be out of range.
  if (ident && (ident->find_first_of("\r\n]=") != std::string::npos || ident->find_first_not_of(" \t") == std::string::npos ||
                (*ident)[ident->find_first_not_of(" \t")] == ';'))
    throw EIniFileException("Недопустимое название переменной \""_cp + *ident + "\". Имя файла: "_cp +
                            FileName());
}

std::string TSafeIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  return Wrapped("TSafeIniFile.ReadString", [&]() -> std::string {
    CheckNames(section, &ident);
    Lock lock(*this);
    // All keys of the value are read from this one copy of the text, so count, hash and pieces
    // belong to the same state of the file.
    const TProfileText t = Load();
    std::string raw;
    // def is returned only for a missing key, and as given, without decoding; a key stored empty
    // reads as an empty string.
    if (!t.Read(section, ident, raw)) return def;
    raw = Cut(std::move(raw));
    std::string countText;
    int count = 0;
    if (t.Read(section, ident + kCountSuffix, countText) && TryStrToInt(Cut(countText), count) && count > 1) {
      std::string hashText;
      // The hash is stored signed and compared unsigned: a stored -1 matches 0xFFFFFFFF.
      int hash = 0;
      // A first piece overwritten by another writer is not joined with stale pieces.
      if (t.Read(section, ident + kHashSuffix, hashText) && TryStrToInt(Cut(hashText), hash) &&
          static_cast<std::uint32_t>(hash) == ValueHash(raw)) {
        // The map puts pieces in numeric order whatever their order in the file, and the first of
        // two equal numbers wins. The work depends on the keys present, so a huge count costs
        // nothing.
        std::map<long long, std::string> pieces;
        const std::string prefix = ident + kLineSuffix;
        t.ForEachKey(section, [&](std::string_view key, std::string_view value) {
          long long n = SuffixNumber(key, prefix);
          if (n >= 2 && n <= count && !pieces.count(n)) pieces.emplace(n, Cut(std::string(value)));
        });
        for (auto& [n, piece] : pieces) raw += piece;
      }
    }
    return DecodeBreaks(std::move(raw));
  });
}

// edit can run several times, so it must not use up what it captures. Callers hold the lock
// through the retries and pauses, and other programs wait meanwhile.
void TSafeIniFile::DoWriteString(const std::function<void(TProfileText&)>& edit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    try {
      Change(edit);
      return;
    } catch (const EIniFileException& e) {
      // Read at once, before another call can replace the last error.
      const std::uint32_t err = ProfileLastError();
      // These errors would not go away by waiting, so they end the retries immediately.
      const bool final = err == kErrorPathNotFound || err == kErrorBufferOverflow || err == kErrorDiskFull ||
                         err == kErrorInvalidName;
      if (final || std::chrono::steady_clock::now() - start >= kWriteRetryTime)
        throw EIniFileException("DoWriteString -> " + ProfileLastErrorText() + " -> " + e.Message());
    }
    std::this_thread::sleep_for(kWriteRetryPause);
  }
}

namespace {
// A value with its continuation keys, an earlier long value's keys removed.
void PutValue(TProfileText& t, const std::string& section, const std::string& ident,
              const std::vector<std::string>& pieces) {
  // Has to come before the writes, as it would otherwise remove the new count, hash and pieces.
  DeleteContinuation(t, section, ident);
  // An empty value still writes its key, so it later reads as empty and not as the default.
  t.Write(section, ident, pieces.empty() ? std::string() : Quoted(pieces[0]));
  if (pieces.size() >= 2) {
    // A value of 140000 plain characters gives pieces of 65532, 65532 and 8936, a count of 3 and
    // the keys ending in Line2 and Line3.
    t.Write(section, ident + kCountSuffix, std::to_string(pieces.size()));
    // Hashed without the added quotes, because ReadString compares the text after they are
    // stripped.
    t.Write(section, ident + kHashSuffix, std::to_string(static_cast<std::int32_t>(ValueHash(pieces[0]))));
    for (std::size_t n = 2; n <= pieces.size(); ++n)
      t.Write(section, ident + kLineSuffix + std::to_string(n), Quoted(pieces[n - 1]));
  }
}
}  // namespace

void TSafeIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  Wrapped("TSafeIniFile.WriteString", [&] {
    CheckNames(section, &ident);
    // Split before locking, which shortens the time the mutex is held.
    const std::vector<std::string> pieces = SplitValue(value);
    Lock lock(*this);
    // The whole value, its continuation keys and the removal of an earlier
    // long value's keys go into the file in one replacement.
    DoWriteString([&](TProfileText& t) { PutValue(t, section, ident, pieces); });
  });
}

void TSafeIniFile::ReplaceSection(const std::string& section,
                                  const std::vector<std::pair<std::string, std::string>>& values) {
  Wrapped("TSafeIniFile.ReplaceSection", [&] {
    CheckNames(section, nullptr);
    std::vector<std::vector<std::string>> pieces;
    // Names are all checked before the file is touched, so one bad key leaves the old section
    // whole. An empty list just erases the section.
    for (const auto& [ident, value] : values) {
      CheckNames(section, &ident);
      pieces.push_back(SplitValue(value));
    }
    Lock lock(*this);
    DoWriteString([&](TProfileText& t) {
      t.EraseSection(section);
      for (std::size_t i = 0; i < values.size(); ++i) PutValue(t, section, values[i].first, pieces[i]);
    });
  });
}

// Names are not checked here; the caller must do it. With deleteSelf false the first piece stays
// under ident and reads as a short value.
void TSafeIniFile::DoDeleteKey(const std::string& section, const std::string& ident, bool deleteSelf) {
  Wrapped("TSafeIniFile.DoDeleteKey", [&] {
    Lock lock(*this);
    Change([&](TProfileText& t) {
      DeleteContinuation(t, section, ident);
      if (deleteSelf) t.Delete(section, ident);
    });
  });
}

void TSafeIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Wrapped("TSafeIniFile.DeleteKey", [&] {
    CheckNames(section, &ident);
    Lock lock(*this);
    DoDeleteKey(section, ident, true);
  });
}

void TSafeIniFile::EraseSection(const std::string& section) {
  Wrapped("TSafeIniFile.EraseSection", [&] {
    // With no file there is nothing to erase, and a bad section name raises nothing in that case.
    if (!ProfileFileExists(FileName())) return;
    CheckNames(section, nullptr);
    Lock lock(*this);
    // The base class is named here and in the overrides below, because a plain call would enter
    // the override again without end.
    TIniFile::EraseSection(section);
  });
}

void TSafeIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) {
  Wrapped("TSafeIniFile.ReadSection", [&] {
    CheckNames(section, nullptr);
    Lock lock(*this);
    TIniFile::ReadSection(section, strings);
  });
}

void TSafeIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) {
  Wrapped("TSafeIniFile.ReadSectionValues", [&] {
    CheckNames(section, nullptr);
    Lock lock(*this);
    TIniFile::ReadSectionValues(section, strings);
  });
}

void TSafeIniFile::ReadSections(std::vector<std::string>& strings) {
  Lock lock(*this);
  TIniFile::ReadSections(strings);
}

void TSafeIniFile::UpdateFile() {
  Lock lock(*this);
  TIniFile::UpdateFile();
}

TDateTime TSafeIniFile::ReadDate(const std::string& section, const std::string& ident, TDateTime def) {
  return Wrapped("TSafeIniFile.ReadDate", [&] {
    std::string s = ReadString(section, ident, "");
    TDateTime v;
    // Missing and empty texts both give def, and v is used only after a successful conversion. The
    // other typed readers follow the same pattern.
    return !s.empty() && TryStrToDate(s, v, IniFormatSettings()) ? v : def;
  });
}

TDateTime TSafeIniFile::ReadDateTime(const std::string& section, const std::string& ident, TDateTime def) {
  return Wrapped("TSafeIniFile.ReadDateTime", [&] {
    std::string s = ReadString(section, ident, "");
    TDateTime v;
    return !s.empty() && TryStrToDateTime(s, v, IniFormatSettings()) ? v : def;
  });
}

TDateTime TSafeIniFile::ReadTime(const std::string& section, const std::string& ident, TDateTime def) {
  return Wrapped("TSafeIniFile.ReadTime", [&] {
    std::string s = ReadString(section, ident, "");
    TDateTime v;
    return !s.empty() && TryStrToTime(s, v, IniFormatSettings()) ? v : def;
  });
}

double TSafeIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) {
  return Wrapped("TSafeIniFile.ReadFloat", [&] {
    std::string s = ReadString(section, ident, "");
    double v;
    // "1.5" reads as 1.5 even where the regional separator is a comma.
    return !s.empty() && TryStrToFloat(s, v, IniFormatSettings()) ? v : def;
  });
}

void TSafeIniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value) {
  Wrapped("TSafeIniFile.WriteDate", [&] { WriteString(section, ident, DateToStr(value, IniFormatSettings())); });
}

void TSafeIniFile::WriteDateTime(const std::string& section, const std::string& ident, TDateTime value) {
  Wrapped("TSafeIniFile.WriteDateTime",
          [&] { WriteString(section, ident, DateTimeToStr(value, IniFormatSettings())); });
}

void TSafeIniFile::WriteTime(const std::string& section, const std::string& ident, TDateTime value) {
  Wrapped("TSafeIniFile.WriteTime", [&] { WriteString(section, ident, TimeToStr(value, IniFormatSettings())); });
}

void TSafeIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  Wrapped("TSafeIniFile.WriteFloat", [&] { WriteString(section, ident, FloatToStr(value, IniFormatSettings())); });
}

std::string TSafeIniFile::ReadHexString(const std::string& section, const std::string& ident, const std::string& def) {
  // The default is turned into hex first because the result is always decoded: "A" becomes "41"
  // and then "A" again.
  return Wrapped("TSafeIniFile.ReadHexString", [&] { return HexToStr(ReadString(section, ident, StrToHex(def))); });
}

void TSafeIniFile::WriteHexString(const std::string& section, const std::string& ident, const std::string& value) {
  // Hex doubles the length, so more than 65532 / 2 = 32766 bytes are stored in pieces.
  Wrapped("TSafeIniFile.WriteHexString", [&] { WriteString(section, ident, StrToHex(value)); });
}

void TSafeIniFile::ReadStrings(const std::string& section, std::vector<std::string>& strings) {
  // Held over the whole method, so the count, the key list and the items come from one state of
  // the list.
  Lock lock(*this);
  const int count = ReadInteger(section, "Count", -1);
  // A missing count, zero or a negative one leaves strings as it was.
  if (count <= 0) return;
  // Only items that exist are read, so a damaged count costs nothing.
  std::map<long long, std::string> items;
  for (const std::string& key : Load().Keys(section)) {
    // Continuation keys such as Item2__$Count give -1 and are passed over. The map sorts by
    // number, so Item10 follows Item9.
    long long n = SuffixNumber(key, ItemPrefix);
    if (n >= 0 && n < count) items.emplace(n, key);
  }
  for (auto& [n, key] : items) {
    // Read through ReadString, which joins long items and restores their line breaks.
    std::string v = ReadString(section, ItemPrefix + std::to_string(n), kItemDefault);
    if (v != kItemDefault) strings.push_back(std::move(v));
  }
}

}  // namespace koru
