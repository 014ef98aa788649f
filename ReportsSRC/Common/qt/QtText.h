// Text between the system's Windows-1251 strings and Qt's QString (UTF-16).
// Every window of the system converts through these two, so that a letter
// outside Windows-1251 typed into a widget turns into "?" in one place.
#pragma once

#include <QString>

#include <string>

namespace koru {

// A Windows-1251 string as a QString.
QString Q(const std::string& cp1251);
// A QString as Windows-1251 bytes.
std::string S(const QString& text);

}  // namespace koru
