/*
 * Tests how crashes and exceptions become report files, and how the reports of fatal signals are
 * found again at a later start. The signal tests install the handler in a forked child and let it
 * die there, so the test program survives and can read the file the child leaves. Such a file
 * carries the child's process number in its name, which is how the parent finds it.
 * PendingFatalReports lists those files until MarkReportOffered has been called for them.
 */
#include "platform/CrashReport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// AddressSanitizer keeps SIGSEGV for its own report, whatever handler the program installs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerTakesSegv = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested inside the check for __has_feature, because a compiler without that macro
// could not parse the call in the same condition.
constexpr bool kSanitizerTakesSegv = true;
#else
constexpr bool kSanitizerTakesSegv = false;
#endif
#else
constexpr bool kSanitizerTakesSegv = false;
#endif

TEST(CrashReportTest, AddressesNameTheirModuleAndTheDemangledFunction) {
  // The address of the function itself is its first byte, hence the offset +0x0 expected below.
  const std::string terminate = SymbolizeAddress(reinterpret_cast<const void*>(&std::terminate));
  EXPECT_NE(terminate.find("libstdc++"), std::string::npos) << terminate;
  EXPECT_NE(terminate.find("std::terminate()+0x0"), std::string::npos) << terminate;
  const std::string trace = CurrentBacktrace();
  // Searching backwards from position 0 can only match at the very start, so this checks a prefix.
  EXPECT_EQ(trace.rfind("#0 ", 0), 0u) << trace;
  EXPECT_NE(trace.find("libc.so"), std::string::npos) << "the frames below main are named\n" << trace;
}

TEST(CrashReportTest, AnExceptionReportIsSavedPrivatelyUnderANameOfItsOwn) {
  test::TempFolder folder;
  // Two levels below the temporary folder: saving has to create the folders on the way.
  const std::string reports = folder / "cache/zarvex-orbita";
  const std::string text = ExceptionReportText("Zarvex Orbita 5.0", "zv::EOSError", "Disk full", "#0 here\n");
  EXPECT_NE(text.find("zv::EOSError: Disk full"), std::string::npos);
  EXPECT_NE(text.find("#0 here"), std::string::npos);
  const std::string first = SaveCrashReport(reports, "exception", text);
  const std::string second = SaveCrashReport(reports, "exception", text);
  EXPECT_NE(first, second) << "a second report in the same second keeps the first";
  EXPECT_EQ(test::ReadFile(first), text);
  EXPECT_EQ(test::ReadFile(second), text);
  struct stat info {};
  ASSERT_EQ(::stat(reports.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the folder is open to its owner
  // alone, and so is the report below.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(PendingFatalReports(reports).empty()) << "exception reports are not offered at the next start";
}

TEST(CrashReportTest, TheCacheFolderFollowsXdgCacheHome) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned. The pointer itself is
  // later only tested for null, to tell an unset variable from an empty one.
  const std::string old = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", "/tmp/zv-cache-test", 1);
  EXPECT_EQ(CrashReportFolder(), "/tmp/zv-cache-test/zarvex-orbita");
  if (saved)
    ::setenv("XDG_CACHE_HOME", old.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(CrashReportTest, AFatalSignalWritesAReportThatTheNextStartOffersOnce) {
  if (kSanitizerTakesSegv) GTEST_SKIP() << "AddressSanitizer reports the fault itself";
  test::TempFolder folder;
  const std::string reports = folder / "reports";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework. If the write did not fault, it would leave
  // with status 0, which the parent's check refuses.
  if (child == 0) {
    InstallFatalSignalReport(reports, "Zarvex Orbita 5.0 (test)");
    // A real fault: a write through a null pointer.
    *static_cast<volatile int*>(nullptr) = 1;
    ::_exit(0);
  }
  int status = 0;
  // Waiting also makes sure that the child has finished writing before its report is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Without another handler the process ends by the signal; a sanitizer's handler ends it its own way.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
      << status;
  const std::string path = reports + "/crash-" + std::to_string(child) + ".txt";
  const std::string report = test::ReadFile(path);
  // The report has to begin with the program name given at installation, followed by the signal
  // and the address of the fault, here 0x0 for the null pointer.
  EXPECT_EQ(report.rfind("Zarvex Orbita 5.0 (test)\nThe program ended on signal 11 (SIGSEGV) at address 0x0", 0), 0u)
      << report;
  EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
  EXPECT_NE(report.find("libc.so"), std::string::npos) << report;

  EXPECT_EQ(PendingFatalReports(reports), std::vector<std::string>{path});
  // Marking keeps the report on disk under a name ending in .seen.txt, which the pending list
  // passes over.
  MarkReportOffered(path);
  EXPECT_TRUE(PendingFatalReports(reports).empty());
  EXPECT_TRUE(std::filesystem::exists(reports + "/crash-" + std::to_string(child) + ".seen.txt"));
}

TEST(CrashReportTest, AnAbortIsReportedWithoutAnAddress) {
  test::TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallFatalSignalReport(folder.Path(), "Zarvex Orbita");
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
  // The folder passed at installation is the temporary folder itself, so the file lies directly in
  // it. The text goes from the signal name straight to the process number, because an abort has no
  // faulting address.
  const std::string report = test::ReadFile(folder / ("crash-" + std::to_string(child) + ".txt"));
  EXPECT_NE(report.find("The program ended on signal 6 (SIGABRT), process " + std::to_string(child) + "."),
            std::string::npos)
      << report;
}

TEST(CrashReportTest, TheFramesOfAFatalReportAreShownDemangled) {
  // Only the first frame holds a valid mangled name. A frame with just an offset, a plain C name
  // and a name that merely starts like a mangled one must come through unchanged.
  EXPECT_EQ(DemangleFrames("Backtrace:\n./Zv5(_ZN2zv10RunProgramEiPPc+0x3a)[0x55]\n"
                           "/lib/libc.so.6(+0x2724a)[0x7f]\n./Zv5(main+0x3a)[0x56]\n./Zv5(_Znot a name)[0x1]\n"),
            "Backtrace:\n./Zv5(zv::RunProgram(int, char**)+0x3a)[0x55]\n"
            "/lib/libc.so.6(+0x2724a)[0x7f]\n./Zv5(main+0x3a)[0x56]\n./Zv5(_Znot a name)[0x1]\n");
  // The text ends inside the name, with neither an offset nor a closing bracket: it is returned as
  // it came.
  EXPECT_EQ(DemangleFrames("broken (_ZN2zv"), "broken (_ZN2zv");
}

TEST(CrashReportTest, OnlyRegularCrashFilesArePending) {
  test::TempFolder folder;
  test::WriteFile(folder / "crash-1.txt", "a");
  test::WriteFile(folder / "crash-2.seen.txt", "b");
  test::WriteFile(folder / "exception-20260101-000000-3.txt", "c");
  std::filesystem::create_directory(folder / "crash-4.txt");
  // The link leads to a regular file, so a check that follows links would list the same report
  // twice.
  std::filesystem::create_symlink(folder / "crash-1.txt", folder / "crash-5.txt");
  EXPECT_EQ(PendingFatalReports(folder.Path()), std::vector<std::string>{folder / "crash-1.txt"});
  // A folder that does not exist gives an empty list and no exception, as on a start before any
  // report was written.
  EXPECT_TRUE(PendingFatalReports(folder / "missing").empty());
}

}  // namespace
}  // namespace zv
