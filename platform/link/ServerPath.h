// Names of files on the station server as workstations give them: either under
// the server's install root ("C:\KORU\FORMS\WEBREP\x.htm") or relative to it
// ("FORMS\WEBREP\x.htm"). Both sides check a name with the same rule, so a
// name that climbs out of the root ("..") or names another drive, a share or
// an absolute Unix path is refused before it is sent and again when it
// arrives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EServerPathError, Exception);

// The components of a server file name below the server's root (Windows-1251),
// in order. Raises EServerPathError for an empty name, a ".." or "."
// component, a control character, a name on another drive or share, or a
// drive-relative name.
std::vector<std::string> ServerNameParts(std::string_view name);

}  // namespace koru
