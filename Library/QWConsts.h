// Constants shared by every deliverable: the station database's place, the
// product's short name, measuring-unit and program-kind names, and the few
// report-client variables kept here.
#pragma once

#include <array>
#include <string>

#include "platform/com/Variant.h"

namespace koru {

// "C:\KORU\DB\" and the station database in it.
const std::string& StationDBFolder();
const std::string& StationDBFile();
// "МОВРА".
const std::string& ProductShortName();

// Six forms of each measuring unit: 0 litres, 1 cubic metres, 2 kilograms,
// 3 kilowatt-hours.
const std::array<std::array<std::string, 6>, 4>& QuantityUnitNames();
// Form 2 of a unit, the one every reader takes; a unit outside 0..3 is read as 0.
const std::string& QuantityUnitName(int unit);

// The program kinds that log users in, by kind number 0..9.
const std::array<std::string, 10>& ProgramKindNames();
// "" for any other number.
std::string ProgramKindName(int kind);

// Report-client variables: the viewer's "OSP" option, the flag from host
// value 116 and the data of the report menu builder.
extern bool ReportOSPOption;
extern bool HostValue116Flag;
extern Variant ReportMenuData;

}  // namespace koru
