// The screen's pixel density as the window framework reports it (pixels per
// inch, 96 unless a program sets another), a process-wide value.
#pragma once

namespace koru {

int ScreenPixelsPerInch();
void SetScreenPixelsPerInch(int ppi);

}  // namespace koru
