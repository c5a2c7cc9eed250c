#pragma once
// The crash reporter's files: an exception report (the message and a symbolised backtrace of the
// reporting thread) saved under the cache folder, and a short report that a fatal signal writes there
// with async-signal-safe calls only, offered at the next start. Nothing is sent anywhere.
#include <string>
#include <vector>

namespace zv {

// $XDG_CACHE_HOME/zarvex-orbita (~/.cache/zarvex-orbita without it).
std::string CrashReportFolder();

// The calling thread's stack, innermost first, one frame a line: "#n module: function+0xoffset"
// with C++ names demangled; a frame without a symbol gives its module and offset. The innermost skip
// frames (beyond this function's own) are left out.
std::string CurrentBacktrace(int skip = 0);
// One address as CurrentBacktrace writes it, without the number.
std::string SymbolizeAddress(const void* address);

// The text of an exception report.
std::string ExceptionReportText(const std::string& program, const std::string& className, const std::string& message,
                                const std::string& backtrace);
// Writes the text as "PREFIX-YYYYMMDD-HHMMSS-PID.txt" (a number added when that exists) into the folder,
// which is made private (0700) when missing; the file is private (0600), written beside and renamed.
// Returns the file's path; raises EOSError when it cannot be written.
std::string SaveCrashReport(const std::string& folder, const std::string& prefix, const std::string& text);

// Installs the fatal-signal report for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on the alternate
// signal stack of the faulting thread. The handler writes "crash-PID.txt" into the folder (made now),
// headed by the program line, then hands the signal on to the action installed before it, or ends the
// process by it. Call it early, before other handlers (the code generator's) that chain to it.
void InstallFatalSignalReport(const std::string& folder, const std::string& program);
bool IsFatalSignalReportInstalled();

// A fatal report's frames as the handler wrote them ("module(_ZN2zv3RunEv+0x12)[0x...]") with the C++
// names demangled, which the handler itself cannot do.
std::string DemangleFrames(const std::string& report);

// Reports of fatal signals in the folder not yet offered to the user, oldest first.
std::vector<std::string> PendingFatalReports(const std::string& folder);
// The report was offered: it stays in the folder as "crash-PID.seen.txt" and is not offered again.
void MarkReportOffered(const std::string& path);

}  // namespace zv
