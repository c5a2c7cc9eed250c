/*
 * Turns a last-update date into a day count, which picks both the download mode and the sentence
 * shown, with -1 passed along as "never". Elapsed time and the fraction done are extrapolated into
 * a remaining time. A finished download goes to the caller's installer, and only an archive moves
 * the stored date forward.
 */
#include "update/FormulaUpdate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "framework/GenSetup.h"
#include "update/FormulaDownload.h"
#include "installer/SetupData.h"
#include "update/FormulaInstaller.h"

namespace zv {

int DaysSinceFormulaUpdate(TDateTime today, TDateTime lastUpdate) {
  // The negated test also catches NaN.
  if (!(lastUpdate > 1)) return -1;
  const double days = std::round(today - lastUpdate);
  // The upper bound keeps the cast within int range.
  return days < 0 || days > 1e6 ? -1 : static_cast<int>(days);
}

int PreselectedDownloadMode(int days) {
  if (days < 0 || days > 30) return dmFull;
  return days <= 7 ? dmWeekly : dmMonthly;
}

std::string LastFormulaUpdateText(int days) {
  if (days < 0) return "You have never updated your formulas before.";
  return "You have last updated your formulas " + (days == 1 ? std::string("1 day") : std::to_string(days) + " days") +
         " ago.";
}

std::string RemainingTimeText(int64_t seconds) {
  // 64 becomes 60 and so reads "1 minute", while 59 becomes 55.
  if (seconds > 10) seconds -= seconds % 5;
  if (seconds < 60) return seconds == 1 ? "1 second" : std::to_string(seconds) + " seconds";
  const int64_t minutes = seconds / 60;
  return minutes == 1 ? "1 minute" : std::to_string(minutes) + " minutes";
}

std::string DownloadingStatusText(uint32_t elapsedMs, double progress) {
  if (!(progress > 0) || elapsedMs <= 3000) return "Downloading formulas...";
  // Capping progress at 1 keeps the total from falling below the elapsed time. 4000 ms at 0.25
  // gives 16000 in total, so 12 s remain, shown as "10 seconds".
  const double total = std::round(elapsedMs / std::min(progress, 1.0));
  const int64_t remaining = (static_cast<int64_t>(total) - static_cast<int64_t>(elapsedMs)) / 1000;
  return "Downloading formulas (" + RemainingTimeText(std::max<int64_t>(remaining, 0)) + " remaining)...";
}

std::string FormulaDownloadFolder() {
  const std::string system = ConfigManager().Folder->GetFolder(fkSystem);
  struct stat info;
  if (!system.empty() && ::stat(system.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return system;
  const char* temp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, as it would depend on the working directory.
  return temp != nullptr && temp[0] == '/' ? temp : "/tmp";
}

TDateTime TodayDate() { return std::floor(UnixTimeToDateTime(std::time(nullptr))); }

void InstallFormulaDownload(TFormulaInstaller& installer, int mode, const std::string& downloadPath,
                            const std::string& fileName) {
  if (mode == dmSingleFile) {
    installer.InstallSingleFile(downloadPath, fileName);
    return;
  }
  installer.InstallArchive(downloadPath);
  // Reached only if InstallArchive did not throw, so a failed install keeps the old date.
  ConfigManager().General->LastFormulaUpdate = TodayDate();
}

}  // namespace zv
