// Server-side files and settings through the station server's utility calls.
#include "Library/ServixIntf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/InputFiles.h"
#include "Library/DCOMUtils.h"
#include "Library/Tools.h"
#include "Library/VariantStream.h"
#include "platform/link/ServerPath.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/Format.h"
#include "platform/win/LastError.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;

// Connects a closed connection for the span of an operation and closes it
// again on every path; an open one is left open.
class TConnectionBracket {
 public:
  // The state found at entry decides the exit. Brackets may therefore nest: an inner one finds the
  // connection open and leaves closing to the outer one.
  explicit TConnectionBracket(TServerConnection& conn) : conn_(conn), wasConnected_(conn.Connected()) {
    if (!wasConnected_) conn_.SetConnected(true);
  }
  ~TConnectionBracket() {
    if (!wasConnected_) conn_.SetConnected(false);
  }
  // A copy would close the same connection a second time.
  TConnectionBracket(const TConnectionBracket&) = delete;
  TConnectionBracket& operator=(const TConnectionBracket&) = delete;

 private:
  // Held by reference, so the connection must outlive the bracket.
  TServerConnection& conn_;
  bool wasConnected_;
};

// Puts the function number in front of the arguments, where UtilsFunc expects it: Args(2, {name})
// becomes the array [2, name].
Variant Args(std::uint8_t func, std::vector<Variant> rest) {
  rest.insert(rest.begin(), Variant(func));
  return VarArrayOf(rest);
}

// Element i of an array reply; a reply of another shape is an error of the call.
Variant ReplyItem(const Variant& reply, int i, const char* func) {
  // IsArray is tested first because the bounds have a meaning only for an array. func is the
  // function number as text and serves the error message alone.
  if (!reply.IsArray() || VarArrayDimCount(reply) != 1 || VarArrayLowBound(reply, 1) > i ||
      VarArrayHighBound(reply, 1) < i)
    throw EServixReplyError(Format("Неверный ответ сервера на вызов %s"_cp, {func}));
  return reply[i];
}

// The bytes of a byte-array reply element, at least count of them.
const std::uint8_t* ReplyBytes(const Variant& data, std::int64_t count, const char* func) {
  // The sign is tested before count is converted to an unsigned size, where a negative number
  // would turn into a huge one. A count of 0 gives a null pointer without looking at data, so an
  // empty file needs no byte array in the reply. Otherwise the pointer leads into the array held
  // by data, and the caller keeps that variant alive while using it.
  if (count < 0)
    throw EServixReplyError(Format("Сервер вернул отрицательный размер данных (%s)"_cp, {func}));
  if (count == 0) return nullptr;
  if (!data.IsArray() || data.Array().ElementType() != varByte || data.Array().DataSize() < std::size_t(count))
    throw EServixReplyError(Format("Размер данных в ответе сервера меньше указанного (%s: %d)"_cp,
                                   {func, static_cast<long long>(count)}));
  return data.Array().Data();
}

// Local names pass through here before they reach a system call, while error messages show the
// name as the caller gave it.
std::string Native(const std::string& file) { return MapPath(file); }

std::string ReadLocalFile(const std::string& file) {
  const std::string path = Native(file);
  TInputFileError opened;
  int fd = OpenInputFile(path, O_RDONLY, opened);
  std::string data;
  // An open that failed without a system error number is reported as EACCES, so that err is
  // nonzero for every failed open.
  int err = fd < 0 ? (opened.Errno != 0 ? opened.Errno : EACCES) : 0;
  if (fd >= 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      // errno is kept at once, since the close below may change it. The exception is raised after
      // the close, so the descriptor is released on a read error too.
      if (n < 0) err = errno;
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  if (err)
    throw EInOutError(Format("Ошибка чтения файла \"%s\": %s"_cp, {file, Utf8ToCp1251(std::strerror(err))}));
  return data;
}

// A folder, a device or a name that stat cannot reach counts as not existing. stat follows links,
// so a link to a regular file does count.
bool LocalFileExists(const std::string& file) {
  struct stat st;
  return ::stat(Native(file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A local file written whole or not at all: the bytes go to a temporary file
// beside it, which replaces the target only when everything is written.
class TLocalFileWriter {
 public:
  // The name is kept as given for Fail, and only the mapped form goes to the output file.
  explicit TLocalFileWriter(const std::string& file) : file_(file) {
    // Made in its judged folder, never through a link at any name there.
    if (!out_.Open(Native(file))) Fail();
  }
  void Write(const std::uint8_t* p, std::size_t n) {
    if (!out_.Write(std::string_view(reinterpret_cast<const char*>(p), n))) Fail();
  }
  // Has to be the last call of a successful write. A writer destroyed without it, by an early
  // return or an exception, leaves the target unreplaced.
  void Commit() {
    if (!out_.Commit()) Fail();
  }

 private:
  // Marked noreturn because it ends in a throw. The reason is taken from the output object, not
  // from errno.
  [[noreturn]] void Fail() {
    throw EInOutError(Format("Ошибка записи файла \"%s\": %s"_cp, {file_, Utf8ToCp1251(out_.Why())}));
  }
  std::string file_;
  TReplacedFile out_;
};

}  // namespace

Variant CallServerMethod(TServerConnection& conn, const std::string& method, const Variant& argArray) {
  return VariantFromStream(conn.CallMethod(method, VariantToStream(argArray)));
}

// The settings object receives a reference to this object while it is still being built, which
// works because its constructor just stores it. The class cannot be copied or moved, so that
// reference stays valid.
TServixClass::TServixClass() : ini_(std::make_unique<TServixIni>(*this)) {}
TServixClass::~TServixClass() = default;

TServixClass& ServixUtils() {
  static TServixClass utils;
  return utils;
}

// The common path of every utility call, for files and settings alike. The bracket lets a single
// call work on a closed connection; inside a longer operation that already holds the connection
// open it changes nothing.
Variant TServixClass::CallServerUtils(TServerConnection& conn, const Variant& args) {
  TConnectionBracket bracket(conn);
  return CallServerMethod(conn, "CallFuncModule",
                          VarArrayOf({Variant(0), Variant("Servix.dll"), Variant("UtilsFunc"), args}));
}

bool TServixClass::FileExistsOnServer(TServerConnection& conn, const std::string& fileName) {
  // Called for its check of the name, the result being dropped. It stands before the call, so a
  // refused name raises without a connection being opened.
  ServerNameParts(fileName);
  return CallServerUtils(conn, Args(ServixFunc::FileExists, {Variant(fileName)})).AsBoolean();
}

std::int32_t TServixClass::GetServerUtilsVersion(TServerConnection& conn) {
  return CallServerUtils(conn, Args(ServixFunc::Version, {})).AsInteger();
}

bool TServixClass::IsServerThisComputer(const TServerConnection& conn) {
  const std::string host = GetServerHost(conn);
  // An unknown host counts as another computer. The comparisons below are of text, ignoring letter
  // case; no name is resolved to an address.
  if (host.empty()) return false;
  return AnsiSameText(host, "localhost") || AnsiSameText(host, GetLocalComputerName()) ||
         AnsiSameText(host, "127.0.0.1");
}

// Tests both ends, reads the local file into memory, has the folder made and sends everything in
// one PutFile call. raiseOnError covers the tested conditions and the server's refusal; a read
// error or an oversized file raises in either case.
bool TServixClass::CopyFileToServer(TServerConnection& conn, const std::string& localFile,
                                    const std::string& serverFile, bool raiseOnError, bool overwrite) {
  // Source and target are the same file, so there is nothing to transfer, and the test for an
  // existing target must not reject it.
  if (IsServerThisComputer(conn) && LocalFileExists(localFile) && AnsiSameText(localFile, serverFile)) return true;
  ServerNameParts(serverFile);
  // Holds one connection for all the calls below. Without it each of them would connect and
  // disconnect by itself.
  TConnectionBracket bracket(conn);
  if (!LocalFileExists(localFile)) {
    if (raiseOnError)
      throw Exception(Format("На компьютере \"%s\" не найден файл \"%s\""_cp, {GetLocalComputerName(), localFile}));
    SetLastError(kErrorFileNotFound);
    return false;
  }
  // With overwrite set the server is not asked at all.
  if (!overwrite && FileExistsOnServer(conn, serverFile)) {
    if (raiseOnError) throw Exception(Format("На сервере уже есть файл \"%s\""_cp, {serverFile}));
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  const std::string data = ReadLocalFile(localFile);
  // The whole file travels as one byte array; the variant arrays hold at most
  // kMaxElements bytes.
  if (static_cast<std::int64_t>(data.size()) > TVarArray::kMaxElements)
    throw Exception(Format("Файл \"%s\" слишком велик для передачи на сервер (%d байт)"_cp,
                           {localFile, static_cast<long long>(data.size())}));
  // The bounds are inclusive: 10 bytes give 0 to 9, and an empty file gives 0 to -1, an array
  // without elements, for which the copy below is skipped.
  Variant bytes = VarArrayCreate({0, static_cast<int>(data.size()) - 1}, varByte);
  if (!data.empty()) std::memcpy(bytes.Array().Data(), data.data(), data.size());
  // The folder part keeps its final separator: for "C:\Data\a.txt" slash is 7 and the first 8
  // characters, "C:\Data\", are sent. The reply of MakeFolder is not examined; that of PutFile
  // decides the result.
  const std::size_t slash = serverFile.find_last_of("\\/");
  if (slash != std::string::npos)
    CallServerUtils(conn, Args(ServixFunc::MakeFolder, {Variant(serverFile.substr(0, slash + 1))}));
  const Variant reply = CallServerUtils(
      conn, Args(ServixFunc::PutFile, {Variant(serverFile), bytes, Variant(static_cast<int>(data.size()))}));
  // Element 0 of the reply is the success flag, 1 the error code and 2 the message. The last two
  // are looked at only after a failure.
  const bool ok = ReplyItem(reply, 0, "3").AsBoolean();
  if (!ok) {
    if (raiseOnError)
      throw Exception(Format("Ошибка при копировании файла с клиента на сервер (%s -> %s): %s"_cp,
                             {localFile, serverFile, VarToStr(ReplyItem(reply, 2, "3"))}));
    SetLastError(static_cast<std::uint32_t>(ReplyItem(reply, 1, "3").AsInteger()));
  }
  return ok;
}

// Checks both ends, clears the way for the local file and then fetches the content, in one piece
// from a server below level 2 and in blocks from a newer one. Both ways write through
// TLocalFileWriter and commit at the end.
bool TServixClass::CopyFileFromServer(TServerConnection& conn, const std::string& serverFile,
                                      const std::string& localFile, bool raiseOnError, bool overwrite) {
  // With overwrite set, the unlink below would otherwise remove the very file that the server is
  // about to read.
  if (IsServerThisComputer(conn) && LocalFileExists(localFile) && AnsiSameText(localFile, serverFile)) return true;
  ServerNameParts(serverFile);
  TConnectionBracket bracket(conn);
  // Asked before the local file is touched, so a name missing on the server leaves an existing
  // local file in place.
  if (!FileExistsOnServer(conn, serverFile)) {
    if (raiseOnError) throw Exception(Format("На сервере не найден файл: %s"_cp, {serverFile}));
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (LocalFileExists(localFile)) {
    if (overwrite) {
      if (::unlink(Native(localFile).c_str()) != 0) {
        // Saved before the calls that build the message, which may change errno.
        const int err = errno;
        if (raiseOnError)
          throw Exception(Format("Ошибка удаления файла \"%s\" на компьютере \"%s\""_cp,
                                 {localFile, GetLocalComputerName()}));
        // Missing permission is reported as code 5 and every other failure of unlink as 31.
        SetLastError(err == EACCES || err == EPERM ? 5 : 31);
        return false;
      }
    } else {
      if (raiseOnError)
        throw Exception(Format("Файл \"%s\" на компьютере \"%s\" уже есть"_cp, {localFile, GetLocalComputerName()}));
      SetLastError(kErrorAlreadyExists);
      return false;
    }
  }
  // Shared by both ways of reading, whose replies hold the code and the message at the same
  // positions, 1 and 2. It either raises or sets the error code and returns false, so callers can
  // return its result directly.
  auto failed = [&](const Variant& reply, const char* func) {
    if (raiseOnError)
      throw Exception(Format("Ошибка загрузки файла \"%s\" на сервере: \"%s\""_cp,
                             {serverFile, VarToStr(ReplyItem(reply, 2, func))}));
    SetLastError(static_cast<std::uint32_t>(ReplyItem(reply, 1, func).AsInteger()));
    return false;
  };
  // Servers below level 2 are asked for the whole file at once: element 3 holds the bytes and
  // element 4 their number.
  if (GetServerUtilsVersion(conn) < 2) {
    const Variant reply = CallServerUtils(conn, Args(ServixFunc::GetFile, {Variant(serverFile)}));
    if (!ReplyItem(reply, 0, "5").AsBoolean()) return failed(reply, "5");
    const std::int64_t size = ReplyItem(reply, 4, "5").AsInt64();
    const Variant data = ReplyItem(reply, 3, "5");
    const std::uint8_t* p = ReplyBytes(data, size, "5");
    TLocalFileWriter out(localFile);
    out.Write(p, static_cast<std::size_t>(size));
    out.Commit();
    return true;
  }
  // Opened once for all blocks. Each return or exception inside the loop destroys it uncommitted,
  // which discards the blocks received so far.
  TLocalFileWriter out(localFile);
  // 64-bit, so that files beyond 2 GiB can be addressed. It advances by the number of bytes
  // received, not by the block size: a file of 2621440 bytes sent in full blocks is read at 0,
  // 1048576 and 2097152, the last block bringing 524288.
  std::int64_t offset = 0;
  for (;;) {
    const Variant reply = CallServerUtils(
        conn, Args(ServixFunc::GetBlock, {Variant(serverFile), Variant(static_cast<long long>(offset)),
                                          Variant(static_cast<unsigned>(kServixBlockSize))}));
    if (!ReplyItem(reply, 0, "14").AsBoolean()) return failed(reply, "14");
    const std::int64_t count = ReplyItem(reply, 4, "14").AsInt64();
    const bool eof = ReplyItem(reply, 5, "14").AsBoolean();
    // This is the upper limit; a negative count is refused by ReplyBytes.
    if (count > kServixBlockSize)
      throw EServixReplyError(Format("Сервер вернул блок больше запрошенного (%d)"_cp, {static_cast<long long>(count)}));
    const Variant data = ReplyItem(reply, 3, "14");
    out.Write(ReplyBytes(data, count, "14"), static_cast<std::size_t>(count));
    // Tested before the check for an empty block, so that an empty file, whose first block has
    // count 0 and the end flag, is still committed.
    if (eof) break;
    // A block of nothing that is not the end would repeat for ever.
    if (count == 0)
      throw EServixReplyError(Format("Сервер вернул пустой блок файла \"%s\" до его конца (смещение %d)"_cp,
                                     {serverFile, static_cast<long long>(offset)}));
    offset += count;
  }
  out.Commit();
  return true;
}

bool TServixClass::MoveFileToServer(TServerConnection& conn, const std::string& localFile,
                                    const std::string& serverFile, bool raiseOnError, bool overwrite) {
  // This test has to be repeated here: CopyFileToServer would report success for the same file
  // without copying, and the unlink below would then delete the only copy.
  if (IsServerThisComputer(conn) && LocalFileExists(localFile) && AnsiSameText(localFile, serverFile)) return true;
  TConnectionBracket bracket(conn);
  const bool ok = CopyFileToServer(conn, localFile, serverFile, raiseOnError, overwrite);
  // Deleted only after the server has confirmed the copy; a failed copy leaves the local file
  // where it was.
  if (ok) ::unlink(Native(localFile).c_str());
  return ok;
}

std::int32_t ServixStrToIntDef(const std::string& text, std::int32_t def) {
  if (text.empty()) return def;
  int base = 10;
  std::string digits = text;
  // The prefix counts only with something after it. A bare "0x" stays decimal, where reading stops
  // at the "x" and def is returned.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  long long v = std::strtoll(digits.c_str(), &end, base);
  // Any character left after the number, as in "12a", makes the whole text invalid.
  if (digits.empty() || *end || errno) return def;
  // strtoll would accept a sign after the prefix, as in "0x-1"; this form is refused.
  if (base == 16 && (digits[0] == '-' || digits[0] == '+')) return def;
  // Hexadecimal covers all 32 bits and wraps into the signed range: "0x1F" gives 31 and
  // "0xFFFFFFFF" gives -1. Longer values fall through to the range check and give def.
  if (base == 16 && v >= 0 && v <= 0xFFFFFFFFLL) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<std::int32_t>(v);
}

std::string TServixIni::ReadString(TServerConnection& conn, const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& def) {
  // def travels with the request, so choosing between it and the stored value is left to the
  // server.
  return VarToStr(owner_.CallServerUtils(
      conn, Args(ServixFunc::IniRead, {Variant(file), Variant(section), Variant(key), Variant(def)})));
}

std::int32_t TServixIni::ReadInteger(TServerConnection& conn, const std::string& file, const std::string& section,
                                     const std::string& key, std::int32_t def) {
  // Here def stays on this side: it is applied when the text that comes back is not a number.
  return ServixStrToIntDef(ReadString(conn, file, section, key, ""), def);
}

bool TServixIni::ReadBool(TServerConnection& conn, const std::string& file, const std::string& section,
                          const std::string& key, bool def) {
  // Any number but 0 is true. A word such as "true" is not a number and gives def.
  return ReadInteger(conn, file, section, key, def ? 1 : 0) != 0;
}

bool TServixIni::ValueExists(TServerConnection& conn, const std::string& file, const std::string& section,
                             const std::string& key) {
  // Sent as the default and recognized when it comes back. A stored value equal to this text would
  // therefore be taken for a missing key.
  static const std::string kNotExists = "@#not exists#@";
  return ReadString(conn, file, section, key, kNotExists) != kNotExists;
}

void TServixIni::WriteString(TServerConnection& conn, const std::string& file, const std::string& section,
                             const std::string& key, const std::string& value) {
  owner_.CallServerUtils(conn,
                         Args(ServixFunc::IniWrite, {Variant(file), Variant(section), Variant(key), Variant(value)}));
}

void TServixIni::WriteInteger(TServerConnection& conn, const std::string& file, const std::string& section,
                              const std::string& key, std::int32_t value) {
  // Decimal text, which ReadInteger turns back into the same number over the whole 32-bit range.
  WriteString(conn, file, section, key, std::to_string(value));
}

void TServixIni::WriteBool(TServerConnection& conn, const std::string& file, const std::string& section,
                           const std::string& key, bool value) {
  // The two forms that ReadBool reads back as true and false.
  WriteString(conn, file, section, key, value ? "1" : "0");
}

void TServixIni::EraseKey(TServerConnection& conn, const std::string& file, const std::string& section,
                          const std::string& key) {
  owner_.CallServerUtils(conn, Args(ServixFunc::IniErase, {Variant(file), Variant(section), Variant(key)}));
}

}  // namespace koru
