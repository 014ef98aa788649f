// The general family: the answers of report 35 that need no report family of
// their own: the sale receipt (sub-request 8), the receipt template of a pay
// type (9), the rows of a query as a data packet (2) and the web index page
// fragment (3, in WebIndexPages.cpp). RegisterGeneralReports (GeneralFamily.cpp)
// joins them to the dispatcher.
#pragma once

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"

#include <string>

namespace koru {

class TReportCreator;
class TIBDatabase;


// The receipt's HTML form goes to the creator's Html; returns the text form
// "Отчет реализован только для HTML-версии!".
std::string CreateTovarCheckReport(TReportCreator& creator, int indexSale, const std::string& kassirName,
                                   const std::string& kassirPost, const std::string& comment);
// The receipt template of the pay type (or the common one, or the built-in
// one) with TABs as line breaks, followed by "#!OK!#".
std::string GetTovarCheckTemplate(TReportCreator& creator, int payType);
// The built-in receipt template.
const std::string& DefaultTovarCheckTemplate();
// The rows of a reading query on the station (base 0) or office (base 1)
// database as the hexadecimal data packet; other bases give an empty text.
std::string GetProviderDataPacket(TReportCreator& creator, const std::string& sql, int base);

// The year and month menu and the documents table (or the no-data notice, or
// the error box) as an HTML fragment; never raises.
std::string BuildDocumentsTable(TReportCreator& creator, const std::string& docsSql, const std::string& rowLink,
                                int idField, bool unused, const std::string& yearsSql, const std::string& menuLink,
                                const std::string& year, const std::string& month, const std::string& rowIdPrefix,
                                bool excelAvailable);
std::string ErrorBox(const std::string& header, const std::string& content);

}  // namespace koru
