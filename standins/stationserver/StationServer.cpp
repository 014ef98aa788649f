// The station-server stand-in's call handling and utility functions.
#include "standins/stationserver/StationServer.h"

#include <cstring>

#include "Library/ConfUtils.h"
#include "Library/ErrorTexts.h"
#include "Library/VariantStream.h"
#include "platform/link/LinkServer.h"
#include "platform/db/StatementWatch.h"
#include "platform/link/ServerPath.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

// Answers the calls that the link server receives, turning each body into Variants and the result
// back into a stream. Start gives the link a callback to Serve, which runs HandleCall, logs a
// failure whole and rethrows it with a cleaned text. HandleCall offers the target to the providers
// before the report and settings calls, and unpacks CallFuncModule for UtilsFunc, whose function
// number picks an operation on files_ or on a settings file. The list of calls and the reply
// filter are shared between threads under mutex_.
Variant Bytes(const std::string& data) {
  // The bounds are inclusive: 3 bytes give 0 to 2, and no bytes give 0 to -1, an empty array.
  Variant v = VarArrayCreate({0, static_cast<int>(data.size()) - 1}, varByte);
  if (!data.empty()) std::memcpy(v.Array().Data(), data.data(), data.size());
  return v;
}

// Args[i] of a call; a missing element is an error of the call.
Variant Arg(const Variant& args, int i, int func) {
  // The high bound is the last index, not the count: with a bound of 2, asking for element 3
  // raises.
  if (VarArrayHighBound(args, 1) < i)
    throw Exception(Format("UtilsFunc %d: не хватает аргументов"_cp, {func}));
  return args[i];
}

}  // namespace

std::string ClientErrorText(const std::string& message, const std::string& nativeRoot) {
  // The root first, as it may hold blanks; the rest of such a path, and the
  // statements and other paths, go as in every answer to a caller.
  std::string text = message;
  // The message is in Windows-1251 and the root in UTF-8, so a root with Cyrillic letters would
  // not be found unconverted.
  const std::string root = Utf8ToCp1251(nativeRoot);
  if (root.size() > 1)
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 3))
      text.replace(at, root.size(), "***");
  return ClientErrorText(text, TPathsShown::NativeHidden);
}

Variant MovraConfigFromSettings(const std::string& nativePath) {
  std::vector<Variant> list;
  const int count = ConfReadInteger(nativePath, "Trk", "Count", 0);
  // Keys are numbered from 1. Empty names are skipped, so Count 3 with an empty Trk2 gives two
  // entries.
  for (int i = 1; i <= count; ++i) {
    const std::string name = ConfReadString(nativePath, "Trk", "Trk" + std::to_string(i), std::string());
    if (!name.empty()) list.push_back(VarArrayOf({Variant(name)}));
  }
  // The list is the fourth element, after three empty ones, and each name in it sits in an array
  // of its own.
  return VarArrayOf({Variant(), Variant(), Variant(), VarArrayOf(list)});
}

TStationServer::TStationServer(TStationServerOptions options)
    : options_(std::move(options)), files_(options_.Root) {
  // Done before Start creates the link, so no call is served while these files are still
  // unprotected.
  for (const std::string& p : options_.ProtectedFiles) files_.Protect(p);
  // A refused save comes back in the answer, not as a failed call: the
  // same for its text, whole in the log, cleaned for the client.
  providers_.SetErrorText([this](const std::string& provider, const std::string& message) {
    // The provider name is cut to 100 bytes, so a long one cannot swell the log; the message stays
    // whole.
    Log("Ошибка сохранения "_cp + provider.substr(0, 100) + ": " + message);
    return ClientErrorText(message, options_.Root);
  });
}

// The link's callbacks hold this, so it is stopped before the members they use are destroyed.
TStationServer::~TStationServer() { Stop(); }

int TStationServer::Start() {
  link_ = std::make_unique<TLinkServer>(options_.Address, options_.Port, options_.Link,
                                        [this](const std::string& t, const std::string& b) { return Serve(t, b); });
  // A stop cancels the statements that calls run.
  link_->SetCanceller([] { CancelRunningStatements(); });
  // The canceller and the log are set before the link starts, so its first call already finds
  // both.
  link_->SetLog([this](const std::string& line) { Log(line); });
  return link_->Start();
}

bool TStationServer::Stop(int graceMs) {
  // Stopping a server that was not started counts as success.
  return link_ ? link_->Stop(graceMs) : true;
}

void TStationServer::Log(const std::string& line) const {
  // The log is optional, and calling an empty std::function would throw.
  if (options_.Log) options_.Log(line);
}

std::string TStationServer::Serve(const std::string& target, const std::string& body) {
  try {
    return HandleCall(target, body);
  } catch (const std::exception& e) {
    // The log has the whole text; the client gets it without statements
    // and native paths.
    const std::string text = e.what();
    Log("Ошибка вызова "_cp + target.substr(0, 100) + ": " + text);
    // Whatever was caught leaves as a plain Exception, so the type of a path or provider error is
    // lost and only the text goes on.
    throw Exception(ClientErrorText(text, options_.Root));
  }
}

std::vector<TStationServer::TCall> TStationServer::Calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, as calls on other threads may be adding to the list.
  return calls_;
}

void TStationServer::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void TStationServer::SetReplyFilter(TReplyFilter filter) {
  std::lock_guard lock(mutex_);
  // A call that has already copied the old filter in UtilsFunc still finishes with that one.
  filter_ = std::move(filter);
}

std::string TStationServer::HandleCall(const std::string& target, const std::string& body) {
  if (target == "/Ping") return "pong";
  // An empty optional means that the target is not a provider call, and the tests below go on.
  if (auto answer = providers_.Handle(target, body)) return *answer;
  if (target == "/GetReportEx") {
    const Variant args = VariantFromStream(body);
    // A high bound of 1 means two elements, 0 and 1.
    if (!args.IsArray() || VarArrayHighBound(args, 1) != 1)
      throw Exception("GetReportEx: ожидается 2 аргумента"_cp);
    if (!options_.Reports) throw Exception("GetReportEx: сервер станции не формирует отчеты"_cp);
    return VariantToStream(Variant(options_.Reports(args[0].AsInteger(), args[1])));
  }
  if (target == "/GetMOVRAConfig") return VariantToStream(MovraConfigFromSettings(files_.MapName("INI\\MOVRAConfig.set")));
  if (target != "/CallFuncModule") throw Exception("Неизвестный метод сервера: "_cp + target.substr(1));
  const Variant call = VariantFromStream(body);
  if (!call.IsArray() || VarArrayHighBound(call, 1) != 3)
    throw Exception("CallFuncModule: ожидается 4 аргумента"_cp);
  // Of the four elements, 1 is the module, 2 the function and 3 its argument array; element 0 is
  // not read.
  const std::string module = VarToStr(call[1]), func = VarToStr(call[2]);
  if (!AnsiSameText(module, "Servix.dll") || !AnsiSameText(func, "UtilsFunc"))
    throw Exception(Format("Модуль %s или функция %s не найдены на сервере"_cp, {module, func}));
  return VariantToStream(UtilsFunc(call[3]));
}

// A bare name goes to the INI folder and gets ".set" when it has no dot: "Station" becomes
// "INI\Station.set", while "a.ini" keeps its ending. A name with a separator is mapped from the
// root as it stands.
std::string TStationServer::IniPath(const std::string& name) const {
  if (name.find_first_of("\\/:") == std::string::npos) {
    std::vector<std::string> parts = ServerNameParts(name);  // refuses "..", "." and empty names
    std::string file = parts.front();
    if (file.find('.') == std::string::npos) file += ".set";
    return files_.MapName("INI\\" + file);
  }
  return files_.MapName(name);
}

// The settings functions take their path from here, so a refused file raises before it is read or
// changed.
std::string TStationServer::SettingsTarget(const std::string& name) const {
  const std::string path = IniPath(name);
  if (TServerFileResult r = files_.CheckSettingsTarget(name, path); !r.Ok) throw Exception(r.ErrorText);
  return path;
}

Variant TStationServer::UtilsFunc(const Variant& args) {
  if (!args.IsArray() || VarArrayDimCount(args) != 1 || VarArrayLowBound(args, 1) != 0)
    throw Exception("UtilsFunc: аргументы не массив"_cp);
  // The function number is not known yet, so -1 stands for it in the error text.
  const int func = Arg(args, 0, -1).AsInteger();
  std::string name;
  std::int64_t offset = 0;
  if (func != 1 && VarArrayHighBound(args, 1) >= 1) name = VarToStr(args[1]);
  // Read before the call is recorded, so the entry carries its offset; if the element is missing,
  // the call raises and is not recorded.
  if (func == 14) offset = Arg(args, 2, func).AsInt64();
  TReplyFilter filter;
  {
    // The lock covers only the record and the copy of the filter. File work and the filter run
    // without it, so a filter may itself use Calls without blocking on this mutex.
    std::lock_guard lock(mutex_);
    calls_.push_back({func, name, offset});
    filter = filter_;
  }
  // A refusal names the file as the client sent it, never its native path
  // (the output rules' reasons give the protected file's).
  auto fileReply = [this](const TServerFileResult& r) {
    if (!r.Ok && !r.ErrorText.empty()) Log("Отказ в операции с файлом: "_cp + r.ErrorText);
    // The success flag, code and text open the reply of functions 3, 5 and 14; the last two append
    // their data after them.
    return std::vector<Variant>{Variant(r.Ok), Variant(static_cast<int>(r.ErrorCode)),
                                Variant(r.Ok ? r.ErrorText : ClientErrorText(r.ErrorText, options_.Root))};
  };
  Variant reply;
  switch (func) {
    case 1:
      reply = Variant(static_cast<int>(options_.UtilsLevel));
      break;
    case 2:
      reply = Variant(files_.FileExists(name));
      break;
    case 3: {
      const Variant data = Arg(args, 2, func);
      const std::int64_t size = Arg(args, 3, func).AsInt64();
      const bool bytes = data.IsArray() && data.Array().ElementType() == varByte;
      const std::int64_t have = bytes ? static_cast<std::int64_t>(data.Array().DataSize()) : 0;
      // The size may be smaller than the data: 5 with 8 bytes sent writes the first 5. Size 0
      // needs no byte array and writes an empty file.
      if (size < 0 || size > have || (size > 0 && !bytes))
        throw Exception(Format("UtilsFunc 3: размер %d не совпадает с данными (%d байт)"_cp,
                               {static_cast<long long>(size), static_cast<long long>(have)}));
      const std::string content(size ? reinterpret_cast<const char*>(data.Array().Data()) : "",
                                static_cast<std::size_t>(size));
      reply = VarArrayOf(fileReply(files_.PutFile(name, content)));
      break;
    }
    case 5: {
      TServerFileResult r = files_.GetFile(name);
      auto items = fileReply(r);
      // On a failure Data is empty, so the reply still has its five items, with an empty array and
      // length 0.
      items.push_back(Bytes(r.Data));
      items.push_back(Variant(static_cast<int>(r.Data.size())));
      reply = VarArrayOf(items);
      break;
    }
    // Functions 7, 10 and 12 set no reply and answer with an empty Variant.
    case 7:
      files_.MakeFolder(name);
      break;
    case 9:
      // Elements 2, 3 and 4 are the section, the key and the default value.
      reply = Variant(ConfReadString(SettingsTarget(name), VarToStr(Arg(args, 2, func)), VarToStr(Arg(args, 3, func)),
                                     VarToStr(Arg(args, 4, func))));
      break;
    case 10:
      files_.MakeFolder("INI\\");  // a fresh sandbox may have no settings folder yet
      ConfWriteString(SettingsTarget(name), VarToStr(Arg(args, 2, func)), VarToStr(Arg(args, 3, func)),
                      VarToStr(Arg(args, 4, func)));
      break;
    case 12:
      ConfEraseValue(SettingsTarget(name), VarToStr(Arg(args, 2, func)), VarToStr(Arg(args, 3, func)));
      break;
    case 14: {
      const std::int64_t size = Arg(args, 3, func).AsInt64();
      // Checked in 64 bits before the cast, which would turn 4294967296 into 0. The limit also
      // keeps a client from passing the size that GetBlock takes as a whole-file request.
      if (size < 0 || size > TServerFiles::kMaxBlock)
        throw Exception(Format("UtilsFunc 14: недопустимый размер блока %d"_cp, {static_cast<long long>(size)}));
      TServerFileResult r = files_.GetBlock(name, offset, static_cast<std::uint32_t>(size));
      auto items = fileReply(r);
      items.push_back(Bytes(r.Data));
      items.push_back(Variant(static_cast<int>(r.Data.size())));
      // Lets the client see that the block reached the end without asking for another one.
      items.push_back(Variant(r.Eof));
      reply = VarArrayOf(items);
      break;
    }
    default:
      throw Exception(Format("UtilsFunc: неизвестная функция %d"_cp, {func}));
  }
  // The filter changes only the answer: the file or settings operation has already been done.
  return filter ? filter(func, reply) : reply;
}

}  // namespace koru
