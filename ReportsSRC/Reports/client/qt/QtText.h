// Windows-1251 text to and from QString for the client's Qt code.
#pragma once

#include <QString>
#include <string>

#include "platform/rtl/Cp1251.h"

namespace koru {
inline QString QCp(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }
inline std::string CpOf(const QString& s) { return Utf8ToCp1251(s.toStdString()); }
}  // namespace koru
