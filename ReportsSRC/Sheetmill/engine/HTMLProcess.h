// The template structure error class and the row counter of the template
// engine.
#pragma once

#include <string>

#include "platform/rtl/Exceptions.h"

namespace koru {

// Raised for template structure errors (unpaired rows, bad spans, groups).
KORU_EXCEPTION(EHTMLError, Exception);

class THTML_Process {
 public:
  // Number of table rows in Text; raises EHTMLError "Непарные теги [TR]"
  // when the "<tr" and "</tr" counts differ.
  int GetRowCount(const std::string& Text) const;
};

}  // namespace koru
