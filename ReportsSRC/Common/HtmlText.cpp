// The HTML escaper (see HtmlText.h).
#include "ReportsSRC/Common/HtmlText.h"

namespace koru {

std::string HtmlEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // A template's tags and formulas open with "&lt;#": without its "#"
      // escaped text can never form one, whatever the engine does with it.
      case '#': out += "&#35;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace koru
