/*
 * Records how the program failed, in two ways. For an exception, CurrentBacktrace and
 * ExceptionReportText build a text that SaveCrashReport stores, with the whole library at hand.
 * For a fatal signal, the handler may only use what InstallFatalSignalReport prepared: a fixed
 * path, a program line and the actions that were in place before. A later run finds the files left
 * by signals with PendingFatalReports, can make their frames readable with DemangleFrames, and
 * renames them with MarkReportOffered so that they are not found again.
 */
#include "platform/CrashReport.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/Exception.h"
#include "platform/FaultSignals.h"
#include "platform/UserFolders.h"

namespace zv {

namespace {

// Reads errno, so a caller that cleans up first has to save it and put it back before calling.
[[noreturn]] void RaiseOSError(const std::string& what) { throw EOSError(what + ": " + std::strerror(errno)); }

constexpr int MaxFrames = 64;

// For "/home/a/b" this tries "/home", "/home/a" and then "/home/a/b"; the search starts at 1 to
// pass over the root slash. Failures on the upper levels are ignored, since they mostly exist
// already and a real problem shows at the last one. A folder that exists keeps its mode.
void MakePrivateFolder(const std::string& folder) {
  // Each missing level is made; the last one private.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseOSError("Could not make the folder " + folder);
  struct stat info {};
  // EEXIST also comes back for a file or a link of that name. lstat does not follow links, so a
  // link is refused even when it leads to a folder.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    RaiseOSError("Could not use the folder " + folder);
  }
}

// ---- the fatal-signal handler's state, all prepared before a signal can come

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Indexed by signal number; the handler hands on to the entry of the signal it got.
struct sigaction gPrevious[NSIG];
char gReportPath[4096];
char gProgramLine[512];
volatile sig_atomic_t gInstalled = 0;
// Set once and never cleared, so a process writes at most one fatal report, and a second signal
// cannot truncate the first one's file.
volatile sig_atomic_t gReporting = 0;

// Async-signal-safe writing: write(2) only, numbers formatted by hand.
void Put(int fd, const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    // Only an interrupted write is tried again. On other failures the rest of the text is dropped,
    // as a handler has nobody to tell.
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Fills the buffer from its end, lowest digit first: 255 in base 16 stores 'f', then 'f' before
// it, and gives "ff". The loop runs at least once, so zero prints as "0". The 20 digits of the
// largest 64-bit value in base 10 fit.
void PutNumber(int fd, unsigned long long value, unsigned base) {
  char digits[32];
  int at = sizeof digits - 1;
  digits[at] = '\0';
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    digits[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0 && at > 0);
  Put(fd, digits + at);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void FatalSignalHandler(int signal, siginfo_t* info, void* context) {
  // A fault inside the report itself only hands on.
  if (gReporting == 0) {
    gReporting = 1;
    // O_TRUNC replaces a file left by an earlier process that had the same number; O_NOFOLLOW
    // makes the open fail on a link. Without a file the signal is still handed on below.
    const int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      Put(fd, gProgramLine);
      Put(fd, "\nThe program ended on signal ");
      PutNumber(fd, static_cast<unsigned>(signal), 10);
      Put(fd, " (");
      Put(fd, SignalName(signal));
      Put(fd, ")");
      // The kernel's own faults carry the address; a signal another process sent carries its sender.
      if (info && info->si_code > 0 && signal != SIGABRT) {
        Put(fd, " at address 0x");
        PutNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
      } else if (info && info->si_code == SI_USER) {
        Put(fd, " sent by process ");
        PutNumber(fd, static_cast<unsigned long long>(info->si_pid), 10);
      }
      Put(fd, ", process ");
      PutNumber(fd, static_cast<unsigned long long>(::getpid()), 10);
      Put(fd, ".\n\nBacktrace:\n");
      void* frames[MaxFrames];
      // The library that backtrace loads was loaded at installation, so no allocation happens here.
      const int count = ::backtrace(frames, MaxFrames);
      ::backtrace_symbols_fd(frames, count, fd);
      ::close(fd);
    }
  }
  // Hand on to the action before ours; without one, end by the signal as if we were not here: the
  // signal stays blocked until the handler returns, then a fault's instruction or the raise ends it.
  if (!ChainSignal(gPrevious[signal], signal, info, context)) ::raise(signal);
}

// The library returns a malloc'ed buffer, hence free as the deleter. A name it cannot decode comes
// back unchanged.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

std::string Hex(uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Accepts "crash-123.txt" but not "crash-123.seen.txt", nor a name still ending in ".tmp".
// "crash-.txt" has exactly 10 characters, so the length test asks for something between prefix and
// ending, and keeps size() - 4 from wrapping.
bool IsPendingName(const std::string& name) {
  return name.size() > 10 && name.compare(0, 6, "crash-") == 0 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
         name.find(".seen.") == std::string::npos;
}

}  // namespace

std::string CrashReportFolder() { return XdgCacheHome() + "/zarvex-orbita"; }

// Gives "module: function+0x1c" when a symbol is known, "module: +0x1234" when only the module is,
// and the bare address when neither is.
std::string SymbolizeAddress(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return Hex(reinterpret_cast<uintptr_t>(address));
  std::string module = info.dli_fname;
  const size_t slash = module.find_last_of('/');
  if (slash != std::string::npos) module.erase(0, slash + 1);
  const auto at = reinterpret_cast<uintptr_t>(address);
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr)
    return module + ": " + Demangle(info.dli_sname) + "+" + Hex(at - reinterpret_cast<uintptr_t>(info.dli_saddr));
  // An offset from the load base stays the same wherever the module is loaded, so it can be looked
  // up in the module's file afterwards.
  return module + ": +" + Hex(at - reinterpret_cast<uintptr_t>(info.dli_fbase));
}

// skip leaves out that many callers: 0 starts at the direct caller, and a negative value counts as
// 0. Printed numbers start at 0 whatever was skipped, and frames beyond MaxFrames are not seen.
std::string CurrentBacktrace(int skip) {
  void* frames[MaxFrames];
  const int count = ::backtrace(frames, MaxFrames);
  std::string text;
  int number = 0;
  // Frame 0 is this function.
  for (int i = 1 + std::max(skip, 0); i < count; ++i) {
    // A return address points after its call: one byte back names the calling function's line.
    const void* address = static_cast<const char*>(frames[i]) - 1;
    text += "#" + std::to_string(number++) + " " + SymbolizeAddress(address) + "\n";
  }
  return text;
}

std::string ExceptionReportText(const std::string& program, const std::string& className, const std::string& message,
                                const std::string& backtrace) {
  // Stays empty if the local time cannot be had; the report is then written without a date.
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return program + "\nException report, " + when + ", process " + std::to_string(::getpid()) + "\n\n" + className +
         ": " + message + "\n\nBacktrace of the reporting thread:\n" + backtrace;
}

// The text goes to a ".tmp" file that gets its real name only after it is complete and synced, so
// a file under the final name is never half written. Returns that name, and raises EOSError on
// failure.
std::string SaveCrashReport(const std::string& folder, const std::string& prefix, const std::string& text) {
  MakePrivateFolder(folder);
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/" + prefix + "-" + stamp + "-" + std::to_string(::getpid());
  std::string path = base + ".txt";
  // Reports of one process in the same second get a number from 2 on: "-77.txt", then "-77-2.txt".
  for (int n = 2; ::access(path.c_str(), F_OK) == 0; ++n) path = base + "-" + std::to_string(n) + ".txt";
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseOSError("Could not write the report " + path);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // close and unlink may change errno, and the message should tell why the write failed.
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = error;
      RaiseOSError("Could not write the report " + path);
    }
    done += static_cast<size_t>(written);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    RaiseOSError("Could not write the report " + path);
  }
  return path;
}

void InstallFatalSignalReport(const std::string& folder, const std::string& program) {
  MakePrivateFolder(folder);
  const std::string path = folder + "/crash-" + std::to_string(::getpid()) + ".txt";
  // The comparison leaves room for the closing zero. A path that is too long is refused, since a
  // cut one would name another file; the program line below is only shown, so it is simply cut to
  // 511 bytes.
  if (path.size() >= sizeof gReportPath) {
    errno = ENAMETOOLONG;
    RaiseOSError("Could not use the folder " + folder);
  }
  std::memcpy(gReportPath, path.c_str(), path.size() + 1);
  const size_t line = std::min(program.size(), sizeof gProgramLine - 1);
  std::memcpy(gProgramLine, program.data(), line);
  gProgramLine[line] = '\0';
  // backtrace loads its unwinder on first use, which allocates: that first use is here, not in the handler.
  void* frames[2];
  ::backtrace(frames, 2);
  EnsureAlternateSignalStack();
  // A further call renews the path and the program line but not the handlers. Installing them
  // again would store our own handler in gPrevious, and it would then hand on to itself.
  if (gInstalled) return;
  for (int signal : FatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = &FatalSignalHandler;
    // SA_ONSTACK runs the handler on the alternate stack where the thread has one, so that an
    // overflow of the ordinary stack can still be reported. SA_SIGINFO delivers the address and
    // sender it prints.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, &gPrevious[signal]) != 0) RaiseOSError("Could not install the crash report");
  }
  gInstalled = 1;
}

bool IsFatalSignalReportInstalled() { return gInstalled != 0; }

// Rewrites the mangled names in lines from backtrace_symbols_fd: "app(_ZN2zv3RunEv+0x1c)" becomes
// "app(zv::Run()+0x1c)". Everything else is copied as it is.
std::string DemangleFrames(const std::string& report) {
  std::string result;
  size_t at = 0;
  while (at < report.size()) {
    const size_t open = report.find("(_Z", at);
    if (open == std::string::npos) break;
    const size_t end = report.find_first_of("+)\n", open + 1);
    // A name with no '+' or ')' on its own line is no complete frame. The text is copied through
    // the parenthesis and the search goes on behind it, so the loop always advances.
    if (end == std::string::npos || report[end] == '\n') {
      result.append(report, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    result.append(report, at, open + 1 - at);
    result += Demangle(report.substr(open + 1, end - open - 1).c_str());
    // end is the '+' or ')' itself, which the next append copies along with the offset.
    at = end;
  }
  result.append(report, at, std::string::npos);
  return result;
}

// A folder that cannot be opened, such as one not made yet, gives an empty list and no error.
std::vector<std::string> PendingFatalReports(const std::string& folder) {
  std::vector<std::pair<std::time_t, std::string>> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (!IsPendingName(name)) continue;
      const std::string path = folder + "/" + name;
      struct stat info {};
      // Only regular files, never through a link.
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // This process's own file is not a report of an earlier run.
      if (name == "crash-" + std::to_string(::getpid()) + ".txt") continue;
      found.emplace_back(info.st_mtime, path);
    }
    ::closedir(dir);
  }
  // Pairs compare by time first, so the oldest report comes first; equal times go by path.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [time, path] : found) paths.push_back(path);
  return paths;
}

// "crash-12.txt" becomes "crash-12.seen.txt", a name IsPendingName refuses, so the report stays on
// disk without being listed again. The last four characters are taken to be ".txt", and a path
// shorter than that is left alone.
void MarkReportOffered(const std::string& path) {
  if (path.size() < 4) return;
  const std::string seen = path.substr(0, path.size() - 4) + ".seen.txt";
  if (::rename(path.c_str(), seen.c_str()) != 0) RaiseOSError("Could not keep the report " + path);
}

}  // namespace zv
