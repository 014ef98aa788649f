// Sizes of controls for the screen's pixel density (forms are designed for
// 96 pixels per inch), and the "-DPI<n>" / "/DPI<n>" command-line parameter
// with which the service program overrides the density. The parameter is
// read when the program loads; inside a shared library it is not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace koru {

// value * density / 96, rounded half away from zero, at least minValue.
std::int32_t ScaleByDPI(std::int32_t value, std::int32_t minValue = 0);
// Sets the density when dpi > 0.
void SetScreenDPI(std::int32_t dpi);
// The first parameter longer than 5 characters that starts with "-" or "/"
// followed by "DPI" (any letter case) gives the density: up to three
// characters from its fifth, as a number (0, changing nothing, when they are
// not one). Nothing happens when isLibrary is set.
void ApplyDPIParam(const std::vector<std::string>& params, bool isLibrary);
// The same for this process's own command line, deciding isLibrary by
// whether this code was loaded as part of a shared library. Run once at load.
void ApplyDPIParam();

}  // namespace koru
