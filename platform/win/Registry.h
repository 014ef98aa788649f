// The registry, in place of the Windows one: an ini-backed store under the
// install root with typed values. Each root key is one file
// "C:\KORU\Registry\<ROOT>.reg" (for example HKEY_LOCAL_MACHINE.reg); a key
// is a section named by its path ("SOFTWARE\Vendor\Product"), a value one
// line "Name=type:data" with the types
//   dword:<decimal or 0x-hex>     32-bit integer
//   sz:<text>                     string (Windows-1251)
//   hex:<bytes as hex, commas allowed>   binary
// Reads of a value of another type raise ERegistryException
// "Invalid data type for '<name>'", as the class library does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(ERegistryException, Exception);

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

inline constexpr const char* HKEY_LOCAL_MACHINE_NAME = "HKEY_LOCAL_MACHINE";
inline constexpr const char* HKEY_CURRENT_USER_NAME = "HKEY_CURRENT_USER";

class TRegistry {
 public:
  explicit TRegistry(std::string rootKey = HKEY_CURRENT_USER_NAME);
  void SetRootKey(std::string rootKey) { root_ = std::move(rootKey); }
  const std::string& RootKey() const { return root_; }

  // True when the key exists (read-only: never creates it).
  bool OpenKeyReadOnly(const std::string& key);
  // Opens the key, creating it when asked; false when it is missing.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  const std::string& CurrentPath() const { return key_; }

  bool ValueExists(const std::string& name) const;
  TRegDataType GetDataType(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  double ReadFloat(const std::string& name) const;  // 8 binary bytes
  std::vector<std::uint8_t> ReadBinaryData(const std::string& name) const;

  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteString(const std::string& name, const std::string& value);
  void WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data);
  void WriteFloat(const std::string& name, double value);
  bool DeleteValue(const std::string& name);

  // The store file of the root key (Windows form).
  std::string StoreFile() const;

 private:
  bool Raw(const std::string& name, std::string& type, std::string& data) const;
  void WriteRaw(const std::string& name, const std::string& text);
  std::string root_;
  std::string key_;
  bool open_ = false;
};

}  // namespace koru
