// The reversible text cipher that keeps stored passwords out of plain sight
// in settings files (upper-case hex text, 4 x length + 4 digits), and the
// routines that take a Firebird connection text "host/port:path" apart.
// Part of the tools unit that the JSON service carries.
#pragma once

#include <string>

namespace koru {

void EncryptText(const std::string& plain, std::string& cipher);
// False (and an empty plain) when cipher is not a valid enciphered text.
bool TryDecryptText(const std::string& cipher, std::string& plain);
// Raises "Error DecryptText" when raiseOnError and cipher is not valid; else
// gives an empty plain.
void DecryptText(const std::string& cipher, bool raiseOnError, std::string& plain);

// The text before the first "/" (else before the first ":"; empty without
// ":"); empty or "localhost" in any letter case gives "127.0.0.1".
std::string GetConnStrHost(const std::string& connStr);
// The integer between the first "/" and the first ":" when the text has "/";
// else defaultPort. Raises EConvertError when that text is not an integer.
int GetConnStrPort(const std::string& connStr, int defaultPort);
// At most 260 characters after the first ":" (the whole text without ":").
std::string GetConnStrPath(const std::string& connStr);

}  // namespace koru
