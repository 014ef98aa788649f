// The parts of the shift closing report as the report settings keep them
// (settings file "Reports", section "SmenaRep": position "RepN_M", text form
// "RepPathN_M", HTML template "WebRepPathN_M"): the default file names of each
// part, and the upgrade that fills in parts an older installation lacks.
#pragma once

#include <string>

namespace koru {

inline constexpr int kShiftPartCount = 23;  // parts 0 to 22

// Default text form and HTML template of a part (bare names). Part 20 and
// numbers outside 0..22 leave FileName unchanged.
void GetDefSmenaRepPath(int part, std::string& fileName);
void GetDefSmenaWebRepPath(int part, std::string& fileName);

// Writes the missing keys of every part (except 6 to 9) into the local
// settings, then places a new part 17 after part 4 and a new part 1 after
// part 16.
void UpgradeShiftReportParts();
// Moves every position beyond RefPart's one step away from zero and gives
// NewPart the position right after RefPart; nothing when RefPart has none.
void InsertShiftReportPart(int refPart, int newPart);

}  // namespace koru
