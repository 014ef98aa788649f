// cp1251 <-> QString through the project's one table-driven converter.
#include "ReportsSRC/Common/qt/QtText.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

QString Q(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

std::string S(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

}  // namespace koru
