// The answers of report 35 that the frame builds itself: the sale receipt
// (sub-request 8), the receipt template of a pay type (9), the rows of a
// query as a data packet (2) and the web index page fragment (3, in
// WebIndexPages.cpp). RegisterFrameReports joins them to the dispatcher.
#pragma once

#include <string>

namespace koru {

class TReportCreator;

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

struct TDocumentsTableArgs {
  std::string DocsSQL, RowLink;
  int IdField = 0;
  std::string YearsSQL, MenuLink, Year, Month, RowIdPrefix;
  bool ExcelAvailable = false;
};
// The year and month menu and the documents table (or the no-data notice, or
// the error box) as an HTML fragment; never raises.
std::string BuildDocumentsTable(TReportCreator& creator, TDocumentsTableArgs args);
std::string ErrorBox(const std::string& header, const std::string& content);

void RegisterFrameReports();
void UnregisterFrameReports();

}  // namespace koru
