// Snapshots of the engine-wide lists and logger for one template (internal to
// the engine).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"

namespace koru {

std::vector<std::pair<std::string, std::string>> SnapshotSubstitutions();
std::vector<std::pair<std::string, std::string>> SnapshotGlobalVars();
TJetLogger CurrentJetLogger();

}  // namespace koru
