// The plain-text report form generator and its file routines.
#include "ReportsSRC/Sheetmill/engine/RepGen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtl/InputFiles.h"
#include "Library/Tools.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

constexpr std::size_t kMaxVarName = 15;
constexpr std::size_t kMaxRepeatPart = 255;

std::string VarKey(const std::string& name) {
  std::string key = AnsiUpperCase(name);
  if (key.size() > kMaxVarName) key.resize(kMaxVarName);
  return key;
}

bool IsColumnRule(char c) { return c == '|' || c == '+'; }

// A number, date or time as reports print them (digits with group
// separators, a sign, a decimal part; dates and times with their dots and
// colons): it is read as a whole, so it is never split over lines.
bool IsFigure(const std::string& v) {
  bool digit = false, point = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == ',' || c == '.' || c == ':') point = true;
    else if (c != ' ' && c != '\xA0' && c != '-' && c != '+') return false;
  }
  return digit && point;
}

// The next part of a cell's text that fits room characters, taken from rest:
// up to the last blank that fits when there is one, else room characters.
std::string CellChunk(std::string& rest, std::size_t room) {
  std::size_t take = std::min(rest.size(), room);
  std::size_t skip = 0;
  if (rest.size() > room) {
    const std::size_t blank = rest.find_last_of(' ', room);
    if (blank != std::string::npos && blank > 0) {
      take = blank;
      skip = 1;
    }
  }
  std::string chunk = rest.substr(0, take);
  while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();
  rest.erase(0, take + skip);
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return chunk;
}

std::string ExpandTabs(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t')
      out.append(8, ' ');
    else
      out.push_back(c);
  }
  return out;
}

std::string ReplaceAllText(const std::string& s, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = s.find(what, from);
    if (p == std::string::npos) break;
    out.append(s, from, p - from);
    out.append(with);
    from = p + what.size();
  }
  out.append(s, from, std::string::npos);
  return out;
}

std::string ReadFileBytes(const std::string& fileName) {
  const std::string path = MapPath(fileName);
  TInputFileError error;
  int fd = OpenInputFile(path, O_RDONLY, error);
  if (fd < 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                      (error.Errno != 0 ? SysErrorMessage(error.Errno) : Utf8ToCp1251(error.Why)));
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EStreamError("Stream read error: " + SysErrorMessage(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

enum class Section { DocHeader, PageHeader, GroupHeader, RepeatBody, GroupFooter, PageFooter, DocFooter };

}  // namespace

// TRepFileStream

TRepFileStream::TRepFileStream(const std::string& FileName, bool Append) {
  const std::string path = MapPath(FileName);
  // Never over the installation's databases, keys or settings.
  CheckProtectedTarget(path);
  // Never through a link, never waiting on a FIFO, and never cutting or
  // appending to a file that is not ours alone (another link to it).
  TOwnFileOpen how;
  fd_ = OpenOwnFile(path, O_WRONLY | O_CREAT | (Append ? O_APPEND : O_TRUNC), 0600, how);
  if (fd_ < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + how.Why);
}

TRepFileStream::~TRepFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TRepFileStream::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError("Stream write error: " + SysErrorMessage(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

// TRepGen

TRepGen::TRepGen(const std::string& FormFile, TRepStream* AStream, unsigned char APageLength,
                 unsigned char ColCount)
    : Stream(AStream), PageLength(APageLength) {
  try {
    ReadForm(FormFile, ColCount);
  } catch (...) {
    RaiseWrapped("TRepGen.Create");
  }
}

void TRepGen::ReadForm(const std::string& FormFile, unsigned char ColCount) {
  TStringList lines;
  try {
    if (PathNameTooLong(MapPath(FormFile)))
      throw Exception("Слишком длинное имя шаблона отчета: "_cp + FormFile.substr(0, 60) + "...");
    // A form named inside the template folders is read only from there.
    if (LinksLeaveFolder(MapPath(FormFile), RootPath("FORMS")))
      throw Exception("Шаблон отчета вне папки шаблонов: "_cp + FormFile);
    lines.SetText(ReadFileBytes(FormFile));
  } catch (...) {
    RaiseWrapped("ЗагрузкаФайлаFRM"_cp);
  }
  Section open = Section::DocHeader;
  bool columns = false;
  int columnStart = 0;
  auto sectionOf = [this](Section s) -> std::vector<std::string>& {
    switch (s) {
      case Section::DocHeader: return DocHeader;
      case Section::PageHeader: return PageHeader;
      case Section::GroupHeader: return GroupHeader;
      case Section::RepeatBody: return RepeatBody;
      case Section::GroupFooter: return GroupFooter;
      case Section::PageFooter: return PageFooter;
      case Section::DocFooter: break;
    }
    return DocFooter;
  };
  // Each section keyword ends the section before it; out of order it ends the form.
  struct Step {
    const char* keyword;
    Section from, to;
  };
  static const Step kSteps[] = {
      {"PAGE", Section::DocHeader, Section::PageHeader},
      {"GROUP", Section::PageHeader, Section::GroupHeader},
      {"REPEAT", Section::GroupHeader, Section::RepeatBody},
      {"ENDREPEAT", Section::RepeatBody, Section::GroupFooter},
      {"ENDGROUP", Section::GroupFooter, Section::PageFooter},
      {"ENDPAGE", Section::PageFooter, Section::DocFooter},
  };
  for (int n = 0; n < lines.Count(); ++n) {
    const std::string& line = lines[n];
    if (!line.empty() && line[0] == '@') {
      std::string word;
      GetFirstWord(line.substr(1), word);
      const std::string keyword = AnsiUpperCase(word);
      if (keyword == "REM") continue;
      if (keyword == "REPEATCOLBEG") {
        if (line.size() >= 15) {
          std::string rest = line.substr(14);
          rest.erase(0, rest.find_first_not_of(' '));
          std::string number;
          GetFirstWord(rest, number);
          int start = 0;
          if (TryStrToInt(number, start)) {
            columns = true;
            columnStart = start;
          }
        }
        continue;
      }
      if (keyword == "REPEATCOLEND") {
        columns = false;
        continue;
      }
      const Step* step = nullptr;
      for (const Step& s : kSteps)
        if (keyword == s.keyword) step = &s;
      if (!step)
        throw Exception(Format("Ошибка формы \"%s\" - ключевое слово \"%s\" не найдено"_cp,
                               {FormFile, keyword.substr(0, 20)}));
      if (step->from != open) break;
      open = step->to;
      continue;
    }
    std::string text = line;
    if (columns) {
      const std::size_t keep = columnStart > 1 ? static_cast<std::size_t>(columnStart - 1) : 0;
      std::string head = text.substr(0, std::min(keep, text.size()));
      std::string part = keep < text.size() ? text.substr(keep, kMaxRepeatPart) : std::string();
      for (int k = 1; k <= ColCount; ++k) head += ReplaceAllText(part, "~ ", std::to_string(k) + "~");
      text = head;
    }
    sectionOf(open).push_back(ExpandTabs(text));
  }
  if (PageLength != 0 &&
      PageHeader.size() + PageFooter.size() + GroupHeader.size() + RepeatBody.size() >= PageLength)
    throw Exception(Format("Неверный файл с формой \"%s\" - слишком большая длина страницы"_cp, {FormFile}));
}

void TRepGen::SetVar(const std::string& Name, const std::string& Value) { Vars[VarKey(Name)] = Value; }

void TRepGen::GetVarValue(const std::string& Name, std::string& Value) {
  const std::string key = VarKey(Name);
  if (key == "PAGE") {
    Value = std::to_string(PageNo);
    return;
  }
  auto it = Vars.find(key);
  Value = it == Vars.end() ? std::string() : it->second;
}

std::vector<std::string> TRepGen::FillLines(const std::string& Line) {
  std::string result;
  result.reserve(Line.size());
  // The continuation lines' ground: the form's column rules where the line
  // has them, blanks everywhere else.
  std::string ground;
  auto copyForm = [&](std::size_t from, std::size_t count) {
    result.append(Line, from, count);
    for (std::size_t i = from; i < from + count && i < Line.size(); ++i) ground += IsColumnRule(Line[i]) ? Line[i] : ' ';
  };
  struct TOverflow {
    std::size_t Column, Room;
    std::string Rest;
  };
  std::vector<TOverflow> overflows;
  std::size_t at = 0;  // the form's text before it is done
  for (;;) {
    const std::size_t p1 = Line.find('~', at);
    if (p1 == std::string::npos) break;
    const std::size_t p2 = Line.find('~', p1 + 1);
    if (p2 == std::string::npos) break;
    copyForm(at, p1 - at);
    // The whole name between the tildes is the field's width; only its first
    // characters name the variable.
    const std::string name = Line.substr(p1 + 1, p2 - p1 - 1);
    std::string value;
    GetVarValue(name, value);
    at = p2 + 1;
    if (at < Line.size() && Line[at] == '@') {
      result += value;
      ground.append(value.size(), ' ');
      ++at;
      continue;
    }
    // "~N~" and "~R~" stand for fields of 2 and 1 characters.
    const bool shortField = name == "R" || name == "N";
    const std::size_t field = name == "R" ? 1 : name == "N" ? 2 : name.size() + 2;
    if (value.size() <= field) {
      result += value;
      result.append(field - value.size(), ' ');
      ground.append(field, ' ');
      continue;
    }
    std::size_t blanks = 0;
    while (at + blanks < Line.size() && Line[at + blanks] == ' ') ++blanks;
    const bool lineEnd = at + blanks == Line.size();
    const char next = lineEnd ? '\0' : Line[at + blanks];
    const bool rule = IsColumnRule(next);
    if (shortField && !(rule && !IsFigure(value))) {
      result += value;
      ground.append(value.size(), ' ');
      continue;
    }
    // A text too wide for its table cell (a column rule after it) goes on
    // in the same cell on continuation lines, so that the table's rules
    // stay in line; a figure is kept whole on its line.
    if (rule && !IsFigure(value)) {
      const std::size_t room = field + blanks;
      std::string rest = value;
      const std::string chunk = CellChunk(rest, room);
      overflows.push_back({result.size(), room, rest});
      result += chunk;
      result.append(room - chunk.size(), ' ');
      ground.append(room, ' ');
      at += blanks;
      continue;
    }
    // Any other value wider than its field takes the blanks after it, then
    // pushes the rest of the line to the right: the form's own text is never
    // written over and no value is ever cut. Before a word of the form (a
    // label, another field) one blank stays, and a field that the next one
    // follows directly gets one, so that no value runs into what follows;
    // before a column rule or the line's end every blank is the field's.
    result += value;
    ground.append(value.size(), ' ');
    std::size_t room = blanks;
    if (!lineEnd && !rule) {
      if (blanks > 0) --room;
      else if (next == '~' && Line.find('~', at + 1) != std::string::npos) {
        result += ' ';
        ground += ' ';
      }
    }
    at += std::min(value.size() - field, room);
  }
  copyForm(at, Line.size() - at);
  std::vector<std::string> lines{result};
  for (;;) {
    bool more = false;
    for (const TOverflow& o : overflows) more = more || !o.Rest.empty();
    if (!more) break;
    std::string line = ground;
    for (TOverflow& o : overflows) {
      if (o.Rest.empty()) continue;
      const std::string chunk = CellChunk(o.Rest, o.Room);
      line.replace(o.Column, chunk.size(), chunk);
    }
    lines.push_back(line);
  }
  return lines;
}

std::string TRepGen::FillLine(const std::string& Line) {
  std::string out;
  for (const std::string& l : FillLines(Line)) out += (out.empty() ? "" : "\r\n") + l;
  return out;
}

void TRepGen::PrintLine(const std::string& Line) {
  for (const std::string& l : FillLines(Line)) WriteLine(l);
}

void TRepGen::PrintSection(const std::vector<std::string>& Lines) {
  for (const std::string& l : Lines) PrintLine(l);
}

void TRepGen::WriteLine(const std::string& Line) {
  if (PageEnded) NewPage();
  Stream->Write(Line);
  Stream->Write("\r\n");
  ++LineNo;
  if (PageLength != 0 && !InHeaderFooter && static_cast<int>(PageLength) - static_cast<int>(PageFooter.size()) < LineNo)
    EndPage();
}

void TRepGen::NewPage() {
  LineNo = 1;
  PageEnded = false;
  InHeaderFooter = true;
  if (DocHeaderPending) {
    DocHeaderPending = false;
    PrintSection(DocHeader);
  }
  PrintSection(PageHeader);
  InHeaderFooter = false;
}

void TRepGen::EndPage() {
  InHeaderFooter = true;
  PrintSection(PageFooter);
  InHeaderFooter = false;
  PageEnded = true;
  ++PageNo;
}

void TRepGen::PrintRepeat() {
  if (DocHeaderPending || PageEnded) NewPage();
  if (GroupHeaderPending) {
    GroupHeaderPending = false;
    PrintSection(GroupHeader);
  }
  PrintSection(RepeatBody);
}

void TRepGen::EndGroup() {
  if (GroupHeaderPending) PrintSection(GroupHeader);
  PrintSection(GroupFooter);
  GroupHeaderPending = true;
}

void TRepGen::EndReport() {
  if (DocHeaderPending) NewPage();
  if (!GroupHeaderPending) EndGroup();
  PrintSection(DocFooter);
  EndPage();
}

// TFileRepGen

TFileRepGen::TFileRepGen(const std::string& FormFile, const std::string& OutFile, bool Rewrite,
                         unsigned char APageLength, unsigned char ColCount, bool AltDataMode) {
  try {
    std::string form = FormFile;
    if (AltDataMode) {
      const std::size_t slash = FormFile.find_last_of("\\/");
      const std::string folder = slash == std::string::npos ? std::string() : FormFile.substr(0, slash + 1);
      const std::string name = slash == std::string::npos ? FormFile : FormFile.substr(slash + 1);
      const std::string cyrillic = folder + "а_"_cp + name;
      const std::string latin = folder + "a_" + name;
      if (IsRegularFile(MapPath(cyrillic))) form = cyrillic;
      if (IsRegularFile(MapPath(latin))) form = latin;
    }
    const bool append = !Rewrite && IsRegularFile(MapPath(OutFile));
    File = std::make_unique<TRepFileStream>(OutFile, append);
    Stream = File.get();
    PageLength = APageLength;
    try {
      ReadForm(form, ColCount);
    } catch (...) {
      RaiseWrapped("TRepGen.Create");
    }
    FormFileName = form;
    OutFileName = OutFile;
  } catch (...) {
    File.reset();
    RaiseWrapped("TFileRepGen.Create");
  }
}

TFileRepGen::~TFileRepGen() = default;

// Temporary files and words

void GetRepTempFileName(std::string& FileName) {
  // Only this user's private folder will do: when it cannot be had the
  // report fails here, rather than writing into a folder of another account.
  const std::string folder = GetTempDir() + "Groven/VELKMOVRA/Reports/";
  const int dirFd = OpenPrivateTempFolder("Groven/VELKMOVRA/Reports");
  const long pid = static_cast<long>(::getpid());
  const long tid = static_cast<long>(::syscall(SYS_gettid));
  TDateTime stamp = Now();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = Format("P%dTr%dTm%s.tmp", {pid, tid, FormatDateTime("yymmddhhnnsszzz", stamp)});
    FileName = folder + name;
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::close(dirFd);
      return;
    }
    if (errno != EEXIST) break;
    stamp += 1.0 / 86400000.0;  // the name of this millisecond is taken: the next one
  }
  const int err = errno;
  ::close(dirFd);
  throw EInOutError("Cannot create the temporary file " + FileName + ": " + SysErrorMessage(err));
}

void LoadFileToString(const std::string& FileName, std::string& Text) { Text = ReadFileBytes(FileName); }

namespace {
bool IsFirstWordStop(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ';'; }
bool IsLastWordStop(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-' || c == ':';
}
}  // namespace

void GetFirstWord(const std::string& S, std::string& Word) {
  if (S.empty()) {
    Word.clear();
    return;
  }
  std::size_t e = 1;
  while (e < S.size() && !IsFirstWordStop(S[e])) ++e;
  Word = S.substr(0, e);
}

void GetLastWord(const std::string& S, std::string& Word) {
  if (S.empty()) {
    Word.clear();
    return;
  }
  std::size_t b = S.size() - 1;
  while (b > 0 && !IsLastWordStop(S[b - 1])) --b;
  Word = S.substr(b);
}

}  // namespace koru
