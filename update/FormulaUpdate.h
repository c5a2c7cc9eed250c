#pragma once
// What the Update Public Formulas dialog decides and shows, free of widgets: the days since the last
// update and the download they suggest, the status texts, and the installation that ends a download.
#include <cstdint>
#include <string>

#include "foundation/GenUtils.h"

namespace zv {

class TFormulaInstaller;

// Whole days from the last update to today, rounded; -1 for never (a setting of 1 or less, or a last
// update after today).
int DaysSinceFormulaUpdate(TDateTime today, TDateTime lastUpdate);
// The download preselected after that many days: weekly up to 7, monthly up to 30, else (and never) full.
int PreselectedDownloadMode(int days);
// "You have never updated your formulas before." or "You have last updated your formulas %s ago.".
std::string LastFormulaUpdateText(int days);
// The status while downloading: "Downloading formulas...", with the remaining time once more than
// three seconds have passed and some progress is known.
std::string DownloadingStatusText(uint32_t elapsedMs, double progress);
// "1 second", "%d seconds" (above 10 rounded down to a multiple of 5), "1 minute", "%d minutes".
std::string RemainingTimeText(int64_t seconds);

// Where the download's temporary file goes: the System folder when it is set and exists, else the
// system's folder for temporary files.
std::string FormulaDownloadFolder();

// Today's date (local, without the time of day).
TDateTime TodayDate();

// Installs a finished download: the single file, or the archive; then, except for a single file,
// "LastFormulaUpdate" becomes today. An error raises and leaves the setting as it was.
void InstallFormulaDownload(TFormulaInstaller& installer, int mode, const std::string& downloadPath,
                            const std::string& fileName);

}  // namespace zv
