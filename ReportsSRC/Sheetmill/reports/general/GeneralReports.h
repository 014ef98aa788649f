// The general family: the answers of report 35 that need no report family of
// their own: the sale receipt (sub-request 8), the receipt template of a pay
// type (9), the rows of a query as a data packet (2) and the web index page
// fragment (3, in WebIndexPages.cpp). Their records own them: their
// declarations and registration come from the records.
#pragma once

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"

#include <string>

namespace koru {

class TReportCreator;
class TIBDatabase;

// The built-in receipt template.
const std::string& DefaultTovarCheckTemplate();

std::string ErrorBox(const std::string& header, const std::string& content);

}  // namespace koru
