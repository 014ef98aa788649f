// The ini-backed registry store.
#include "platform/win/Registry.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/IniFiles.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

[[noreturn]] void BadType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

// Strips spaces and tabs only; text made up wholly of them comes back empty, because b stops at e.
std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TRegistry::TRegistry(std::string rootKey) : root_(std::move(rootKey)) {}

std::string TRegistry::StoreFile() const { return "C:\\KORU\\Registry\\" + root_ + ".reg"; }

// The earlier key is closed first, so after a failed open no key is open and reads find nothing.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  TProfileText text = LoadProfileFile(StoreFile());
  if (!text.HasSection(key)) return false;
  key_ = key;
  open_ = true;
  return true;
}

// With canCreate a missing key is only remembered here; the store file is not touched until a
// value is written.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  if (OpenKeyReadOnly(key)) return true;
  if (!canCreate) return false;
  key_ = key;
  open_ = true;
  return true;
}

void TRegistry::CloseKey() {
  key_.clear();
  open_ = false;
}

// Loads the store anew on each call, so a read sees what other writers have saved since the key
// was opened. False means no open key or no such value.
bool TRegistry::Raw(const std::string& name, std::string& type, std::string& data) const {
  if (!open_) return false;
  TProfileText text = LoadProfileFile(StoreFile());
  std::string value;
  if (!text.Read(key_, name, value)) return false;
  // Only the first colon separates, so "sz:C:\Data" gives type "sz" and data "C:\Data". A line
  // without a colon gets an empty type, which the typed reads refuse.
  std::size_t colon = value.find(':');
  if (colon == std::string::npos) {
    type.clear();
    data = value;
  } else {
    type = Trimmed(value.substr(0, colon));
    data = value.substr(colon + 1);
  }
  return true;
}

bool TRegistry::ValueExists(const std::string& name) const {
  std::string t, d;
  return Raw(name, t, d);
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  std::string t, d;
  if (!Raw(name, t, d)) return TRegDataType::rdUnknown;
  if (t == "dword") return TRegDataType::rdInteger;
  if (t == "sz") return TRegDataType::rdString;
  if (t == "hex") return TRegDataType::rdBinary;
  return TRegDataType::rdUnknown;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  std::string t, d;
  if (!Raw(name, t, d) || t != "dword") BadType(name);
  d = Trimmed(d);
  try {
    std::size_t pos = 0;
    unsigned long long v = 0;
    // stoull sees the text after the prefix, so pos gets 2 added to compare with the whole length:
    // "0x10" gives 2 + 2 = 4. A bare "0x" falls to the decimal branch, stops at the x and is
    // refused.
    if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X'))
      v = std::stoull(d.substr(2), &pos, 16), pos += 2;
    else if (!d.empty() && d[0] == '-')
      v = static_cast<unsigned long long>(std::stoll(d, &pos, 10));
    else
      v = std::stoull(d, &pos, 10);
    if (pos != d.size()) BadType(name);
    // Keeps the low 32 bits, so "-1", "4294967295" and "0xFFFFFFFF" all read as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  } catch (const std::logic_error&) {
    BadType(name);
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  std::string t, d;
  // A missing value reads as empty text, while ReadInteger and ReadBinaryData throw for it.
  if (!Raw(name, t, d)) return std::string();
  if (t != "sz") BadType(name);
  return d;
}

std::vector<std::uint8_t> TRegistry::ReadBinaryData(const std::string& name) const {
  std::string t, d;
  if (!Raw(name, t, d) || t != "hex") BadType(name);
  std::vector<std::uint8_t> out;
  // The high digit waiting for its partner, or -1 between bytes: "0a,ff" gives 10 and 255.
  int hi = -1;
  for (char c : d) {
    if (c == ',' || c == ' ') continue;
    int v = HexDigit(c);
    if (v < 0) BadType(name);
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  // An odd number of digits leaves half a byte over, which is refused.
  if (hi >= 0) BadType(name);
  return out;
}

double TRegistry::ReadFloat(const std::string& name) const {
  std::vector<std::uint8_t> b = ReadBinaryData(name);
  if (b.size() != sizeof(double)) BadType(name);
  double v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

void TRegistry::WriteRaw(const std::string& name, const std::string& text) {
  if (!open_) throw ERegistryException("Failed to set data for '" + name + "'");
  std::string native = MapPath(StoreFile());
  std::string dir = native.substr(0, native.rfind('/'));
  // Makes each folder on the way, starting past the leading slash. mkdir results are ignored since
  // the folders usually exist.
  for (std::size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0755);
  // Writers of one store take turns on a lock file beside it.
  // Never through a link or into another account's file at its name.
  TOwnFileOpen how;
  int fd = OpenOwnFile(native + ".lock", O_RDWR | O_CREAT, 0600, how);
  // Errno 0 marks a name that was refused, such as a link, and that stops the write.
  if (fd < 0 && how.Errno == 0)
    throw ERegistryException("Failed to set data for '" + name + "': " + native + ".lock: " + how.Why);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  // Loaded only after the lock is taken: a copy read earlier could lack another writer's value,
  // and saving it would drop that value.
  TProfileText t = LoadProfileFile(StoreFile());
  t.Write(key_, name, text);
  bool ok = SaveProfileFile(StoreFile(), t);
  // Closing releases the lock, so it follows the save, and it precedes the throw so that a failed
  // save leaks no descriptor.
  if (fd >= 0) ::close(fd);
  if (!ok) throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  WriteRaw(name, "dword:" + std::to_string(value));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) { WriteRaw(name, "sz:" + value); }

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data) {
  static const char* hex = "0123456789abcdef";
  std::string s = "hex:";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) s += ',';
    // High digit first, as ReadBinaryData expects: 10 becomes "0a".
    s += hex[data[i] >> 4];
    s += hex[data[i] & 15];
  }
  WriteRaw(name, s);
}

// Stores the bytes in memory order, which ReadFloat copies back unchanged; on a little-endian
// machine 1.0 becomes "hex:00,00,00,00,00,00,f0,3f".
void TRegistry::WriteFloat(const std::string& name, double value) {
  std::vector<std::uint8_t> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  WriteBinaryData(name, b);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!open_) return false;
  TProfileText t = LoadProfileFile(StoreFile());
  // When nothing was deleted the store is not saved again.
  if (!t.Delete(key_, name)) return false;
  return SaveProfileFile(StoreFile(), t);
}

}  // namespace koru
