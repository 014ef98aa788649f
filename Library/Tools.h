// Free-standing routines every part of the system uses for text, numbers,
// files and errors: the fast replace, hex texts, the string hash, the Russian
// amount in words, decimal rounding, the taxpayer-number check, the database
// date-time text, file and folder routines, and the error context chain.
// Texts are Windows-1251 byte strings with 1-based positions; file names are
// the system's (Windows-1251, Windows form under the install root, or native).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

class Variant;

// Text routines.

// Replaces OldPattern by NewPattern left to right without overlaps: only the
// first match unless rfReplaceAll; rfIgnoreCase matches under the
// Windows-1251 letter tables while copying the original characters.
std::string FastStringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                              TReplaceFlags flags);
// Every byte as two upper-case hex digits.
std::string StrToHex(std::string_view s);
// Hex pairs to bytes; a pair that is not two hex digits gives '?', an odd
// last digit is dropped.
std::string HexToStr(std::string_view hex);
// As HexToStr, but an odd last digit is read as "0" + digit.
std::string HexTextToStr(std::string_view hex);
// The field-name hash: h := h + b, then h := h - rotl(h, 13), modulo 2^32.
std::uint32_t StrHash(std::string_view s);
// Position of the last SubStr ending at or before StartPos (-1: the end of
// S), letter case ignored; 0 when there is none.
int RPosEx(std::string_view subStr, std::string_view s, int startPos);
bool IsDigitsOnly(std::string_view s);
// False when S holds one of  " * / : < > ? \  ; true otherwise, also for "".
bool IsValidFileName(std::string_view s);
// Joins several concatenated HTML documents into one: the first document's
// head and body start, then every body in order, then "</body></html>".
std::string StripNestedHtml(std::string_view html);
inline int BoolToInt(bool b) { return b ? 1 : 0; }
inline bool IntToBool(int i) { return i != 0; }

// Number routines.

// The Russian words of an amount of money: "Одна тысяча двести тридцать
// четыре рубля 56 копеек ". Roubles and kopeks when unitName is "РУБ" or
// blank, otherwise the given names undeclined. The sign is dropped; amounts
// of 1,000,000,000 and more (and NaN or infinities) give 25 asterisks.
std::string AmountInWords(std::string_view unitName, std::string_view subunitName, double amount);
// Rounds to digits decimal places, ties away from zero, judged in decimal:
// a value within a relative 5.48e-16 of the half-way point counts as on it.
// NaN and infinities come back unchanged.
double RoundDecimal(unsigned char digits, double value);
inline double RoundMoney(double value) { return RoundDecimal(2, value); }
// Option bit of CheckINN: a 12-digit number passes without its check digits.
inline constexpr unsigned char kINNSkip12DigitCheck = 2;
// The Russian taxpayer number check (10 or 12 digits with check digits).
bool CheckINN(std::string_view inn, unsigned char options = 0);

// 0-based index of the first element of the one-dimensional array arr that
// equals value (compared as numbers; Null equals nothing), else def. An
// element that cannot be read as a number raises EVariantTypeCastError; a
// value that is not an array has no elements. (Where the runtime sounded a
// short beep for a miss with def >= 0, there is no speaker to sound.)
int VarArrayIndexOf(int value, const Variant& arr, int def);

// Date routine.

// "2024-05-07 09:03:04.005" (with milliseconds) or "2024-05-07 09:03:04":
// the form of date-times written into SQL text.
std::string DateTimeToDBStr(bool withMSec, TDateTime value);

// Folder, file and system routines. Folders come back in the system's text
// (Windows-1251), native form, with a trailing "/" where the runtime gave "\".

// The system folder ($WINDIR when set, else /etc/).
std::string GetWindowsDir();
// This user's private temporary folder: $TMPDIR (or /tmp) + "/koru-<uid>/",
// made 0700 on first use. When that name is not a folder of this user's
// alone (another account made it, or a link, first), a folder of a name
// nobody can take ("koru-<uid>-XXXXXX", mkdtemp) is made instead and kept
// for the process's life; EInOutError only when none can be made.
std::string GetTempDir();
// The folder subFolders ("Groven/VELKMOVRA/Reports", Windows-1251) inside
// that private folder, each part made 0700 when missing, opened from its
// parent's descriptor without following links and checked like the private
// folder itself: a descriptor of it (close-on-exec) for openat. Raises
// EInOutError naming the folder that is not this user's alone.
int OpenPrivateTempFolder(const std::string& subFolders);
// The current folder, without a trailing "/".
std::string GetWorkingDir();
// The host name's first label in upper case, at most 15 characters; "" when unknown.
std::string GetLocalComputerName();
// Writes exactly the bytes of s to the file, creating or replacing it;
// raises EFCreateError "Cannot create file "<name>". <text>" or EWriteError.
void SaveStringToFile(std::string_view s, std::string_view fileName);
// True when fileName is empty, names no file, or was deleted. A failed
// deletion raises Exception "Невозможно удалить файл "<name>": <text>"
// with raiseOnError, else gives false.
bool DeleteFileChecked(std::string_view fileName, bool raiseOnError);

// Error routine.

// A new exception of E's class whose message is context + " -> " + E's
// message, with " <# " + E's class name + " #>" appended when addClassName
// is set and the text holds no " <# " yet. It is returned, not raised.
std::unique_ptr<Exception> WrapException(const Exception& e, std::string_view context, bool addClassName = true);
// The same for any caught exception; one that is not of the system's tree
// is wrapped as Exception with its what() text.
std::unique_ptr<Exception> WrapException(const std::exception& e, std::string_view context,
                                         bool addClassName = true);
// Inside a catch block: raises the exception being handled, wrapped with
// context (an exception of an unknown kind becomes Exception "Unknown exception").
[[noreturn]] void RaiseWrapped(std::string_view context, bool addClassName = true);

}  // namespace koru
