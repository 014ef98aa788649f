// The stored-password text cipher (a reversible cipher that turns a password
// into upper-case hex digits for a settings file, and back) and the parts of a
// Firebird connection text "host/port:path". The cipher hides a password from
// a casual look at the file; it is not encryption against an attacker who has
// the program.
#pragma once

#include <string>

namespace koru {

void EncryptText(const std::string& plain, std::string& cipher);
std::string EncryptText(const std::string& plain);
// False, with Plain empty, when Cipher is not a valid enciphered text.
bool TryDecryptText(const std::string& cipher, std::string& plain);
// Raises "Error DecryptText" on failure when raiseOnError, else gives ''.
void DecryptText(const std::string& cipher, bool raiseOnError, std::string& plain);

// "127.0.0.1/30050:C:\KORU\OFFICEDB\Office.FDB" -> "127.0.0.1", 30050 and the
// path; an empty host or "localhost" gives "127.0.0.1".
std::string GetConnStrHost(const std::string& connStr);
// The port between the first "/" and the first ":"; DefaultPort without "/".
// Raises EConvertError when that text is not an integer.
int GetConnStrPort(const std::string& connStr, int defaultPort);
std::string GetConnStrPath(const std::string& connStr);

}  // namespace koru
