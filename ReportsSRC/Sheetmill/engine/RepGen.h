// The plain-text report form generator: a .frm form cut by "@" keyword lines
// into sections whose text carries "~Name~" fields, printed with the current
// values row by row into an output stream (TRepGen) or a file (TFileRepGen).
// Positions and widths count Windows-1251 bytes. Also the temporary report
// file routines and the two word routines of the same code base.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

// Where a generator writes its text.
class TRepStream {
 public:
  virtual ~TRepStream() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Report text kept in memory.
class TRepStringStream : public TRepStream {
 public:
  void Write(std::string_view bytes) override { Text.append(bytes); }
  std::string Text;
};

// A file opened for writing (created, truncated, or appended to).
class TRepFileStream : public TRepStream {
 public:
  // FileName in the system's form (mapped under the install root). Raises
  // EFCreateError "Cannot create file "<name>". <reason>".
  TRepFileStream(const std::string& FileName, bool Append);
  ~TRepFileStream() override;
  TRepFileStream(const TRepFileStream&) = delete;
  TRepFileStream& operator=(const TRepFileStream&) = delete;
  // Raises EWriteError on a failed write.
  void Write(std::string_view bytes) override;

 private:
  int fd_ = -1;
};

class TRepGen {
 public:
  // Reads the form (a Windows-form or native path). Stream is not owned.
  TRepGen(const std::string& FormFile, TRepStream* Stream, unsigned char PageLength, unsigned char ColCount);
  virtual ~TRepGen() = default;
  TRepGen(const TRepGen&) = delete;
  TRepGen& operator=(const TRepGen&) = delete;

  void SetVar(const std::string& Name, const std::string& Value);
  void ClearVars() { Vars.clear(); }
  // The name PAGE gives the page number; an unknown name gives "".
  virtual void GetVarValue(const std::string& Name, std::string& Value);
  void PrintRepeat();
  void EndGroup();
  void EndReport();

  // Read access for builders and tests.
  const std::vector<std::string>& DocHeaderLines() const { return DocHeader; }
  const std::vector<std::string>& PageHeaderLines() const { return PageHeader; }
  const std::vector<std::string>& GroupHeaderLines() const { return GroupHeader; }
  const std::vector<std::string>& RepeatBodyLines() const { return RepeatBody; }
  const std::vector<std::string>& GroupFooterLines() const { return GroupFooter; }
  const std::vector<std::string>& PageFooterLines() const { return PageFooter; }
  const std::vector<std::string>& DocFooterLines() const { return DocFooter; }
  const std::map<std::string, std::string>& Variables() const { return Vars; }
  int GetPageNo() const { return PageNo; }

  // One line of a form with its fields filled, as PrintLine writes it: its
  // continuation lines, when a value outgrows its table cell, follow it,
  // each after a CR LF.
  std::string FillLine(const std::string& Line);
  // The same as separate lines.
  std::vector<std::string> FillLines(const std::string& Line);

 protected:
  TRepGen() = default;
  void ReadForm(const std::string& FormFile, unsigned char ColCount);

  TRepStream* Stream = nullptr;
  std::map<std::string, std::string> Vars;  // upper-cased names, at most 15 characters
  std::vector<std::string> DocHeader, DocFooter, GroupHeader, GroupFooter, PageHeader, PageFooter, RepeatBody;
  unsigned char PageLength = 0;
  int PageNo = 1;
  bool GroupHeaderPending = true;
  bool PageEnded = true;
  bool DocHeaderPending = true;
  bool InHeaderFooter = false;
  int LineNo = 1;

 private:
  void PrintLine(const std::string& Line);
  void PrintSection(const std::vector<std::string>& Lines);
  void WriteLine(const std::string& Line);
  void NewPage();
  void EndPage();
};

class TFileRepGen : public TRepGen {
 public:
  // Chooses the form (in the request's alternative data mode, AltDataMode,
  // its "а_" / "a_" twin where there is one), opens OutFile (appending when
  // Rewrite is false and it exists), then reads the form.
  TFileRepGen(const std::string& FormFile, const std::string& OutFile, bool Rewrite, unsigned char PageLength,
              unsigned char ColCount, bool AltDataMode);
  ~TFileRepGen() override;

  std::string FormFileName;  // the form actually read
  std::string OutFileName;

 private:
  std::unique_ptr<TRepFileStream> File;
};

// "<temp>/Groven/VELKMOVRA/Reports/P<pid>Tr<tid>Tm<yymmddhhnnsszzz>.tmp" in
// this user's private temporary folder; the folders are made first and the
// file is created empty with exclusive open (a later stamp is taken while
// the name is in use). The folders are opened from the private folder's
// descriptor without following links; a private folder that cannot be had
// (another account's, open to others, a link) or a file that cannot be made
// raises EInOutError, so the report fails instead of using a foreign folder.
void GetRepTempFileName(std::string& FileName);
// The whole file, byte for byte.
void LoadFileToString(const std::string& FileName, std::string& Text);
// Characters from the first up to the first later TAB, LF, FF, CR, blank or ";".
void GetFirstWord(const std::string& S, std::string& Word);
// Characters from the last back to the nearest earlier TAB, LF, FF, CR,
// blank, "-" or ":".
void GetLastWord(const std::string& S, std::string& Word);

}  // namespace koru
