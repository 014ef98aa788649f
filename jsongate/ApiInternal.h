// What the request object (Api.cpp), its list parameters (ApiLists.cpp)
// and its walk over the databases (ApiWalk.cpp) share: small text and file
// helpers. Not for the readers.
#pragma once

#include <string>
#include <string_view>

namespace koru::api_internal {

long ThreadId();
// The text without the control characters and blanks at its ends.
std::string Trim(std::string_view s);

}  // namespace koru::api_internal
