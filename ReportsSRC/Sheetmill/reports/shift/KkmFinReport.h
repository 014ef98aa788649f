// The cash-register financial report ("Финансовый отчет по кассам"): per cash
// register of the station, the fuel money and litres by check type and pay
// type, by register sub-number and optionally by fuel, with the goods sales
// of the trade departments. HTML only; section 13 of the shift report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace koru {

class TReportCreator;
class TClientDataSet;

// Builds the report for the shifts BegSmena .. EndSmena into Html (appended
// to). TemplateFile is the template's resolved file name. DepFolder is the
// trade department to report alone ("2b", "2c"); DepList holds the
// departments as Name=Folder lines. A failure leaves ErrorText
// "Ошибка при формировании финансового отчета по кассам: " + message (also
// logged and appended to Html) and returns normally.
// The station database, its schema and the request's settings (the money
// format, the template's limits) are the creator's.
void CreateFinKKMReport(TReportCreator& Creator, TClientDataSet& SmLogData,
                        TClientDataSet& SiloVOData, bool AltDataMode, std::int32_t BegSmena, std::int32_t EndSmena, const std::string& DepFolder,
                        const std::vector<std::string>& DepList, const std::string& TemplateFile, std::string& Html,
                        std::string& ErrorText);

}  // namespace koru
