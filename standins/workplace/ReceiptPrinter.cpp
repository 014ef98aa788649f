// The stand-in receipt printer.
#include "standins/workplace/ReceiptPrinter.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/IniFiles.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Appends print jobs to a text file whose settings are kept in one process-wide copy. Both print
// functions build a head line and leave the rest to AppendJob. The mutex guards the settings and
// stays held through the file write, so jobs from several threads cannot mix.
std::mutex g_mutex;
TReceiptPrinterSettings g_printer;

}  // namespace

TReceiptPrinterSettings ReadReceiptPrinterSettings(const std::string& hostValuesFile) {
  TIniFile ini(hostValuesFile);
  TReceiptPrinterSettings s;
  s.Enabled = ini.ReadBool("ReceiptPrinter", "Enabled", false);
  // The default is written in Windows form because MapPath converts it just like a configured
  // value.
  s.File = MapPath(ini.ReadString("ReceiptPrinter", "File", "C:\\KORU\\LogFiles\\ReceiptPrinter.txt"));
  return s;
}

void SetReceiptPrinter(const TReceiptPrinterSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_printer = settings;
}

bool ReceiptPrinterEnabled() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_printer.Enabled;
}

namespace {

// With no lines, the job is its head line alone.
void AppendJob(std::string job, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& line : lines) job += line + "\r\n";
  // One write of the whole job to a file opened for appending.
  // Never through a link, and only into a regular file of ours with no
  // other links, as every log.
  TOwnFileOpen how;
  // Opened anew for each job, so a changed File takes effect with the next one.
  int fd = OpenOwnFile(g_printer.File, O_WRONLY | O_CREAT | O_APPEND, 0600, how);
  if (fd < 0)
    throw EInOutError("Принтер чеков: не удалось открыть файл "_cp + Utf8ToCp1251(g_printer.File) + ": " +
                      Utf8ToCp1251(how.Why));
  // A short write counts as failure, though the bytes already written stay in the file.
  bool ok = ::write(fd, job.data(), job.size()) == static_cast<ssize_t>(job.size());
  // Close comes first in the condition: after a failed write, "ok && close" would skip it and leak
  // the descriptor.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw EInOutError("Принтер чеков: не удалось записать файл "_cp + Utf8ToCp1251(g_printer.File));
}

}  // namespace

// Enabled is not checked here. Kind 3 with option true and two lines gives "=== kind=3 option=1
// lines=2".
void PrintOnReceiptPrinter(std::int32_t kind, const std::vector<std::string>& lines, bool option) {
  AppendJob("=== kind=" + std::to_string(kind) + " option=" + (option ? "1" : "0") + " lines=" +
                std::to_string(lines.size()) + "\r\n",
            lines);
}

void PrintReceiptOnCashRegister(std::int32_t kind, const std::vector<std::string>& lines, std::int32_t option) {
  AppendJob("=== receipt kind=" + std::to_string(kind) + " option=" + std::to_string(option) + " lines=" +
                std::to_string(lines.size()) + "\r\n",
            lines);
}

}  // namespace koru
