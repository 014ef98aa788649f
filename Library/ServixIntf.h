// Files and settings on the station server's computer, reached without a
// shared folder: every operation is one call of the server program's method
// "CallFuncModule", which hands it to the function "UtilsFunc" of the
// server-side utility library; the first element of the argument array is
// the function number. TServixClass copies files both ways; TServixIni reads
// and writes the server's settings files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/Variant.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TServerConnection;
class TServixIni;

// A reply of the server whose shape or counts do not fit the call.
KORU_EXCEPTION(EServixReplyError, Exception);

// Function numbers of "UtilsFunc".
namespace ServixFunc {
inline constexpr std::uint8_t Version = 1;
inline constexpr std::uint8_t FileExists = 2;
inline constexpr std::uint8_t PutFile = 3;
inline constexpr std::uint8_t GetFile = 5;
inline constexpr std::uint8_t MakeFolder = 7;
inline constexpr std::uint8_t IniRead = 9;
inline constexpr std::uint8_t IniWrite = 10;
inline constexpr std::uint8_t IniErase = 12;
inline constexpr std::uint8_t GetBlock = 14;
}  // namespace ServixFunc

// Block size of reads from servers of level 2 and above.
inline constexpr std::uint32_t kServixBlockSize = 1048576;

class TServixClass {
 public:
  TServixClass();
  ~TServixClass();
  TServixClass(const TServixClass&) = delete;
  TServixClass& operator=(const TServixClass&) = delete;

  TServixIni& Ini() { return *ini_; }

  // The raw call: CallFuncModule(0, "Servix.dll", "UtilsFunc", Args).
  Variant CallServerUtils(TServerConnection& conn, const Variant& args);
  bool FileExistsOnServer(TServerConnection& conn, const std::string& fileName);
  std::int32_t GetServerUtilsVersion(TServerConnection& conn);
  // The file operations report the conditions they test by raising (with
  // raiseOnError) or by False with the thread's system error code set (2 not
  // found, 183 already exists, or the server's code). Errors of the call
  // itself (server unreachable, a reply of the wrong shape, a server name
  // outside the server's root) always raise.
  bool CopyFileToServer(TServerConnection& conn, const std::string& localFile, const std::string& serverFile,
                        bool raiseOnError, bool overwrite);
  // Never leaves a partial local file behind.
  bool CopyFileFromServer(TServerConnection& conn, const std::string& serverFile, const std::string& localFile,
                          bool raiseOnError, bool overwrite);
  bool MoveFileToServer(TServerConnection& conn, const std::string& localFile, const std::string& serverFile,
                        bool raiseOnError, bool overwrite);
  // The connection's host is "localhost", "127.0.0.1" or this computer's name.
  bool IsServerThisComputer(const TServerConnection& conn);

 private:
  std::unique_ptr<TServixIni> ini_;
};

class TServixIni {
 public:
  explicit TServixIni(TServixClass& owner) : owner_(owner) {}
  std::string ReadString(TServerConnection& conn, const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def);
  // "0x1F" (longer than two characters) reads as hexadecimal; a text that is
  // not a number gives def.
  std::int32_t ReadInteger(TServerConnection& conn, const std::string& file, const std::string& section,
                           const std::string& key, std::int32_t def);
  bool ReadBool(TServerConnection& conn, const std::string& file, const std::string& section, const std::string& key,
                bool def);
  bool ValueExists(TServerConnection& conn, const std::string& file, const std::string& section,
                   const std::string& key);
  void WriteString(TServerConnection& conn, const std::string& file, const std::string& section,
                   const std::string& key, const std::string& value);
  void WriteInteger(TServerConnection& conn, const std::string& file, const std::string& section,
                    const std::string& key, std::int32_t value);
  void WriteBool(TServerConnection& conn, const std::string& file, const std::string& section,
                 const std::string& key, bool value);
  // An empty key erases the whole section.
  void EraseKey(TServerConnection& conn, const std::string& file, const std::string& section,
                const std::string& key);

 private:
  TServixClass& owner_;
};

// The text form of ReadInteger's rule (shared with tests).
std::int32_t ServixStrToIntDef(const std::string& text, std::int32_t def);

// The unit's one object.
TServixClass& ServixUtils();

// One call of a method of the server's application object with positional
// arguments: the arguments travel as one variant array in the variant stream.
Variant CallServerMethod(TServerConnection& conn, const std::string& method, const Variant& argArray);

}  // namespace koru
