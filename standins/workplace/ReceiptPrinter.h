// The workplace's receipt printer as the stand-in has it: the text reports
// the report client hands to the host's printer are appended to a file, so
// that a run or a test sees what would have come out of the printer. The
// host values file switches it on: [ReceiptPrinter] Enabled=1 makes the
// host answer true for its print codes 3 and 4, File names the output
// (a path under the install root; default LogFiles\ReceiptPrinter.txt).
// The cash register's own receipts (the goods receipt of a fuel sale) are
// printed by the host whatever Enabled says: they go to the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace koru {

struct TReceiptPrinterSettings {
  bool Enabled = false;
  std::string File;  // native path
};
// Reads the [ReceiptPrinter] section of the host values file (native path).
TReceiptPrinterSettings ReadReceiptPrinterSettings(const std::string& hostValuesFile);
// The printer the host's procedures use from now on.
void SetReceiptPrinter(const TReceiptPrinterSettings& settings);
bool ReceiptPrinterEnabled();

// The host's print procedure for text: appends one job to the file, a head
// line "=== kind=<kind> option=<0|1> lines=<n>" and the lines, each ending
// in CR LF, as Windows-1251 bytes. Raises EInOutError when the file cannot
// be written (the report window shows the message).
void PrintOnReceiptPrinter(std::int32_t kind, const std::vector<std::string>& lines, bool option);

// The host's function that prints any receipt on the cash register (the one
// it hands out for code 13 of its second getter): appends a job headed
// "=== receipt kind=<kind> option=<option> lines=<n>" (lines starting with
// "@" are the bold ones, kept as they are). Raises EInOutError as above.
void PrintReceiptOnCashRegister(std::int32_t kind, const std::vector<std::string>& lines, std::int32_t option);

}  // namespace koru
