// Outside text (a database value, a setting, a request's or a user's text)
// made safe to stand in an HTML page: the one escaper of the report
// generator, its templates' generators and the report client's pages.
#pragma once

#include <string>
#include <string_view>

namespace koru {

// & < > " ' as entities; every other byte as it is.
std::string HtmlEscape(std::string_view Text);

}  // namespace koru
