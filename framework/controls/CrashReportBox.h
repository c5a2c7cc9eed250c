#pragma once
// The crash reporter's boxes: a report shown in text the user can select and copy (with a Copy
// button), for an exception a thread reported and, at the next start, for a fatal signal's report.
#include <QString>
#include <string>

class QWidget;

namespace zv {

// "Zarvex Orbita 5.0": the first line of every report.
std::string ReportProgramLine();

// Shows the box modally on the GUI thread; from another thread it is queued there.
void ShowCrashReportBox(const QString& intro, const QString& report);

// An exception report: the message and the backtrace of the reporting thread, saved under the cache
// folder, written to standard error and shown in the box.
void ReportException(const std::string& className, const std::string& message);

// Installs the fatal-signal report into the cache folder; a failure only goes to standard error.
void StartFatalSignalReport();
// Offers the fatal-signal reports of earlier runs, one box each, and marks them offered.
void OfferFatalReports();

}  // namespace zv
